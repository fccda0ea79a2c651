#!/usr/bin/env bash
# Draws the playback bar's button pictures into Assets/: the four transport pictures in white on
# transparency (the bar tints the white) and the save picture in pure black (the bar tints the
# black). Each is drawn at 80 x 80 and reduced to the 20 x 20 the bar shows.
set -euo pipefail
cd "$(dirname "$0")/.."

draw() {  # draw <file> <colour> <draw commands...>
  local file=$1 colour=$2
  shift 2
  convert -size 80x80 xc:none -fill "$colour" -stroke none "$@" -filter Lanczos -resize 20x20 \
    -define png:color-type=6 "Assets/$file"
}

# One frame back: a bar on the right, a triangle pointing left before it.
draw OneFrameBackwardButton.png white -draw "polygon 52,12 52,68 10,40" -draw "rectangle 58,12 68,68"
# One frame forward: the mirror image.
draw OneFrameForwardButton.png white -draw "polygon 28,12 28,68 70,40" -draw "rectangle 12,12 22,68"
# First frame: a bar on the left, two triangles pointing at it.
draw FirstFrameButton.png white -draw "rectangle 8,12 16,68" -draw "polygon 46,12 46,68 18,40" \
  -draw "polygon 74,12 74,68 46,40"
# Last frame: the mirror image.
draw LastFrameButton.png white -draw "rectangle 64,12 72,68" -draw "polygon 34,12 34,68 62,40" \
  -draw "polygon 6,12 6,68 34,40"
# Save: a floppy disk with a cut corner, its shutter and label left open.
draw FloppyDisk.png black -draw "fill-rule evenodd path 'M 6,6 L 62,6 L 74,18 L 74,74 L 6,74 Z \
  M 20,10 L 56,10 L 56,28 L 20,28 Z M 18,44 L 62,44 L 62,70 L 18,70 Z'"
