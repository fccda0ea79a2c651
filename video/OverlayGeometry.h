#pragma once
// The arithmetic of the overlay objects: a line's band, a rectangle's corners, the right-angle
// step of a corner drag and a grid's division lines. Handles are whole client pixels, points
// are unrounded client pixels, vertex data is normalised device coordinates. Plain values, no
// window and no GL, so tests use it without a display.

#include "video/PicturePlacement.h"

#include <array>
#include <vector>

namespace overlay {

constexpr int kLineHandleSize = 8;     // pixels, a line's end handles
constexpr int kCornerHandleSize = 10;  // pixels, a rectangle's corner handles

// A point in client pixels, not rounded.
struct Point {
  double x = 0;
  double y = 0;
};

// A handle rectangle in whole client pixels: top-left corner and size.
struct Handle {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The centre with float halves (not rounded).
Point Centre(Handle handle);
// The centre with integer halves.
Point WholeCentre(Handle handle);
// A square handle of the given side whose centre is the point, the top-left corner cut to
// whole pixels.
Handle HandleCentredOn(Point centre, int side);

// Four points: a quad's corners in drawing order.
using Corners = std::array<Point, 4>;
// Four points in normalised device coordinates, (x, y) each.
using NdcQuad = std::array<float, 8>;

// The band of `thickness` pixels centred on the segment a-b, square ends: a + s, a - s, b - s,
// b + s with s the perpendicular of half the thickness. Coinciding ends give four equal
// corners (an empty quad, but a finite one that still tells where the line is).
Corners LineBand(Point a, Point b, int thickness);

NdcQuad ToNdc(const Corners& corners, placement::Size view);

// After handle `dragged` (0..3) of a rectangle moved, its two neighbours move so that the
// rectangle with the dragged corner and its opposite as diagonal is axis-parallel again.
void KeepRightAngles(std::array<Handle, 4>& handles, int dragged);

// A division line from end a to end b.
struct Segment {
  Point a;
  Point b;
};

// The division lines of a grid with corners c (corner centres in handle order): the
// horizontal set divides the edges c2-c3 and c1-c0 into `divisions` equal parts and joins the
// points (for a grid spanned top-left to bottom-right: vertical lines across the width); the
// vertical set divides c2-c1 and c3-c0 (horizontal lines across the height). Fewer than two
// divisions give no lines.
std::vector<Segment> HorizontalSet(const Corners& c, int divisions);
std::vector<Segment> VerticalSet(const Corners& c, int divisions);

}  // namespace overlay
