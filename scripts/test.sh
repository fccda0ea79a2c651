#!/usr/bin/env bash
# Installs what is missing, builds with tests, and runs every test under a virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build_dir=${ORVIK_BUILD_DIR:-build}
ORVIK_BUILD_DIR=$build_dir scripts/build.sh -DORVIK_TESTS=ON -DORVIK_BENCH=ON
cd "$build_dir"
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure --parallel "$(nproc)" --timeout 600 --repeat until-pass:2 "$@"
