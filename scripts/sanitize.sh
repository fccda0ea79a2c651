#!/usr/bin/env bash
# Builds with a sanitizer (address or thread) into build-<kind>/ and runs the tests whose names
# match the optional ctest regular expression.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:?usage: scripts/sanitize.sh address|thread [ctest -R regex]}
shift
scripts/install-deps.sh
ORVIK_BUILD_DIR=build-$kind scripts/build.sh -DORVIK_SANITIZE="$kind" -DORVIK_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
cd "build-$kind"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export TSAN_OPTIONS=${TSAN_OPTIONS:-"halt_on_error=1 second_deadlock_stack=1 report_mutex_bugs=0 suppressions=$PWD/../scripts/tsan.supp"}
# Mesa's software renderer starts no worker threads of its own this way.
export LP_NUM_THREADS=${LP_NUM_THREADS:-0}
ctest --output-on-failure --parallel 4 ${1:+-R "$1"}
