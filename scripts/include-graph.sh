#!/usr/bin/env bash
# The include graph of the program's rooms (folders), from its #include lines: one arrow per
# pair of rooms, with how many includes make it. Fails when an arrow runs upward (a room includes
# one on a higher floor) or when rooms include each other in a circle. Tests and benchmarks sit
# above everything and are left out.
#   scripts/include-graph.sh            the arrows, then the verdict
#   scripts/include-graph.sh --quiet    the verdict only
set -euo pipefail
cd "$(dirname "$0")/.."

# Floors from the ground up; rooms on one floor may include each other, but not in a circle.
# A room not listed here is reported, and counts as a failure until it is given its floor.
floors=(
  "platform"
  "uibase"
  "widgets"
  "video"
  "library services settings"
  "mainwindow/liveview mainwindow/timelinemodel mainwindow/recordingfiles mainwindow/recorder mainwindow/playbackmodel"
  "mainwindow"
  "app"
)

grep -rHoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' \
    --include='*.h' --include='*.cpp' --include='*.h.in' . \
  | grep -vE '^\./(build[^/]*|tests|bench|\.git)/' \
  | sed -E 's|^\./||; s|:[[:space:]]*#[[:space:]]*include[[:space:]]*"| |; s|"$||' \
  | python3 -c '
import os, sys
floors = {}
for i, rooms in enumerate(sys.argv[2:]):
    for room in rooms.split():
        floors[room] = i
quiet = sys.argv[1] == "--quiet"
arrows = {}
for line in sys.stdin:
    source, included = line.split()
    here = os.path.dirname(source)
    # An include names a file from the top of the tree; one beside its includer is the same room.
    there = os.path.dirname(included) if os.path.exists(included) else here
    if there == here or not there:
        continue
    arrows[(here, there)] = arrows.get((here, there), 0) + 1
rooms = sorted({r for a in arrows for r in a})
failures = []
for room in rooms:
    if room not in floors:
        failures.append(f"room {room}/ has no floor")
for (a, b), n in sorted(arrows.items()):
    up = a in floors and b in floors and floors[b] > floors[a]
    if not quiet:
        print(f"{a}/ -> {b}/  ({n})" + ("   UPWARD" if up else ""))
    if up:
        failures.append(f"{a}/ includes {b}/, a higher floor")
# Circles: a room that reaches itself through arrows.
graph = {}
for a, b in arrows:
    graph.setdefault(a, set()).add(b)
state, stack = {}, []
def visit(room):
    state[room] = 1
    stack.append(room)
    for nxt in sorted(graph.get(room, ())):
        if state.get(nxt) == 1:
            failures.append("circle: " + " -> ".join(stack[stack.index(nxt):] + [nxt]))
        elif nxt not in state:
            visit(nxt)
    stack.pop()
    state[room] = 2
for room in rooms:
    if room not in state:
        visit(room)
for failure in failures:
    print("FAIL " + failure)
print(f"{len(rooms)} rooms, {len(arrows)} arrows: " + ("no arrow upward, no circle" if not failures else f"{len(failures)} faults"))
sys.exit(1 if failures else 0)
' "${1:-}" "${floors[@]}"
