// The drawing tools: their geometry without a display, then lines, rectangles and grids drawn
// with the real pointer and keyboard (XTest) on views of a private X server with a window
// manager, read back from the screen.

#include "video/ImagePanel.h"  // before anything that includes the system's GL header

#include "mainwindow/MainFrame.h"
#include "mainwindow/TimeLine.h"
#include "tests/support/FrameVideo.h"
#include "tests/support/LiveProbe.h"
#include "tests/support/TestEnv.h"
#include "tests/support/XInput.h"
#include "tests/support/WindowProbe.h"
#include "video/OverlayGeometry.h"
#include "widgets/ColourPicker.h"
#include "widgets/OrvikButton.h"
#include "widgets/OrvikStatic.h"
#include "widgets/OrvikDragSpinCtrl.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <wx/panel.h>
#include <wx/sizer.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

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

// ---- With the real pointer on a private X server ----

struct Rgb {
  int r, g, b;
};

std::ostream& operator<<(std::ostream& out, Rgb c) { return out << "(" << c.r << "," << c.g << "," << c.b << ")"; }

const Rgb kPicture{40, 90, 40};
const Rgb kPanel{25, 25, 25};

bool Near(Rgb a, Rgb b, int tolerance = 30) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}
bool IsRed(Rgb c) { return Near(c, {255, 0, 0}, 60); }
bool IsBlue(Rgb c) { return Near(c, {0, 0, 255}, 60); }
bool IsWhite(Rgb c) { return Near(c, {255, 255, 255}, 40); }

// What the X server shows of a view, in the view's client pixels.
class Shot {
 public:
  explicit Shot(ImagePanelGL* view) {
    // A paint after the request, and its picture on the X server.
    testenv::PaintCounter counter(view);
    view->Refresh();
    view->Update();
    testenv::WaitUntil([&] { return counter.paints > 0; });
    XSync(static_cast<Display*>(wxGetDisplay()), False);
    const wxPoint at = view->GetScreenPosition();
    const wxSize size = view->GetClientSize();
    image_ = testenv::GrabScreen(cv::Rect(at.x, at.y, size.x, size.y));
  }
  Rgb At(int x, int y) const {
    if (x < 0 || y < 0 || x >= image_.cols || y >= image_.rows) return {-999, -999, -999};
    const cv::Vec3b p = image_.at<cv::Vec3b>(y, x);
    return {p[2], p[1], p[0]};
  }
  // Whether any pixel within `radius` of (x, y) passes the test.
  bool Any(int x, int y, const std::function<bool(Rgb)>& test, int radius = 1) const {
    for (int dy = -radius; dy <= radius; ++dy)
      for (int dx = -radius; dx <= radius; ++dx)
        if (test(At(x + dx, y + dy))) return true;
    return false;
  }
  const cv::Mat& Image() const { return image_; }

 private:
  cv::Mat image_;
};

class Drawing : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::UsePrivateDisplay();
    testenv::StartToolkit();
    wxInitAllImageHandlers();
    ASSERT_TRUE(testenv::StartWindowManager());
    frame = new MainFrame("drawing", MainFrame::Bare{});
    probe = WindowProbe(frame);
    frame->SetPosition(wxPoint(60, 40));
  }
  void TearDown() override {
    xinput::Release();
    probe.Close();
    testenv::PumpEvents(50);
  }

  // A view filling the frame's client area (or placed by the caller's sizer), showing a still
  // picture of its own size once its GL set-up has run.
  ImagePanelGL* MakeView(wxWindow* parent, wxSize client = wxSize(800, 600)) {
    wxGLAttributes attributes;
    attributes.PlatformDefaults().RGBA().DoubleBuffer().Depth(24).EndList();
    auto* view = new ImagePanelGL(frame, parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, attributes);
    return view;
  }
  void ShowStill(ImagePanelGL* view) {
    frame->Show();
    frame->Raise();
    EXPECT_TRUE(testenv::WaitUntil([&] { return view->IsGlReady() && view->toolPanel; }))
        << "shown on screen " << frame->IsShownOnScreen() << ", GL failed " << view->HasGlFailed() << "; "
        << testenv::WindowManagerReport();
    const wxSize size = view->GetClientSize();
    const cv::Mat still(size.y, size.x, CV_8UC3, cv::Scalar(kPicture.b, kPicture.g, kPicture.r));
    view->SetImage(still);
    EXPECT_TRUE(testenv::WaitUntil([&] { return !view->shownFrame.Latest().frame.empty(); }));
    testenv::PumpEvents(100);
  }
  ImagePanelGL* SingleView(wxSize client = wxSize(800, 600)) {
    frame->SetClientSize(client);
    ImagePanelGL* view = MakeView(frame);
    // The view's panel is a second child of the frame, so the view is sized as the frame's one
    // child would be.
    frame->Bind(wxEVT_SIZE, [this, view](wxSizeEvent& event) {
      view->SetSize(frame->GetClientSize());
      event.Skip();
    });
    ShowStill(view);
    EXPECT_EQ(view->GetClientSize(), client);
    return view;
  }

  // The real pointer, in client pixels of a window.
  static void PointAt(wxWindow* window, wxPoint at) { xinput::MoveTo(window, at); }
  static void Press() { xinput::Press(); }
  static void Release() { xinput::Release(); }
  static void Click(wxWindow* window, wxPoint at) { xinput::Click(window, at); }
  static void MoveHeld(wxWindow* window, wxPoint from, wxPoint to, int steps = 4) {
    for (int i = 1; i <= steps; ++i)
      PointAt(window, wxPoint(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps));
  }
  static void Drag(wxWindow* window, wxPoint from, wxPoint to) { xinput::Drag(window, from, to, 1, 4); }
  // A drag field changes by one a pixel dragged sideways.
  static void DragField(OrvikDragSpinCtrl* field, int by) {
    const wxPoint centre(field->GetClientSize().x / 2, field->GetClientSize().y / 2);
    xinput::Drag(field, centre, centre + wxPoint(by, 0), 1, 1);
  }
  // Opens the button's picker and clicks the swatch of that index.
  static void PickColour(ColourButton* button, int swatch) {
    Click(button, wxPoint(10, 10));
    ASSERT_TRUE(testenv::WaitUntil([&] { return button->picker && button->picker->IsShownOnScreen(); }));
    wxWindow* target = button->picker->GetChildren()[std::size_t(swatch)];
    ASSERT_TRUE(testenv::WaitUntil([&] { return target->IsShownOnScreen(); }));
    Click(target, wxPoint(10, 10));
    ASSERT_TRUE(testenv::WaitUntil([&] { return !button->picker->IsShown(); }));
  }
  static void PressKey(unsigned long keysym) { xinput::Key(keysym); }

  MainFrame* frame = nullptr;
  WindowProbe probe;
  testenv::TempHome home;
};

overlay::Point CentreOf(const wxRect& r) { return overlay::Centre({r.x, r.y, r.width, r.height}); }

// The middle of a colour button, in the view's client pixels.
wxPoint SwatchInView(ImagePanelGL* view, ColourButton* button) {
  return button->GetScreenPosition() - view->GetScreenPosition() + wxPoint(10, 10);
}

TEST_F(Drawing, LineIsDrawnUnderThePointerAndTakesItsPanelAtOnce) {
  ImagePanelGL* view = SingleView();
  probe.SetToolMode(1);
  Drag(view, {100, 100}, {160, 100});
  ASSERT_EQ(view->objects.size(), 2u);
  auto* line = static_cast<LineGL*>(view->objects.back());
  ASSERT_EQ(line->type, GraphicsObjectGL::kLine);
  EXPECT_EQ(view->selected, line);
  EXPECT_EQ(view->dragObject, nullptr);
  {
    Shot shot(view);
    for (int x = 104; x < 156; x += 5) {
      EXPECT_TRUE(IsRed(shot.At(x, 99))) << x << " " << shot.At(x, 99);
      EXPECT_TRUE(IsRed(shot.At(x, 100))) << x << " " << shot.At(x, 100);
      EXPECT_TRUE(Near(shot.At(x, 97), kPicture)) << x << " " << shot.At(x, 97);
      EXPECT_TRUE(Near(shot.At(x, 96), kPicture)) << x << " " << shot.At(x, 96);
      EXPECT_TRUE(Near(shot.At(x, 102), kPicture)) << x << " " << shot.At(x, 102);
    }
    // The band ends at its ends: the handles' outlines are white, the picture beyond them.
    for (int y : {99, 100}) {
      EXPECT_TRUE(IsRed(shot.At(100, y)) && IsRed(shot.At(159, y))) << shot.At(100, y) << shot.At(159, y);
      EXPECT_FALSE(IsRed(shot.At(97, y))) << shot.At(97, y);
      EXPECT_FALSE(IsRed(shot.At(162, y))) << shot.At(162, y);
    }
    EXPECT_TRUE(shot.Any(100, 96, IsWhite)) << "handle 0 outlined";
    EXPECT_TRUE(shot.Any(160, 96, IsWhite)) << "handle 1 outlined";
    // The line's panel at the view's top-left, showing its values.
    EXPECT_TRUE(Near(shot.At(3, 3), kPanel, 3)) << shot.At(3, 3);
    const wxPoint swatch = SwatchInView(view, view->lineColour);
    EXPECT_TRUE(IsRed(shot.At(swatch.x, swatch.y))) << shot.At(swatch.x, swatch.y);
  }
  EXPECT_TRUE(view->toolPanel->IsShown() && view->linePanel->IsShown());
  EXPECT_FALSE(view->squarePanel->IsShown() || view->gridPanel->IsShown());
  EXPECT_EQ(view->toolPanel->GetScreenPosition(), view->GetScreenPosition());
  EXPECT_EQ(view->lineThickness->GetValue(), 2);
  EXPECT_EQ(view->lineColour->GetColour(), wxColour(255, 0, 0));
  // The panel stays on the screen while the view repaints.
  for (int i = 0; i < 10; ++i) {
    Shot shot(view);
    EXPECT_TRUE(Near(shot.At(3, 3), kPanel, 3)) << i << " " << shot.At(3, 3);
  }

  // Thickness 10, dragged in the panel's field: the line widens about its centre line at once.
  DragField(view->lineThickness, 8);
  ASSERT_TRUE(testenv::WaitUntil([&] { return line->thickness == 10; })) << line->thickness;
  {
    Shot shot(view);
    for (int y = 95; y <= 104; ++y) EXPECT_TRUE(IsRed(shot.At(130, y))) << y << " " << shot.At(130, y);
    EXPECT_TRUE(Near(shot.At(130, 93), kPicture)) << shot.At(130, 93);
    EXPECT_TRUE(Near(shot.At(130, 106), kPicture)) << shot.At(130, 106);
  }

  // A colour picked in the real picker: blue.
  PickColour(view->lineColour, 57);
  ASSERT_TRUE(testenv::WaitUntil([&] { return line->colour.z == 1.0f && line->colour.x == 0.0f; }));
  EXPECT_TRUE(IsBlue(Shot(view).At(130, 100)));

  // A new line takes the panel's colour, but starts at 2 pixels again.
  Drag(view, {300, 300}, {400, 300});
  ASSERT_EQ(view->objects.size(), 3u);
  auto* second = static_cast<LineGL*>(view->objects.back());
  EXPECT_EQ(second->thickness, 2);
  EXPECT_EQ(view->lineThickness->GetValue(), 2);
  {
    Shot shot(view);
    EXPECT_TRUE(IsBlue(shot.At(350, 299)) && IsBlue(shot.At(350, 300))) << shot.At(350, 300);
    EXPECT_TRUE(Near(shot.At(350, 303), kPicture)) << shot.At(350, 303);
  }

  // The grab tool selects the first line by a handle; its panel shows its values again.
  probe.SetToolMode(0);
  Click(view, {100, 100});
  EXPECT_EQ(view->selected, line);
  EXPECT_EQ(view->lineThickness->GetValue(), 10);
  EXPECT_EQ(view->lineColour->GetColour(), wxColour(0, 0, 255));

  // Delete on the keyboard removes it from the view and from the screen.
  PressKey(XK_Delete);
  ASSERT_TRUE(testenv::WaitUntil([&] { return view->objects.size() == 2u; }));
  EXPECT_EQ(view->selected, nullptr);
  EXPECT_EQ(view->objects.back(), second);
  {
    Shot shot(view);
    EXPECT_TRUE(Near(shot.At(130, 100), kPicture)) << shot.At(130, 100);
    EXPECT_FALSE(view->toolPanel->IsShown());
    EXPECT_TRUE(Near(shot.At(3, 3), kPicture)) << shot.At(3, 3);
  }
}

TEST_F(Drawing, RectangleCornersMoveAloneOrRightAngledWithShift) {
  ImagePanelGL* view = SingleView();
  probe.SetToolMode(2);
  Drag(view, {100, 100}, {200, 150});
  ASSERT_EQ(view->objects.size(), 2u);
  auto* square = static_cast<SquareGL*>(view->objects.back());
  ASSERT_EQ(square->type, GraphicsObjectGL::kRectangle);
  const auto corner = [&](int i) { return CentreOf(square->handles[std::size_t(i)]); };
  {
    Shot shot(view);
    EXPECT_TRUE(shot.Any(150, 100, IsRed)) << "top edge";
    EXPECT_TRUE(shot.Any(150, 150, IsRed)) << "bottom edge";
    EXPECT_TRUE(shot.Any(100, 125, IsRed)) << "left edge";
    EXPECT_TRUE(shot.Any(200, 125, IsRed)) << "right edge";
    EXPECT_TRUE(Near(shot.At(150, 125), kPicture)) << "the picture inside " << shot.At(150, 125);
    EXPECT_TRUE(Near(shot.At(150, 104), kPicture)) << "a 2-pixel edge " << shot.At(150, 104);
  }
  EXPECT_TRUE(view->squarePanel->IsShown());
  EXPECT_EQ(view->squareThickness->GetValue(), 2);
  EXPECT_EQ(view->squareColour->GetColour(), wxColour(255, 0, 0));

  // With the grab tool a corner moves alone: the shape may become any quadrilateral.
  probe.SetToolMode(0);
  Drag(view, {200, 150}, {230, 190});
  EXPECT_EQ(view->selected, square);
  EXPECT_DOUBLE_EQ(corner(2).x, 230);
  EXPECT_DOUBLE_EQ(corner(2).y, 190);
  EXPECT_DOUBLE_EQ(corner(1).x, 200);
  EXPECT_DOUBLE_EQ(corner(3).y, 150);
  {
    Shot shot(view);
    EXPECT_TRUE(shot.Any(215, 145, IsRed, 2)) << "the edge 1-2 runs to the new corner";
    EXPECT_FALSE(shot.Any(200, 140, IsRed, 1)) << "the old right edge is gone";
  }

  // With Shift held on the keyboard its neighbours follow: right-angled again.
  xinput::KeyDown(XK_Shift_L);
  Drag(view, {230, 190}, {250, 170});
  xinput::KeyUp(XK_Shift_L);
  EXPECT_DOUBLE_EQ(corner(0).x, 100);
  EXPECT_DOUBLE_EQ(corner(0).y, 100);
  EXPECT_DOUBLE_EQ(corner(1).x, 250);
  EXPECT_DOUBLE_EQ(corner(1).y, 100);
  EXPECT_DOUBLE_EQ(corner(2).x, 250);
  EXPECT_DOUBLE_EQ(corner(2).y, 170);
  EXPECT_DOUBLE_EQ(corner(3).x, 100);
  EXPECT_DOUBLE_EQ(corner(3).y, 170);
  {
    Shot shot(view);
    EXPECT_TRUE(shot.Any(250, 135, IsRed)) << "right edge";
    EXPECT_TRUE(shot.Any(175, 170, IsRed)) << "bottom edge";
    EXPECT_TRUE(Near(shot.At(175, 135), kPicture)) << shot.At(175, 135);
  }

  // Thickness 10 in the rectangle's panel widens every edge at once.
  DragField(view->squareThickness, 8);
  ASSERT_TRUE(testenv::WaitUntil([&] { return square->thickness == 10; })) << square->thickness;
  {
    Shot shot(view);
    for (int x = 96; x <= 103; ++x) EXPECT_TRUE(IsRed(shot.At(x, 135))) << x << " " << shot.At(x, 135);
    EXPECT_TRUE(IsRed(shot.At(175, 166)) && IsRed(shot.At(175, 173))) << shot.At(175, 166);
    EXPECT_TRUE(Near(shot.At(108, 135), kPicture)) << shot.At(108, 135);
  }
  // And a colour from the picker.
  PickColour(view->squareColour, 57);
  ASSERT_TRUE(testenv::WaitUntil([&] { return square->colour.z == 1.0f; }));
  EXPECT_TRUE(IsBlue(Shot(view).At(100, 135)));
}

TEST_F(Drawing, GridDividesAsItsPanelSays) {
  ImagePanelGL* view = SingleView();
  probe.SetToolMode(3);
  Drag(view, {100, 100}, {400, 400});
  ASSERT_EQ(view->objects.size(), 2u);
  auto* grid = static_cast<GridGL*>(view->objects.back());
  ASSERT_EQ(grid->type, GraphicsObjectGL::kGrid);
  EXPECT_EQ(grid->horizontalLines.size(), 2u);
  EXPECT_EQ(grid->verticalLines.size(), 2u);
  {
    Shot shot(view);
    for (int at : {200, 300}) {
      // Centred on 200 and 300: two pixels wide, on either side of the point.
      EXPECT_TRUE(IsRed(shot.At(at - 1, 150)) && IsRed(shot.At(at, 150))) << at << shot.At(at - 1, 150);
      EXPECT_TRUE(IsRed(shot.At(150, at - 1)) && IsRed(shot.At(150, at))) << at << shot.At(150, at - 1);
      EXPECT_TRUE(Near(shot.At(at - 3, 150), kPicture) && Near(shot.At(at + 2, 150), kPicture)) << at;
      EXPECT_TRUE(Near(shot.At(150, at - 3), kPicture) && Near(shot.At(150, at + 2), kPicture)) << at;
    }
    EXPECT_TRUE(Near(shot.At(250, 250), kPicture)) << shot.At(250, 250);
    // (Corner 0 lies under the grid's panel.)
    for (wxPoint c : {wxPoint(400, 100), wxPoint(400, 400), wxPoint(100, 400)})
      EXPECT_TRUE(shot.Any(c.x - 5, c.y + 2, IsWhite)) << "corner handle at " << c.x << "," << c.y;
  }
  EXPECT_TRUE(view->gridPanel->IsShown());
  EXPECT_EQ(view->gridThickness->GetValue(), 2);
  EXPECT_EQ(view->gridHorizontal->GetValue(), 3);
  EXPECT_EQ(view->gridVertical->GetValue(), 3);

  DragField(view->gridThickness, 4);
  ASSERT_TRUE(testenv::WaitUntil([&] { return grid->thickness == 6; })) << grid->thickness;
  PickColour(view->gridColour, 57);
  ASSERT_TRUE(testenv::WaitUntil([&] { return grid->colour.z == 1.0f; }));
  {
    Shot shot(view);
    EXPECT_TRUE(IsBlue(shot.At(197, 150)) && IsBlue(shot.At(202, 150))) << shot.At(197, 150);
    EXPECT_TRUE(Near(shot.At(195, 150), kPicture)) << shot.At(195, 150);
  }

  // 4 and 2 divisions: three lines at quarters of the width, one at half the height.
  DragField(view->gridHorizontal, 1);
  DragField(view->gridVertical, -1);
  ASSERT_TRUE(testenv::WaitUntil([&] { return grid->horizontalDivisions == 4 && grid->verticalDivisions == 2; }));
  EXPECT_EQ(grid->horizontalLines.size(), 3u);
  EXPECT_EQ(grid->verticalLines.size(), 1u);
  {
    Shot shot(view);
    for (int x : {175, 250, 325}) EXPECT_TRUE(IsBlue(shot.At(x, 150))) << x << " " << shot.At(x, 150);
    EXPECT_TRUE(IsBlue(shot.At(150, 250))) << shot.At(150, 250);
    EXPECT_TRUE(Near(shot.At(200, 150), kPicture)) << shot.At(200, 150);
    EXPECT_TRUE(Near(shot.At(150, 200), kPicture)) << shot.At(150, 200);
  }

  // 1 and 1: only the outline.
  DragField(view->gridHorizontal, -3);
  DragField(view->gridVertical, -1);
  ASSERT_TRUE(testenv::WaitUntil([&] { return grid->horizontalDivisions == 1 && grid->verticalDivisions == 1; }));
  EXPECT_TRUE(grid->horizontalLines.empty() && grid->verticalLines.empty());
  {
    Shot shot(view);
    EXPECT_TRUE(Near(shot.At(250, 150), kPicture)) << shot.At(250, 150);
    EXPECT_TRUE(Near(shot.At(150, 250), kPicture)) << shot.At(150, 250);
    EXPECT_TRUE(IsBlue(shot.At(100, 250))) << shot.At(100, 250);
  }
}

// The red pixels of a shot below the settings panel's row, without the neighbourhoods of the
// given points (handles).
cv::Mat RedMask(const Shot& shot, std::initializer_list<wxPoint> without) {
  cv::Mat mask(shot.Image().size(), CV_8U, cv::Scalar(0));
  for (int y = 0; y < mask.rows; ++y)
    for (int x = 0; x < mask.cols; ++x)
      if (IsRed(shot.At(x, y))) mask.at<uchar>(y, x) = 255;
  for (wxPoint p : without) mask(cv::Rect(p.x - 8, p.y - 8, 16, 16) & cv::Rect(0, 0, mask.cols, mask.rows)) = 0;
  mask.rowRange(0, 60) = 0;
  return mask;
}

TEST_F(Drawing, OverlaysBelongToTheViewNotThePicture) {
  ImagePanelGL* view = SingleView();
  probe.SetToolMode(1);
  Drag(view, {200, 150}, {600, 450});
  ASSERT_EQ(view->objects.size(), 2u);
  auto* line = static_cast<LineGL*>(view->objects.back());
  const cv::Mat before = RedMask(Shot(view), {{200, 150}, {600, 450}});
  ASSERT_GT(cv::countNonZero(before), 400);

  // Panning with the grab tool, fitting with a double click, mirroring: the line stays.
  probe.SetToolMode(0);
  Drag(view, {700, 100}, {650, 60});
  EXPECT_EQ(view->selected, view->video);
  EXPECT_EQ(view->video->rect.GetTopLeft(), wxPoint(-50, -40));
  EXPECT_EQ(cv::countNonZero(RedMask(Shot(view), {{200, 150}, {600, 450}}) != before), 0) << "after panning";
  PointAt(view, {700, 500});
  xinput::Click();
  xinput::Click();
  EXPECT_EQ(cv::countNonZero(RedMask(Shot(view), {{200, 150}, {600, 450}}) != before), 0) << "after fitting";
  view->MirrorImage(wxHORIZONTAL);
  view->SetImage(cv::Mat(600, 800, CV_8UC3, cv::Scalar(kPicture.b, kPicture.g, kPicture.r)));
  testenv::PumpEvents(100);
  EXPECT_EQ(cv::countNonZero(RedMask(Shot(view), {{200, 150}, {600, 450}}) != before), 0) << "after mirroring";

  // A resize keeps the line's place relative to the view and re-attaches its handles.
  frame->SetClientSize(1200, 300);
  ASSERT_TRUE(testenv::WaitUntil([&] { return CentreOf(line->handles[0]).x == 300; }));
  EXPECT_DOUBLE_EQ(CentreOf(line->handles[0]).x, 300);
  EXPECT_DOUBLE_EQ(CentreOf(line->handles[0]).y, 75);
  EXPECT_DOUBLE_EQ(CentreOf(line->handles[1]).x, 900);
  EXPECT_DOUBLE_EQ(CentreOf(line->handles[1]).y, 225);
  EXPECT_TRUE(Shot(view).Any(600, 150, IsRed));
  // Its end is dragged from where it now is.
  Drag(view, {900, 225}, {900, 100});
  EXPECT_EQ(view->selected, line);
  EXPECT_DOUBLE_EQ(CentreOf(line->handles[1]).y, 100);
  {
    Shot shot(view);
    EXPECT_TRUE(shot.Any(840, 98, IsRed)) << "the line runs to the new end";
    EXPECT_FALSE(shot.Any(840, 205, IsRed, 2)) << "and no longer to the old one";
  }
}

// ---- Bad input ----

TEST_F(Drawing, ClickWithoutADragLeavesASelectedEmptyObjectThatKeepsItsHandles) {
  ImagePanelGL* view = SingleView();
  const struct {
    int tool;
    wxPoint at;
    std::size_t handles;
  } clicks[] = {{1, {200, 300}, 2}, {2, {400, 300}, 4}, {3, {600, 300}, 4}};
  for (const auto& c : clicks) {
    probe.SetToolMode(c.tool);
    Click(view, c.at);
    GraphicsObjectGL* object = view->objects.back();
    ASSERT_EQ(view->selected, object) << c.tool;
    EXPECT_EQ(view->dragObject, nullptr);
    ASSERT_EQ(object->handles.size(), c.handles);
    for (const wxRect& h : object->handles) {
      EXPECT_DOUBLE_EQ(CentreOf(h).x, c.at.x) << c.tool;
      EXPECT_DOUBLE_EQ(CentreOf(h).y, c.at.y) << c.tool;
    }
  }
  ASSERT_EQ(view->objects.size(), 4u);
  auto* line = static_cast<LineGL*>(view->objects[1]);
  for (float v : line->quad) EXPECT_TRUE(std::isfinite(v));
  EXPECT_FALSE(Shot(view).Any(200, 300, IsRed, 3)) << "nothing visible yet";

  // A resize re-attaches every handle to its (empty) object.
  frame->SetClientSize(1000, 600);
  // The view knows its new size before its size event has come.
  ASSERT_TRUE(testenv::WaitUntil([&] { return CentreOf(view->objects[3]->handles[0]).x == 750; }));
  for (std::size_t i = 1; i < 4; ++i)
    for (const wxRect& h : view->objects[i]->handles) {
      EXPECT_DOUBLE_EQ(CentreOf(h).x, clicks[i - 1].at.x * 1.25) << i;
      EXPECT_DOUBLE_EQ(CentreOf(h).y, 300) << i;
    }
  EXPECT_TRUE(Shot(view).Any(745, 302, IsWhite)) << "the selected grid's handles";

  // The line shows once its end is dragged.
  probe.SetToolMode(0);
  Drag(view, {250, 300}, {350, 350});
  EXPECT_EQ(view->selected, line);
  EXPECT_TRUE(Shot(view).Any(300, 325, IsRed));
}

TEST_F(Drawing, DragEndsWhereverTheButtonIsReleasedOrTheCaptureLost) {
  ImagePanelGL* view = SingleView();
  // Released outside the window: the drag ends there, the line is cut by the view's edge.
  probe.SetToolMode(1);
  PointAt(view, {600, 300});
  Press();
  EXPECT_TRUE(view->HasCapture());
  MoveHeld(view, {600, 300}, {790, 300});
  MoveHeld(view, {790, 300}, {950, 300});
  Release();
  ASSERT_EQ(view->objects.size(), 2u);
  auto* line = static_cast<LineGL*>(view->objects.back());
  EXPECT_EQ(view->selected, line);
  EXPECT_EQ(view->dragObject, nullptr);
  EXPECT_EQ(view->dragHandle, nullptr);
  EXPECT_FALSE(view->creating);
  EXPECT_FALSE(view->HasCapture());
  EXPECT_DOUBLE_EQ(CentreOf(line->handles[1]).x, 950);
  EXPECT_TRUE(Shot(view).Any(790, 300, IsRed));
  // Moves with the button up change nothing.
  const auto quad = line->quad;
  MoveHeld(view, {950, 300}, {400, 200});
  EXPECT_EQ(line->quad, quad);
  EXPECT_DOUBLE_EQ(CentreOf(line->handles[1]).x, 950);

  // The capture taken away mid-drag (hiding the view breaks the X grab): the last shape stays.
  probe.SetToolMode(2);
  PointAt(view, {100, 300});
  Press();
  MoveHeld(view, {100, 300}, {200, 400});
  view->Hide();
  testenv::PumpEvents(80);
  view->Show();
  testenv::PumpEvents(80);
  auto* square = static_cast<SquareGL*>(view->objects.back());
  ASSERT_EQ(square->type, GraphicsObjectGL::kRectangle);
  EXPECT_EQ(view->dragObject, nullptr);
  EXPECT_FALSE(view->creating);
  MoveHeld(view, {200, 400}, {260, 450});
  Release();
  EXPECT_DOUBLE_EQ(CentreOf(square->handles[2]).x, 200);
  EXPECT_DOUBLE_EQ(CentreOf(square->handles[2]).y, 400);
  // The next press starts afresh.
  Drag(view, {500, 300}, {550, 350});
  ASSERT_EQ(view->objects.size(), 4u);
  EXPECT_DOUBLE_EQ(CentreOf(view->objects.back()->handles[2]).x, 550);
}

// Moves come faster than the view repaints for them: the shape follows the latest, and the last
// one reaches the screen with no further input or paint asked for.
TEST_F(Drawing, AQuickDragEndsAtTheLastPointerPositionOnTheScreen) {
  ImagePanelGL* view = SingleView();
  probe.SetToolMode(2);
  PointAt(view, {100, 100});
  Press();
  for (int i = 1; i <= 30; ++i) PointAt(view, {100 + 7 * i, 100 + 4 * i});
  Release();
  ASSERT_EQ(view->objects.size(), 2u);
  auto* square = static_cast<SquareGL*>(view->objects.back());
  EXPECT_DOUBLE_EQ(CentreOf(square->handles[2]).x, 310);
  EXPECT_DOUBLE_EQ(CentreOf(square->handles[2]).y, 220);
  const auto onScreen = [&](wxPoint at) {
    XSync(static_cast<Display*>(wxGetDisplay()), False);
    const wxPoint corner = view->GetScreenPosition() + at;
    const cv::Mat seen = testenv::GrabScreen(cv::Rect(corner.x - 1, corner.y - 1, 3, 3));
    for (int y = 0; y < seen.rows; ++y)
      for (int x = 0; x < seen.cols; ++x) {
        const cv::Vec3b p = seen.at<cv::Vec3b>(y, x);
        if (IsRed({p[2], p[1], p[0]})) return true;
      }
    return false;
  };
  EXPECT_TRUE(testenv::WaitUntil([&] { return onScreen({310, 160}) && onScreen({205, 220}); }))
      << "the right and bottom edges at the last position";
  EXPECT_FALSE(onScreen({303, 160})) << "an edge of an earlier position";
}

TEST_F(Drawing, DeleteWithNothingThePictureOrADragSelected) {
  ImagePanelGL* view = SingleView();
  // The picture: it stays.
  Click(view, {400, 300});
  ASSERT_EQ(view->selected, view->video);
  PressKey(XK_Delete);
  EXPECT_EQ(view->objects.size(), 1u);
  EXPECT_NE(view->video, nullptr);
  // Nothing selected: nothing happens.
  probe.SetToolMode(1);
  Drag(view, {100, 300}, {200, 300});
  PressKey(XK_KP_Delete);  // the keypad's Delete acts as Delete
  ASSERT_EQ(view->objects.size(), 1u);
  ASSERT_EQ(view->selected, nullptr);
  PressKey(XK_Delete);
  EXPECT_EQ(view->objects.size(), 1u);
  // During the drag that creates a line: it goes, and the rest of the drag does nothing.
  PointAt(view, {100, 500});
  Press();
  MoveHeld(view, {100, 500}, {200, 500});
  PressKey(XK_Delete);
  EXPECT_EQ(view->objects.size(), 1u);
  EXPECT_EQ(view->dragObject, nullptr);
  EXPECT_EQ(view->dragHandle, nullptr);
  EXPECT_FALSE(view->HasCapture());
  MoveHeld(view, {200, 500}, {300, 500});
  Release();
  EXPECT_EQ(view->objects.size(), 1u);
  Shot shot(view);
  EXPECT_FALSE(shot.Any(150, 500, IsRed, 2));
  EXPECT_FALSE(shot.Any(150, 300, IsRed, 2));
}

TEST_F(Drawing, TwoViewsKeepTheirOwnDrawings) {
  frame->SetClientSize(1000, 400);
  ImagePanelGL* left = MakeView(frame);
  ImagePanelGL* right = MakeView(frame);
  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  sizer->Add(left, 1, wxEXPAND);
  sizer->Add(right, 1, wxEXPAND);
  frame->SetSizer(sizer);
  frame->Layout();
  ShowStill(left);
  ShowStill(right);
  ASSERT_EQ(right->GetClientSize(), wxSize(500, 400));

  probe.SetToolMode(2);
  Drag(right, {100, 100}, {300, 250});
  probe.SetToolMode(1);
  Drag(left, {100, 200}, {400, 200});
  probe.SetToolMode(3);
  Drag(left, {150, 250}, {450, 380});
  ASSERT_EQ(right->objects.size(), 2u);
  ASSERT_EQ(left->objects.size(), 3u);
  // Edits in the left view, each right after the right view has painted (its context current).
  auto* grid = static_cast<GridGL*>(left->objects.back());
  Shot rightBefore(right);
  DragField(left->gridHorizontal, 2);
  ASSERT_TRUE(testenv::WaitUntil([&] { return grid->horizontalLines.size() == 4u; }));
  Shot{right};  // the right view paints last
  // The drag field has the keyboard now: a click on the grid's corner hands it back to the view.
  probe.SetToolMode(0);
  Click(left, {150, 250});
  PressKey(XK_Delete);
  ASSERT_EQ(left->objects.size(), 2u);
  Shot{right};  // the right view paints last
  probe.SetToolMode(0);
  Click(left, {400, 200});
  PressKey(XK_Delete);
  ASSERT_EQ(left->objects.size(), 1u);

  Shot after(right);
  for (wxPoint p : {wxPoint(200, 100), wxPoint(300, 175), wxPoint(200, 250), wxPoint(100, 175)})
    EXPECT_TRUE(after.Any(p.x, p.y, IsRed)) << p.x << "," << p.y;
  EXPECT_EQ(cv::norm(rightBefore.Image(), after.Image(), cv::NORM_INF), 0);
  Shot leftShot(left);
  EXPECT_FALSE(leftShot.Any(250, 200, IsRed, 2));
  EXPECT_FALSE(leftShot.Any(300, 380, IsRed, 2));
}

// ---- In the real main window, over the test camera's moving picture ----

using testenv::PaintCounter;

class DrawingInTheMainWindow : public Drawing {
 protected:
  void SetUp() override {
    testenv::UsePrivateDisplay();
    ASSERT_TRUE(testenv::StartWindowManager());
    video = home.Root() / "numbered.avi";
    ASSERT_TRUE(framevideo::WriteVideo(video, 1200, {320, 240}, 30));
    ::setenv("ORVIKLEAP_TEST_CAMERA", video.c_str(), 1);
    testenv::StartToolkit();
    wxInitAllImageHandlers();
    testenv::ServeOnAnyFreePort();
    frame = new MainFrame("OrvikLeap | Velmora Studios");
    probe = WindowProbe(frame);
  }
  void TearDown() override {
    Drawing::TearDown();
    ::unsetenv("ORVIKLEAP_TEST_CAMERA");
  }

  std::filesystem::path video;
};

TEST_F(DrawingInTheMainWindow, LineOverTheLivePictureUntilDeleted) {
  ImagePanelGL* view = probe.LiveView();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(testenv::WaitUntil([&] { return liveprobe::NumberShown(frame) >= 0 && view->toolPanel; }));
  Click(probe.LineButton(),
        wxPoint(probe.LineButton()->GetClientSize().x / 2, probe.LineButton()->GetClientSize().y / 2));
  ASSERT_EQ(probe.ToolMode(), 1);

  // A line across the picture's number band, the width of the picture.
  const wxRect picture = view->video->rect;
  const int bandY = picture.y + int(std::max(16, 240 / 10) * view->video->scale / 2);
  const wxPoint from(picture.x + 20, bandY), to(picture.GetRight() - 20, bandY);
  const wxPoint middle((from.x + to.x) / 2, bandY);
  Drag(view, from, to);
  ASSERT_EQ(view->objects.size(), 2u);
  ASSERT_EQ(view->objects.back()->type, GraphicsObjectGL::kLine);

  // It stays over the moving picture, and its panel stays on the screen through 30 repaints.
  for (int i = 0, number = -1; i < 3; ++i) {
    ASSERT_TRUE(testenv::WaitUntil([&] { return liveprobe::NumberShown(frame) != number; }))
        << "the picture stayed at " << number;
    number = liveprobe::NumberShown(frame);
    const Shot shot(view);
    EXPECT_TRUE(shot.Any(middle.x, middle.y, IsRed)) << i << " " << shot.At(middle.x, middle.y);
  }
  {
    // Its labels and swatch, not only its background, in every look over a moving picture: each
    // look at the panel's screen area equals the first, which shows the labels' text colour.
    PaintCounter counter(view);
    const wxRect area(view->linePanel->GetScreenPosition(), view->linePanel->GetSize());
    const auto look = [&] {
      XSync(static_cast<Display*>(wxGetDisplay()), False);
      return testenv::GrabScreen(cv::Rect(area.x, area.y, area.width, area.height));
    };
    const cv::Mat first = look();
    ASSERT_FALSE(first.empty());
    int textPixels = 0;
    const wxColour text = frame->Palette()[4];
    for (int y = 0; y < first.rows; ++y)
      for (int x = 0; x < first.cols; ++x) {
        const cv::Vec3b p = first.at<cv::Vec3b>(y, x);
        if (Near({p[2], p[1], p[0]}, {text.Red(), text.Green(), text.Blue()}, 20)) ++textPixels;
      }
    EXPECT_GT(textPixels, 30) << "the labels are not on the screen";
    const wxPoint swatch = view->lineColour->GetScreenPosition() - area.GetTopLeft() + wxPoint(10, 10);
    const cv::Vec3b s = first.at<cv::Vec3b>(swatch.y, swatch.x);
    EXPECT_TRUE(IsRed({s[2], s[1], s[0]}));
    // Looked at from a thread of its own while the window paints, as an eye would: between a
    // buffer swap and the toolkit's next paint of the panel.
    std::atomic<int> looks{0}, covered{0};
    std::atomic<bool> stop{false};
    std::thread eye([&] {
      while (!stop) {
        const cv::Mat seen = testenv::GrabScreen(cv::Rect(area.x, area.y, area.width, area.height));
        if (seen.empty() || cv::norm(seen, first, cv::NORM_INF) > 8) ++covered;
        ++looks;
      }
    });
    const bool painted = testenv::WaitUntil([&] { return counter.paints >= 100 && looks >= 100; });
    stop = true;
    eye.join();
    EXPECT_TRUE(painted) << counter.paints << " paints";
    EXPECT_EQ(covered, 0) << "of " << looks << " looks";
  }

  // A snapshot while the line crosses the number band: the picture alone.
  ASSERT_NE(probe.TimeLinePanel(), nullptr);
  ASSERT_NE(probe.TimeLinePanel()->snapshotButton, nullptr);
  Click(probe.TimeLinePanel()->snapshotButton, wxPoint(5, 5));
  std::filesystem::path snapshot;
  ASSERT_TRUE(testenv::WaitUntil([&] {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(probe.DayFolder(), ec))
      if (entry.path().extension() == ".png") snapshot = entry.path();
    return !snapshot.empty();
  }));
  // Found by its name before it is whole: read once it decodes.
  cv::Mat saved;
  ASSERT_TRUE(testenv::WaitUntil([&] { return !(saved = cv::imread(snapshot.string())).empty(); }));
  EXPECT_GE(framevideo::ReadNumber(saved), 0);
  int red = 0;
  for (int y = 0; y < saved.rows; ++y)
    for (int x = 0; x < saved.cols; ++x) {
      const cv::Vec3b p = saved.at<cv::Vec3b>(y, x);
      if (IsRed({p[2], p[1], p[0]})) ++red;
    }
  EXPECT_EQ(red, 0);

  // The grab tool selects it by its end; Delete on the keyboard, through the window's key hook.
  Click(probe.GrabButton(),
        wxPoint(probe.GrabButton()->GetClientSize().x / 2, probe.GrabButton()->GetClientSize().y / 2));
  ASSERT_EQ(probe.ToolMode(), 0);
  Click(view, to);
  ASSERT_EQ(view->selected, view->objects.back());
  PressKey(XK_Delete);
  ASSERT_TRUE(testenv::WaitUntil([&] { return view->objects.size() == 1u; }));
  EXPECT_FALSE(Shot(view).Any(middle.x, middle.y, IsRed));
}

// The live frames keep coming, in order, while a drawing drag moves the pointer, and the shape
// ends where the pointer did.
TEST_F(DrawingInTheMainWindow, LiveFramesKeepComingInOrderDuringADrag) {
  ImagePanelGL* view = probe.LiveView();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(testenv::WaitUntil([&] { return liveprobe::NumberShown(frame) >= 0 && view->toolPanel; }));
  Click(probe.SquareButton(),
        wxPoint(probe.SquareButton()->GetClientSize().x / 2, probe.SquareButton()->GetClientSize().y / 2));
  ASSERT_EQ(probe.ToolMode(), 2);
  const wxRect picture = view->video->rect;
  const wxPoint from(picture.x + 10, picture.y + 40);
  PointAt(view, from);
  Press();
  std::vector<int> seen{liveprobe::NumberShown(frame)};
  wxPoint at = from;
  for (int round = 0; round < 5; ++round) {
    for (int i = 0; i < 10; ++i) {
      at += wxPoint(2, 1);
      PointAt(view, at);
      seen.push_back(liveprobe::NumberShown(frame));
    }
    // The button still held: a newer frame comes.
    const int before = seen.back();
    ASSERT_TRUE(testenv::WaitUntil([&] { return liveprobe::NumberShown(frame) > before; }))
        << "no frame after " << before << " during the drag";
    seen.push_back(liveprobe::NumberShown(frame));
  }
  Release();
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << "frames out of order";
  ASSERT_EQ(view->objects.back()->type, GraphicsObjectGL::kRectangle);
  EXPECT_DOUBLE_EQ(CentreOf(view->objects.back()->handles[2]).x, at.x);
  EXPECT_DOUBLE_EQ(CentreOf(view->objects.back()->handles[2]).y, at.y);
}

}  // namespace
