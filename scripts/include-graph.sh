#!/usr/bin/env bash
# The include graph of the program's rooms, from its #include lines: a room is a library (a folder
# may hold a plain one and the windows over it), one arrow per pair of rooms, with how many
# includes make it. Fails when an arrow runs upward (a room includes one on a higher floor) or
# when rooms include each other in a circle. Tests and benchmarks sit above everything and are
# left out.
#   scripts/include-graph.sh            the arrows, then the verdict
#   scripts/include-graph.sh --quiet    the verdict only
#
# A file belongs to the library whose add_library lists it (a header of its own, an owner
# interface say, is listed where it is not the folder's first library), a header to the library
# of the source file with its name, anything else (app/main.cpp, a plain value) to its folder's
# first library.
set -euo pipefail
cd "$(dirname "$0")/.."

# Floors from the ground up; rooms on one floor may include each other, but not in a circle.
# A room not listed here is reported, and counts as a failure until it is given its floor. The
# plain libraries lie below every window library, so plain code that includes a window fails.
floors=(
  "orvik_platform"
  "orvik_video"
  "orvik_server orvik_collections orvik_services orvik_settings_choices orvik_live_view orvik_timeline_model orvik_recording_files orvik_recorder orvik_playback_model"
  "orvik_ui_base"
  "orvik_widgets"
  "orvik_view"
  "orvik_videolist orvik_service_windows orvik_settings_window"
  "orvik_mainwindow"
  "orvik_app"
)

grep -rHoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' \
    --include='*.h' --include='*.cpp' --include='*.h.in' . \
  | grep -vE '^\./(build[^/]*|tests|bench|\.git)/' \
  | sed -E 's|^\./||; s|:[[:space:]]*#[[:space:]]*include[[:space:]]*"| |; s|"$||' \
  | python3 -c '
import os, re, sys
floors = {}
for i, rooms in enumerate(sys.argv[2:]):
    for room in rooms.split():
        floors[room] = i
quiet = sys.argv[1] == "--quiet"

includes = []
for line in sys.stdin:
    source, included = line.split()
    here = os.path.dirname(source)
    # An include names a file from the top of the tree, or one beside its includer.
    if not os.path.exists(included):
        included = os.path.normpath(os.path.join(here, included))
    if os.path.exists(included):
        includes.append((source, included))

# Which library each folder builds, and from which sources.
library_of, first_of, folder_of = {}, {}, {}
for folder in {os.path.dirname(f) for pair in includes for f in pair}:
    try:
        text = open(os.path.join(folder or ".", "CMakeLists.txt")).read()
    except OSError:
        continue
    text = re.sub(r"#[^\n]*", "", text)
    for name, body in re.findall(r"add_library\(\s*(\w+)\s+(?:STATIC|SHARED|OBJECT)\b([^)]*)\)", text):
        first_of.setdefault(folder, name)
        folder_of[name] = folder
        for source in body.split():
            library_of[os.path.join(folder, source) if folder else source] = name

def stem(path):
    return re.sub(r"\.(h|cpp|h\.in)$", "", path)
by_stem = {stem(f): lib for f, lib in library_of.items()}
def room(path):
    if path in library_of:
        return library_of[path]
    if stem(path) in by_stem:
        return by_stem[stem(path)]
    return first_of.get(os.path.dirname(path))

arrows = {}
for source, included in includes:
    here, there = room(source), room(included)
    if not here or not there or here == there:
        continue
    arrows[(here, there)] = arrows.get((here, there), 0) + 1
def label(lib):
    return folder_of.get(lib, "?") + "/" + lib
rooms = sorted({r for a in arrows for r in a}, key=label)
failures = []
for r in rooms:
    if r not in floors:
        failures.append(f"room {label(r)} has no floor")
for (a, b), n in sorted(arrows.items(), key=lambda kv: (label(kv[0][0]), label(kv[0][1]))):
    up = a in floors and b in floors and floors[b] > floors[a]
    if not quiet:
        print(f"{label(a)} -> {label(b)}  ({n})" + ("   UPWARD" if up else ""))
    if up:
        failures.append(f"{label(a)} includes {label(b)}, a higher floor")
# Circles: a room that reaches itself through arrows.
graph = {}
for a, b in arrows:
    graph.setdefault(a, set()).add(b)
state, stack = {}, []
def visit(r):
    state[r] = 1
    stack.append(r)
    for nxt in sorted(graph.get(r, ())):
        if state.get(nxt) == 1:
            failures.append("circle: " + " -> ".join(label(x) for x in stack[stack.index(nxt):] + [nxt]))
        elif nxt not in state:
            visit(nxt)
    stack.pop()
    state[r] = 2
for r in rooms:
    if r not in state:
        visit(r)
for failure in failures:
    print("FAIL " + failure)
print(f"{len(rooms)} rooms, {len(arrows)} arrows: " + ("no arrow upward, no circle" if not failures else f"{len(failures)} faults"))
sys.exit(1 if failures else 0)
' "${1:-}" "${floors[@]}"
