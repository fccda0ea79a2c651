#!/usr/bin/env bash
# Builds the benchmarks and runs them, then prints each measurement as the ratio against the
# limit it is measured against. "scripts/bench.sh --memory MINUTES" also runs the long
# resident-memory measurement (1280x720 live capture for that many minutes; set
# ORVIK_BENCH_RSS_QUOTA to a byte count to make the disk ring wrap sooner).
# The time line's panel benchmarks open windows: they need DISPLAY, and without it run under
# xvfb-run (a virtual 1920x1080 screen). The server benchmark installs nginx-light, its reference,
# when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${ORVIK_BUILD_DIR:-build}
minutes=""
if [ "${1:-}" = "--memory" ]; then minutes=${2:?usage: scripts/bench.sh [--memory MINUTES]}; shift 2; fi
ORVIK_BUILD_DIR=$build_dir scripts/build.sh -DORVIK_BENCH=ON >/dev/null
out=$(mktemp --suffix=.json)
timeline_out=$(mktemp --suffix=.json)
server_out=$(mktemp --suffix=.json)
drawing_out=$(mktemp --suffix=.json)
prefs_out=$(mktemp --suffix=.json)
playback_out=$(mktemp --suffix=.json)
clocks_out=$(mktemp --suffix=.json)
recording_out=$(mktemp --suffix=.json)
trap 'rm -f "$out" "$timeline_out" "$server_out" "$drawing_out" "$prefs_out" "$playback_out" "$clocks_out" "$recording_out"' EXIT
# Every benchmark runs even when an earlier one failed; the script fails at the end if any did.
failed=()
fail() { failed+=("$1"); echo "FAILED: $1" >&2; }
# A benchmark that skipped a case with an error still exits 0: its JSON says so.
check_json() {
  python3 - "$1" "$2" <<'PY' || fail "$2"
import json, sys
try:
    runs = json.load(open(sys.argv[1]))["benchmarks"]
except (OSError, ValueError, KeyError):
    print(f"{sys.argv[2]}: no results", file=sys.stderr)
    sys.exit(1)
bad = [b for b in runs if b.get("error_occurred")]
for b in bad:
    print(f"{sys.argv[2]}: {b['name']}: {b.get('error_message', 'failed')}", file=sys.stderr)
sys.exit(1 if bad or not runs else 0)
PY
}
if [ -n "$minutes" ]; then export ORVIK_BENCH_RSS_MINUTES=$minutes; fi
"$build_dir/bench/bench_rings" --benchmark_out="$out" --benchmark_out_format=json "$@" || fail bench_rings
check_json "$out" bench_rings
python3 - "$out" <<'PY' || fail "report of out"
import json, sys
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("run_type", "iteration") == "iteration"}
print("\n== ratios: plain TurboJPEG time / ring time, measured frame for frame (goal >= 0.9) ==")
for i, label in enumerate(["640x480", "1280x720", "1920x1080"]):
    st = runs.get(f"BM_Store/{i}/min_time:2.000/manual_time")
    fe = runs.get(f"BM_Fetch/{i}/min_time:2.000/manual_time")
    if st and fe:
        print(f"{label:>10}: store {st['ratio']:.3f} ({st['ring_ms']:.2f} vs {st['plain_ms']:.2f} ms)  "
              f"fetch {fe['ratio']:.3f} ({fe['ring_ms']:.2f} vs {fe['plain_ms']:.2f} ms)  "
              f"{st['bytes_per_frame']/1000:.0f} kB/frame, {st['delay_minutes_at_30fps']:.1f} min of delay in 1 GB")
lw = runs.get("BM_GetFrameLockWait/iterations:1/real_time")
if lw:
    print(f"GetFrame lock wait at 1080p30: p50 {lw['p50_ms']*1000:.1f} us, p95 {lw['p95_ms']*1000:.1f} us, max {lw['max_ms']:.2f} ms "
          f"(goal p95 < 2 ms); capture {lw['capture_fps']:.1f} fps")
for name, m in runs.items():
    if name.startswith("BM_ResidentMemory"):
        print(f"resident memory: {m['rss_1min_MB']:.1f} MB after 1 min, {m['rss_end_MB']:.1f} MB after "
              f"{m['minutes']:.0f} min: growth {m['growth_MB']:+.1f} MB (goal <= 5 MB); "
              f"{m['ring_slots']:.0f} slots, {'wrapped' if m['ring_wrapped'] else 'not wrapped'}")
PY

# The live view as the program opens: the real main window maximized on a 1920x1080 screen of
# its own under openbox, a 1080p camera, on two cores; against a plain GL upload of the same
# frames on the same cores. 4K playback on four cores. The benchmark brings its own display.
liveview_out=$(mktemp --suffix=.json)
playback4k_out=$(mktemp --suffix=.json)
taskset -c 0,1 "$build_dir/bench/bench_liveview" --benchmark_filter=LiveView --benchmark_out="$liveview_out" \
  --benchmark_out_format=json >/dev/null 2>&1 || fail bench_liveview
check_json "$liveview_out" bench_liveview
taskset -c 0-3 "$build_dir/bench/bench_liveview" --benchmark_filter=Playback4K --benchmark_out="$playback4k_out" \
  --benchmark_out_format=json >/dev/null 2>&1 || fail "bench_liveview 4K playback"
check_json "$playback4k_out" "bench_liveview 4K playback"
python3 - "$liveview_out" "$playback4k_out" <<'PY' || fail "report of bench_liveview"
import json, sys
runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if not b.get("error_occurred")]
print("\n== live view, maximized 1920x1080 window, 1080p camera, two cores: new pictures shown per second ==")
print("(goals: 1080p30 >= 29.5 shown, 1080p60 >= 55, a drag or a pan >= 0.95 of idle)")
idle = next((b["new_per_s"] for b in runs if b.get("label", "").startswith("1080p30, delay 0 s, idle") and
             "playback" not in b.get("label", "")), None)
for b in runs:
    line = (f"{b.get('label', b['name'])}: {b['new_per_s']:.1f}/s, ratio {b['ratio_to_camera']:.3f} to the camera, "
            f"{b['ratio_to_reference']:.3f} to the plain GL upload ({b['reference_per_s']:.1f}/s); "
            f"{b['shown_per_s']:.1f} paints/s; camera stored {b['stored_per_s']:.1f}/s, "
            f"{b['skipped_ticks_per_s']:.1f} ticks skipped/s")
    label = b.get("label", "")
    if idle and ("drag" in label or "pan" in label):
        line += f"; ratio {b['new_per_s'] / idle:.3f} to idle"
    if "playback_per_s" in b:
        line += f"; playback {b['playback_per_s']:.1f}/s"
    print(line)
for b in json.load(open(sys.argv[2]))["benchmarks"]:
    if not b.get("error_occurred"):
        print(f"playback of {b.get('label', '')}, four cores: {b['shown_per_s']:.1f} shown/s, ratio "
              f"{b['ratio_to_file']:.3f} to the file (goal >= 29.5 shown)")
PY
rm -f "$liveview_out" "$playback4k_out"

# 10 s takes in the real main window from a frame-numbered camera, with two busy processes on the
# same two cores.
liverec_out=$(mktemp --suffix=.json)
taskset -c 0,1 "$build_dir/bench/bench_liveview" --benchmark_filter=LiveRecording --benchmark_out="$liverec_out" \
  --benchmark_out_format=json >/dev/null 2>&1 || fail "bench_liveview recordings"
check_json "$liverec_out" "bench_liveview recordings"
python3 - "$liverec_out" <<'PY' || fail "report of the live recordings"
import json, sys
print("\n== 10 s takes in the main window, two cores shared with two busy processes ==")
print("(goals: >= 0.99 of the steps +1, length within 1 %)")
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if not b.get("error_occurred"):
        print(f"{b.get('label', b['name'])}: {b['steps_plus_one']:.3f} of the steps +1, length ratio "
              f"{b['length_ratio']:.3f} ({b['frames']:.0f} frames: {b.get('repeats', 0):.0f} repeats, {b.get('gaps', 0):.0f} gaps); "
              f"camera {b['camera_ratio']:.3f} of its rate, {b['ring_left_out']:.0f} left out of the disk ring")
PY
rm -f "$liverec_out"

# The benchmarks below that open windows run under xvfb-run when there is no display.
run_display=()
if [ -z "${DISPLAY:-}" ]; then run_display=(xvfb-run -a -s "-screen 0 1920x1080x24 -noreset"); fi

# The time line's panel; it needs a display.
"${run_display[@]}" "$build_dir/bench/bench_timeline" --benchmark_out="$timeline_out" --benchmark_out_format=json \
  || fail bench_timeline
check_json "$timeline_out" bench_timeline
python3 - "$timeline_out" <<'PY' || fail "report of timeline_out"
import json, sys
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("run_type", "iteration") == "iteration"}
def ms(b):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    return b["real_time"] * scale
print("\n== time line: goal / measured time (goal >= 1) ==")
for name, b in runs.items():
    if name.startswith("BM_PaintPanel"):
        print(f"paint, {b.get('label', name)}: {ms(b):.3f} ms (goal < 3 ms): ratio {3.0 / ms(b):.1f}")
    elif name.startswith("BM_OnNewFrameQueued"):
        print(f"queued per-frame step, {b.get('label', name)}: {ms(b) * 1000:.2f} us (goal < 100 us): ratio {0.1 / ms(b):.0f}")
    elif name.startswith("BM_OnNewFrame/"):
        print(f"model step, {b.get('label', name)}: {ms(b) * 1e6:.1f} ns (frame period 33 ms)")
PY

# Private memory of the whole program with a live camera, one process per case, on two cores.
# ORVIK_BENCH_MEMORY_SECONDS shortens the 2-minute run.
echo
echo "== private memory with a live 30 fps camera, two cores (goal: <= ring + 80 MB, growth <= 5 MB, >= 29.5 shown/s) =="
for case in 1080/0/0 1080/150/0 1080/0/1 720/0/0 720/0/1; do
  memory_out=$(mktemp --suffix=.json)
  "${run_display[@]}" taskset -c 0,1 "$build_dir/bench/bench_memory" --benchmark_filter="PrivateMemory/$case/" \
    --benchmark_out="$memory_out" --benchmark_out_format=json >/dev/null 2>&1 || fail "bench_memory $case"
  check_json "$memory_out" "bench_memory $case"
  python3 - "$memory_out" <<'PY' || fail "report of bench_memory $case"
import json, sys
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("error_occurred"):
        continue
    h, d, r = b["name"].split("/")[1:4]
    recording = "recording" if r == "1" else ""
    print(f"{h}p delay {d:>3} {recording:<9}: private {b['private_end_MB']:.0f} MB after "
          f"{b['seconds']:.0f} s = ring {b['ring_MB']:.0f} MB + {b['end_over_ring_MB']:.0f} MB "
          f"(ratio {b['ratio_to_ring']:.2f}); growth from 20 s {b['growth_MB']:+.1f} MB; shown {b['shown_per_s']:.1f}/s")
PY
  rm -f "$memory_out"
done
# The server for phones against nginx (the reference only; installed here when missing).
if [ ! -x /usr/sbin/nginx ]; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends nginx-light || true
fi
"$build_dir/bench/bench_server" --benchmark_out="$server_out" --benchmark_out_format=json >/dev/null || fail bench_server
check_json "$server_out" bench_server
python3 - "$server_out" <<'PY' || fail "report of server_out"
import json, sys
runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
def find(prefix, label):
    return next((b for b in runs if b["name"].startswith(prefix) and b.get("label") == label and not b.get("error_occurred")), None)
print("\n== server for phones against nginx, same 200 MB file, same libcurl client ==")
ours, ref = find("BM_Download", "server"), find("BM_Download", "nginx")
if ours:
    line = f"throughput: {ours['bytes_per_second']/1e6:.0f} MB/s"
    if ref:
        line += f" vs nginx {ref['bytes_per_second']/1e6:.0f} MB/s: ratio {ours['bytes_per_second']/ref['bytes_per_second']:.2f} (goal >= 0.8)"
    print(line)
for what in ("page", "download"):
    o, r = find("BM_FirstByte", "server " + what), find("BM_FirstByte", "nginx " + what)
    if o:
        line = f"first byte of the {what}: {o['median_ms']:.3f} ms"
        if r:
            line += f" vs nginx {r['median_ms']:.3f} ms: ratio nginx/server {r['median_ms']/o['median_ms']:.2f}"
        print(line)
for label in ("right after construction", "during a download"):
    stop = next((b for b in runs if b["name"].startswith("BM_Stop") and b.get("label") == label), None)
    if stop:
        print(f"stop {label}: {stop['longest_stop_ms']:.1f} ms at the longest: ratio 1 s / stop {stop['ratio']:.1f} (goal >= 1)")
eight = next((b for b in runs if b["name"].startswith("BM_EightDownloads")), None)
if eight:
    print(f"8 downloads at once: {eight['bytes_per_second']/1e6:.0f} MB/s in all, resident memory "
          f"+{eight['rss_growth_MB']:.1f} MB (goal < 10 MB): ratio {10/max(eight['rss_growth_MB'], 0.01):.1f}")
PY

"$build_dir/bench/bench_clocks" --benchmark_out="$clocks_out" --benchmark_out_format=json >/dev/null || fail bench_clocks
check_json "$clocks_out" bench_clocks
python3 - "$clocks_out" <<'PY' || fail "report of clocks_out"
import json, sys
runs = {b["name"].split("/")[0]: b for b in json.load(open(sys.argv[1]))["benchmarks"] if not b.get("error_occurred")}
print("\n== clocks in real time, against their nominal figures ==")
if "FrameClockRate" in runs:
    r = runs["FrameClockRate"]
    print(f"frame clock at 100/s: {r['ticks_per_s']:.1f} ticks/s: ratio {r['ratio']:.3f} (goal >= 0.98), {r['skipped']:.0f} skipped")
if "CaptureRate" in runs:
    r = runs["CaptureRate"]
    print(f"live 30 fps source: {r['stored_per_s']:.2f} stored/s: ratio {r['ratio']:.3f} (goal >= 0.98)")
if "NoInputCaptureShare" in runs:
    r = runs["NoInputCaptureShare"]
    print(f"capture showing no input: {100*r['core_share']:.2f} % of a core: ratio to 5 % {r['ratio']:.2f} (goal <= 1)")
PY

# The drawing tools' overlays in a full-HD view, on two cores; it needs a display too.
"${run_display[@]}" taskset -c 0,1 "$build_dir/bench/bench_drawing" --benchmark_out="$drawing_out" \
  --benchmark_out_format=json >/dev/null 2>&1 || fail bench_drawing
check_json "$drawing_out" bench_drawing
python3 - "$drawing_out" <<'PY' || fail "report of drawing_out"
import json, sys
try:
    runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
except (OSError, ValueError):
    runs = []
print("\n== overlays: one 1920x1080 repaint to glFinish, against the picture alone (goal: 100 objects add < 2 ms) ==")
for b in runs:
    print(f"{int(b['objects']):>4} objects: {b['median_ms']:.2f} ms vs {b['alone_median_ms']:.2f} ms alone: "
          f"ratio {b['ratio_to_none']:.3f}, {b['added_ms']:+.2f} ms; per repaint {b['uploads_per_repaint']:.0f} "
          f"vertex uploads, {b['allocations_per_repaint']:.0f} allocations ({b.get('label', '')})")
PY

# The main window's start with a 50 MB Preferences.ini; it needs a display too.
"${run_display[@]}" "$build_dir/bench/bench_preferences" --benchmark_out="$prefs_out" --benchmark_out_format=json >/dev/null 2>&1 \
  || fail bench_preferences
check_json "$prefs_out" bench_preferences
python3 - "$prefs_out" <<'PY' || fail "report of prefs_out"
import json, sys
runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
def ms(b):
    return b["real_time"] * {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
normal = next((b for b in runs if b["name"].startswith("MainWindowStart/0/")), None)
print("\n== main window start to its first paint with a 50 MB Preferences.ini / with a normal one (goal <= 1.5) ==")
for b in runs:
    if normal and b is not normal:
        print(f"{b.get('label', b['name'])}: {ms(b):.0f} ms against {ms(normal):.0f} ms: ratio {ms(b) / ms(normal):.2f}")
PY

# The playback area beside the live view, on two cores; it needs a display and ffmpeg.
"${run_display[@]}" taskset -c 0,1 "$build_dir/bench/bench_playback" --benchmark_out="$playback_out" \
  --benchmark_out_format=json >/dev/null 2>&1 || fail bench_playback
check_json "$playback_out" bench_playback
python3 - "$playback_out" <<'PY' || fail "report of playback_out"
import json, sys
data = json.load(open(sys.argv[1]))
runs = [b for b in data["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
print("\n== playback beside a 1280x720 live view, two cores ==")
for b in runs:
    n = b["name"]
    if n.startswith("PlaybackRate"):
        print(f"shown / file rate, {b.get('label', n)}: {b['ratio']:.3f} ({b['shown_per_s']:.1f} of 30 per s; "
              f"goal >= 0.983 at 1280x720); live view meanwhile {b['live_per_s']:.1f} per s")
    elif n.startswith("PausedSeek"):
        print(f"paused seek, slider to paint, 1080p mp4v: p95 {b['p95_ms']:.0f} ms (goal < 150 ms: ratio "
              f"{150 / max(b['p95_ms'], 1e-9):.2f}), p50 {b['p50_ms']:.0f} ms; bare OpenCV set+read p95 "
              f"{b['bare_p95_ms']:.0f} ms; {b['reached']:.0f} of 100 reached")
    elif n.startswith("Export"):
        print(f"export of 300 1080p frames: ffmpeg {b['ffmpeg_s']:.2f} s / ours {b['ours_s']:.2f} s = "
              f"{b['ratio']:.2f} (goal >= 0.8); files of {b['ffmpeg_MB']:.1f} / {b['ours_MB']:.1f} MB")
PY

# Opening the settings window; it needs a display too.
echo
echo "== settings window: build and show (goal < 300 ms), and as a ratio to building the main window =="
settings_text=$("${run_display[@]}" "$build_dir/bench/bench_settings" 2>/dev/null) || fail bench_settings
grep -E '^OpenSettingsWindow' <<<"$settings_text" || fail "bench_settings: no result"

# The recordings list in windows of its own and in a real main window; it needs a display.
echo
echo "== recordings list =="
videolist_out=$(mktemp --suffix=.json)
"${run_display[@]}" "$build_dir/bench/bench_videolist" --benchmark_out="$videolist_out" --benchmark_out_format=json \
  >/dev/null 2>&1 || fail bench_videolist
check_json "$videolist_out" bench_videolist
python3 - "$videolist_out" <<'PY' || fail "report of videolist_out"
import json, sys
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("run_type", "iteration") == "iteration"}
for name, b in runs.items():
    if name.startswith("AddVideo"):
        print(f"listing a recording with a 1920x1080 frame: {b['ms_per_add']:.2f} ms = "
              f"{b['share_of_frame_period']:.3f} of a 30 fps frame period (goal < 0.5)")
    if name.startswith("ShownWhileCopying"):
        print(f"shown per second while 1 GB is copied: {b['shown_per_s_copying']:.1f} vs {b['shown_per_s_idle']:.1f} "
              f"without ({b['copy_s']:.1f} s): ratio {b['ratio']:.3f} (goal >= 0.98)")
PY
rm -f "$videolist_out"

# A 50 MB package by the update dialog against the plain download, and its signature check.
updates_out="$build_dir/bench/updates.json"
"${run_display[@]}" taskset -c 0,1 "$build_dir/bench/bench_updates" --benchmark_out="$updates_out" --benchmark_out_format=json \
  >/dev/null 2>&1 || fail bench_updates
check_json "$updates_out" bench_updates
python3 - "$updates_out" <<'PY' || fail "report of updates_out"
import json, sys
try:
    runs = {b["name"].split("/")[0]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
except (OSError, ValueError):
    runs = {}
print("\n== updates: a 50 MB package over HTTPS on 127.0.0.1 (medians of 7 rounds), a long change log, the prompt's download ==")
u = runs.get("BM_UpdatePackage")
if u and "error_message" not in u:
    print(f"dialog download with its gauge: ratio {u['ratio_download_to_plain']:.2f} to the plain download "
          f"({u['dialog_download_ms']:.0f} vs {u['plain_ms']:.0f} ms; goal >= 0.9)")
    print(f"signature check after it: +{u['check_added_ms']:.0f} ms from the press "
          f"(alone: {u['check_ms']:.0f} ms with the .sig fetch, {u['file_check_ms']:.0f} ms for the file); "
          f"whole update: ratio {u['ratio_whole_to_plain']:.2f} to the plain download")
elif u:
    print(f"failed: {u['error_message']}")
c = runs.get("BM_LongChangeLog")
if c and "error_message" not in c:
    print(f"change log of 38,000 lines: dialog on screen {c['up_after_document_ms']:.0f} ms after the document "
          f"(goal < 1000 ms: ratio {c['ratio_goal_to_up']:.2f}); longest event-loop wait afterwards "
          f"{c['longest_tick_gap_ms']:.0f} ms")
p = runs.get("BM_PromptDownloadLiveView")
if p and "error_message" not in p:
    print(f"live view while the prompt downloads an endless package at 2 KB/s: {p['shown_per_s_downloading']:.1f} "
          f"shown per s (goal >= 25: ratio {p['ratio_to_goal']:.2f}); {p['shown_per_s_idle']:.1f} before the press")
PY

# The recording thread's write path, on two cores: each codec's writer against 30 fps, and ten
# seconds of real-time recording read back.
taskset -c 0,1 "$build_dir/bench/bench_recording" --benchmark_out="$recording_out" --benchmark_out_format=json \
  >/dev/null 2>&1 || fail bench_recording
check_json "$recording_out" bench_recording
python3 - "$recording_out" <<'PY' || fail "report of recording_out"
import json, sys
runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("run_type", "iteration") == "iteration" and not b.get("error_occurred")]
sizes = ["1280x720", "1920x1080"]
print("\n== recording: the writer's frames per second against 30 fps (goal >= 1), two cores ==")
for b in runs:
    if b["name"].startswith("BM_Write/"):
        size = sizes[int(b["name"].split("/")[2])]
        print(f"{b.get('label', '')}, {size}: {b['frames_per_s']:.0f} frames/s: ratio {b['frames_per_s'] / 30:.2f}, "
              f"{b['MB_per_min']:.0f} MB/min")
print("\n== recording: real time, a new picture every 30th of a second, read back from the file ==")
for b in runs:
    if b["name"].startswith("BM_RealTimeRecording/"):
        size = sizes[int(b["name"].split("/")[2])]
        print(f"{b.get('label', '')}, {size}: {b['new_per_s']:.1f} new pictures/s: ratio {b['new_per_s'] / 30:.3f} "
              f"(goal >= 0.99); {b['frames_held']:.0f} frames held of {b['frames_due']:.0f} due: ratio "
              f"{b['frames_held'] / max(b['frames_due'], 1):.3f}; {b['repeats']:.0f} repeats, {b['dropped']:.0f} dropped")
PY

echo
if [ ${#failed[@]} -gt 0 ]; then
  echo "== ${#failed[@]} failed: ${failed[*]} =="
  exit 1
fi
echo "== every benchmark ran =="
