#!/usr/bin/env bash
# Counts, over many tries, how often the windows the program opens stand where they should: the
# update prompt and dialog at start (above the main window, inside its frame, below its menu bar)
# and the settings window (centred). Runs the window cases of test_keys_windows with more tries
# than the test suite uses, each on a display of its own with openbox.
#   scripts/measure-windows.sh [STARTS] [OPENINGS]    (default 10 and 20)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${ORVIK_BUILD_DIR:-build}
starts=${1:-10}
openings=${2:-20}
cmake --build "$build_dir" --parallel 2 --target test_keys_windows >/dev/null
run() {
  local filter=$1
  ORVIKLEAP_LOG_STDERR=1 ORVIK_TEST_STARTS=$starts ORVIK_TEST_OPENINGS=$openings \
    tests/support/own-display.sh "$build_dir/tests/test_keys_windows" --gtest_filter="$filter" 2>&1 |
    grep -E "Failure|^\[  (PASSED|FAILED) |start [0-9]+|opening [0-9]+" || true
}
echo "== update prompt and dialog at start: $starts starts =="
run 'KeysWindows.UpdatePromptAndDialogAtStart*'
echo "== settings window: $openings openings =="
run 'KeysWindows.SettingsWindowOpensCentredEveryTime'
