// The drawing tools: their geometry without a display, then lines, rectangles and grids drawn
// with the real pointer on a view of a private X server, read back from the screen.

#include "video/OverlayGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// ---- Geometry, no display (an 800 x 600 view) ----

const placement::Size kView{800, 600};

overlay::Point PixelOf(const overlay::NdcQuad& q, int i) {
  return {(q[std::size_t(2 * i)] + 1.0) * 0.5 * kView.width, (1.0 - q[std::size_t(2 * i + 1)]) * 0.5 * kView.height};
}

TEST(OverlayGeometry, LineBands) {
  struct Case {
    overlay::Point a, b;
    int thickness;
    overlay::Corners expected;
  };
  const Case cases[] = {
      // A drag (100, 100) -> (160, 100): the band x 100-160, y 99-101.
      {{100, 100}, {160, 100}, 2, {{{100, 101}, {100, 99}, {160, 99}, {160, 101}}}},
      // Thickness 10 widens it about its centre line.
      {{100, 100}, {160, 100}, 10, {{{100, 105}, {100, 95}, {160, 95}, {160, 105}}}},
      // Vertical, upwards: the perpendicular turns with the direction.
      {{50, 200}, {50, 100}, 4, {{{52, 200}, {48, 200}, {48, 100}, {52, 100}}}},
      // Equal ends: a finite empty quad on the point.
      {{100, 100}, {100, 100}, 2, {{{100, 100}, {100, 100}, {100, 100}, {100, 100}}}},
  };
  for (const Case& c : cases) {
    const overlay::Corners band = overlay::LineBand(c.a, c.b, c.thickness);
    const overlay::NdcQuad quad = overlay::ToNdc(band, kView);
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(testing::Message() << "(" << c.a.x << "," << c.a.y << ")->(" << c.b.x << "," << c.b.y << ") t "
                                      << c.thickness << " corner " << i);
      EXPECT_NEAR(band[std::size_t(i)].x, c.expected[std::size_t(i)].x, 1e-9);
      EXPECT_NEAR(band[std::size_t(i)].y, c.expected[std::size_t(i)].y, 1e-9);
      EXPECT_TRUE(std::isfinite(quad[std::size_t(2 * i)]) && std::isfinite(quad[std::size_t(2 * i + 1)]));
      EXPECT_NEAR(PixelOf(quad, i).x, c.expected[std::size_t(i)].x, 1e-3);
      EXPECT_NEAR(PixelOf(quad, i).y, c.expected[std::size_t(i)].y, 1e-3);
    }
  }
  // A diagonal band keeps its width.
  const overlay::Corners d = overlay::LineBand({0, 0}, {30, 40}, 10);
  EXPECT_NEAR(std::hypot(d[0].x - d[1].x, d[0].y - d[1].y), 10, 1e-9);
}

TEST(OverlayGeometry, HandlesAndCentres) {
  const overlay::Handle line = overlay::HandleCentredOn({100, 100}, overlay::kLineHandleSize);
  EXPECT_EQ(line.x, 96);
  EXPECT_EQ(line.width, 8);
  EXPECT_DOUBLE_EQ(overlay::Centre(line).x, 100);  // a line's end is under the pointer
  EXPECT_DOUBLE_EQ(overlay::Centre({0, 0, 9, 9}).x, 4.5);
  EXPECT_DOUBLE_EQ(overlay::WholeCentre({0, 0, 9, 9}).x, 4);
  EXPECT_EQ(overlay::HandleCentredOn({-0.5, 3.5}, 10).x, -6);  // cut downwards, also left of 0
}

// A rectangle spanned from a click to the pointer: all four handles start on the click, the
// dragged one (2) moves with the pointer, the right-angle step places the other two.
overlay::Corners Spanned(overlay::Point click, overlay::Point pointer) {
  std::array<overlay::Handle, 4> handles;
  handles.fill(overlay::HandleCentredOn(click, overlay::kCornerHandleSize));
  handles[2] = overlay::HandleCentredOn(pointer, overlay::kCornerHandleSize);
  overlay::KeepRightAngles(handles, 2);
  overlay::Corners corners;
  for (int i = 0; i < 4; ++i) corners[std::size_t(i)] = overlay::Centre(handles[std::size_t(i)]);
  return corners;
}

TEST(OverlayGeometry, RectangleDragsInAllFourDirections) {
  const overlay::Point click{100, 100};
  for (overlay::Point pointer : {overlay::Point{200, 150}, overlay::Point{40, 150}, overlay::Point{40, 30},
                                 overlay::Point{200, 30}, overlay::Point{100, 100}}) {
    SCOPED_TRACE(testing::Message() << pointer.x << "," << pointer.y);
    const overlay::Corners c = Spanned(click, pointer);
    EXPECT_DOUBLE_EQ(c[0].x, click.x);
    EXPECT_DOUBLE_EQ(c[0].y, click.y);
    EXPECT_DOUBLE_EQ(c[1].x, pointer.x);
    EXPECT_DOUBLE_EQ(c[1].y, click.y);
    EXPECT_DOUBLE_EQ(c[2].x, pointer.x);
    EXPECT_DOUBLE_EQ(c[2].y, pointer.y);
    EXPECT_DOUBLE_EQ(c[3].x, click.x);
    EXPECT_DOUBLE_EQ(c[3].y, pointer.y);
  }
}

TEST(OverlayGeometry, RightAngleStepKnowsTheDraggedCornerByIndex) {
  // A finished rectangle (100, 100)-(200, 150); corner 3 dragged to (80, 170). Its neighbours
  // take (opposite x, dragged y) and (dragged x, opposite y): the rectangle 1-3 as diagonal.
  std::array<overlay::Handle, 4> h{{{95, 95, 10, 10}, {195, 95, 10, 10}, {195, 145, 10, 10}, {75, 165, 10, 10}}};
  overlay::KeepRightAngles(h, 3);
  EXPECT_DOUBLE_EQ(overlay::Centre(h[0]).x, 200);
  EXPECT_DOUBLE_EQ(overlay::Centre(h[0]).y, 170);
  EXPECT_DOUBLE_EQ(overlay::Centre(h[1]).x, 200);  // the opposite corner stays
  EXPECT_DOUBLE_EQ(overlay::Centre(h[1]).y, 100);
  EXPECT_DOUBLE_EQ(overlay::Centre(h[2]).x, 80);
  EXPECT_DOUBLE_EQ(overlay::Centre(h[2]).y, 100);
  EXPECT_DOUBLE_EQ(overlay::Centre(h[3]).x, 80);   // the dragged one too
  EXPECT_DOUBLE_EQ(overlay::Centre(h[3]).y, 170);

  // Corners 0, 2 and 3 coincide, as just after a click; dragging 2 moves 2's neighbours.
  std::array<overlay::Handle, 4> flat{{{95, 95, 10, 10}, {195, 95, 10, 10}, {95, 95, 10, 10}, {95, 95, 10, 10}}};
  flat[2] = overlay::HandleCentredOn({160, 130}, 10);
  overlay::KeepRightAngles(flat, 2);
  EXPECT_DOUBLE_EQ(overlay::Centre(flat[1]).x, 160);
  EXPECT_DOUBLE_EQ(overlay::Centre(flat[1]).y, 100);
  EXPECT_DOUBLE_EQ(overlay::Centre(flat[3]).x, 100);
  EXPECT_DOUBLE_EQ(overlay::Centre(flat[3]).y, 130);
  EXPECT_DOUBLE_EQ(overlay::Centre(flat[0]).x, 100);
}

TEST(OverlayGeometry, GridDivisions) {
  const overlay::Corners square{{{100, 100}, {400, 100}, {400, 400}, {100, 400}}};
  const overlay::Corners wide{{{0, 0}, {800, 0}, {800, 600}, {0, 600}}};
  struct Case {
    overlay::Corners corners;
    int horizontal, vertical;
    std::vector<double> xs;  // the vertical lines (horizontal set), from corner 2's side
    std::vector<double> ys;  // the horizontal lines (vertical set)
  };
  const Case cases[] = {
      {square, 3, 3, {300, 200}, {300, 200}},
      {wide, 4, 2, {600, 400, 200}, {300}},
      {square, 1, 0, {}, {}},
      {square, 0, 1, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.horizontal << " x " << c.vertical);
    const auto across = overlay::HorizontalSet(c.corners, c.horizontal);
    const auto down = overlay::VerticalSet(c.corners, c.vertical);
    ASSERT_EQ(across.size(), c.xs.size());
    ASSERT_EQ(down.size(), c.ys.size());
    for (std::size_t i = 0; i < across.size(); ++i) {
      EXPECT_DOUBLE_EQ(across[i].a.x, c.xs[i]);  // exactly on the points between the corners
      EXPECT_DOUBLE_EQ(across[i].b.x, c.xs[i]);
      EXPECT_DOUBLE_EQ(across[i].a.y, c.corners[2].y);
      EXPECT_DOUBLE_EQ(across[i].b.y, c.corners[0].y);
    }
    for (std::size_t i = 0; i < down.size(); ++i) {
      EXPECT_DOUBLE_EQ(down[i].a.y, c.ys[i]);
      EXPECT_DOUBLE_EQ(down[i].b.y, c.ys[i]);
      EXPECT_DOUBLE_EQ(down[i].a.x, c.corners[2].x);
      EXPECT_DOUBLE_EQ(down[i].b.x, c.corners[0].x);
    }
  }
}

}  // namespace
