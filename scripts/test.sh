#!/usr/bin/env bash
# Installs what is missing, builds with tests, and runs every test under a virtual display.
# Tests that measure a rate or a share of a core, or bound a stop in time, run afterwards, one
# at a time, so the rest of the suite does not starve them on a small machine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build_dir=${ORVIK_BUILD_DIR:-build}
ORVIK_BUILD_DIR=$build_dir scripts/build.sh -DORVIK_TESTS=ON -DORVIK_BENCH=ON
cd "$build_dir"
timed='^(RecordTest\.(LiveSourceAtThirtyIsStoredAtThirty|OpeningTwiceStoresAtTheNominalRate|NoInputPictureIsShownAndTheCaptureIdles)|MainWindow\.LiveViewFollowsTheCameraAtItsRate|RecordingWindow\.ThreeSecondsAt30FpsFromTheTestCamera|Delays/RecordingEveryFrame\..*|RecordingCrash\..*|FrameClock\..*|ServerTest\.StopEndsARunningDownload|ServerLifetime\.StopReturnsRightAfterConstruction)$'
display=(xvfb-run -a -s "-screen 0 1920x1080x24")
status=0
"${display[@]}" ctest --output-on-failure --parallel "$(nproc)" --timeout 600 --repeat until-pass:2 -E "$timed" "$@" || status=1
"${display[@]}" ctest --output-on-failure --timeout 600 --repeat until-pass:2 -R "$timed" "$@" || status=1
exit $status
