#!/usr/bin/env bash
# Installs what is missing, builds with tests, and runs every test; each test program that needs a
# display starts a virtual one of its own (tests/support/own-display.sh), the plain ones get none.
# Tests assert order and exactness, never a rate: they need no machine of their own. Tests that
# make OpenGL contexts share a RESOURCE_LOCK (see tests/CMakeLists.txt). Speed is measured by
# scripts/bench.sh. Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build_dir=${ORVIK_BUILD_DIR:-build}
ORVIK_BUILD_DIR=$build_dir scripts/build.sh -DORVIK_TESTS=ON -DORVIK_BENCH=ON
cd "$build_dir"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600 "$@"
