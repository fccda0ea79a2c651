/*
 * Computes the overlay shapes in client pixels: handle rectangles from centres and back, a line's
 * band, a rectangle's corners and a grid's division lines. ToNdc is the only step that leaves
 * pixel space. No state is kept between calls; KeepRightAngles alone changes its argument in
 * place.
 */
#include "video/OverlayGeometry.h"

#include <cmath>

namespace overlay {
namespace {

Point Lerp(Point from, Point to, double t) { return {from.x + t * (to.x - from.x), from.y + t * (to.y - from.y)}; }

std::vector<Segment> Divide(Point from0, Point to0, Point from1, Point to1, int divisions) {
  std::vector<Segment> lines;
  // Starting at 1 leaves out the outer edges: 4 divisions give lines at t = 0.25, 0.5 and 0.75.
  for (int i = 1; i < divisions; ++i) {
    const double t = double(i) / divisions;
    lines.push_back({Lerp(from0, to0, t), Lerp(from1, to1, t)});
  }
  return lines;
}

}  // namespace

Point Centre(Handle handle) { return {handle.x + handle.width / 2.0, handle.y + handle.height / 2.0}; }

Point WholeCentre(Handle handle) { return {double(handle.x + handle.width / 2), double(handle.y + handle.height / 2)}; }

Handle HandleCentredOn(Point centre, int side) {
  // floor, unlike a cast, rounds the same way at negative positions: centre 2.5 with side 8 gives
  // -2, not -1.
  return {int(std::floor(centre.x - side / 2.0)), int(std::floor(centre.y - side / 2.0)), side, side};
}

Corners LineBand(Point a, Point b, int thickness) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length = std::sqrt(dx * dx + dy * dy);
  Point s;
  if (length > 0) {
    const double half = thickness * 0.5;
    s = {-dy / length * half, dx / length * half};
  }
  return {Point{a.x + s.x, a.y + s.y}, Point{a.x - s.x, a.y - s.y}, Point{b.x - s.x, b.y - s.y},
          Point{b.x + s.x, b.y + s.y}};
}

NdcQuad ToNdc(const Corners& corners, placement::Size view) {
  NdcQuad quad{};
  for (std::size_t i = 0; i < corners.size(); ++i) {
    const placement::Ndc ndc = placement::PixelToNdc(corners[i].x, corners[i].y, view);
    quad[2 * i] = ndc.x;
    quad[2 * i + 1] = ndc.y;
  }
  return quad;
}

void KeepRightAngles(std::array<Handle, 4>& handles, int dragged) {
  if (dragged < 0 || dragged > 3) return;
  const int opposite = (dragged + 2) % 4;
  const Point d = WholeCentre(handles[std::size_t(dragged)]);
  const Point o = WholeCentre(handles[std::size_t(opposite)]);
  // Each neighbour takes one coordinate from either end of the diagonal. The even side keeps whole
  // centres exact, so repeated drags do not creep: centre 25 gives corner 20, whose centre is 25
  // again.
  handles[std::size_t((dragged + 1) % 4)] = HandleCentredOn({o.x, d.y}, kCornerHandleSize);
  handles[std::size_t((opposite + 1) % 4)] = HandleCentredOn({d.x, o.y}, kCornerHandleSize);
}

// The second edge runs c1 to c0 so that equal t lies opposite on both edges; reversed, the lines
// would cross.
std::vector<Segment> HorizontalSet(const Corners& c, int divisions) { return Divide(c[2], c[3], c[1], c[0], divisions); }

std::vector<Segment> VerticalSet(const Corners& c, int divisions) { return Divide(c[2], c[1], c[3], c[0], divisions); }

}  // namespace overlay
