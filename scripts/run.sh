#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program from the repository root.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
ORVIK_BUILD_DIR=${ORVIK_BUILD_DIR:-build} scripts/build.sh -DORVIK_TESTS=OFF -DORVIK_BENCH=OFF
exec "${ORVIK_BUILD_DIR:-build}/app/orvikleap" "$@"
