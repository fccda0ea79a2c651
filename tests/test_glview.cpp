// The OpenGL view on Mesa's software renderer under the virtual display: what reaches the screen
// is read back from the X server after a paint. The placement arithmetic is tested without one.

#include "video/ImagePanel.h"
#include "video/PixelHolders.h"

#include "tests/support/TestEnv.h"
#include "tests/support/TestOwner.h"
#include "video/PicturePlacement.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <wx/image.h>
#include <wx/utils.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

// ---- Placement arithmetic, no display ----

TEST(Placement, FitScaleFitsNaturalSizeAndTogglesBack) {
  struct Case {
    float scale;
    placement::Size picture, view;
    float expected;
  };
  const Case cases[] = {
      {1.0f, {640, 480}, {800, 600}, 1.25f},     // natural size is fitted
      {1.25f, {640, 480}, {800, 600}, 1.0f},     // fitted, fits at natural size: back to 1
      {1.005f, {640, 480}, {800, 600}, 1.25f},   // within 0.01 of 1 counts as natural
      {1.0f, {1920, 1080}, {960, 540}, 0.5f},
      {0.5f, {1920, 1080}, {960, 540}, 0.5f},    // too big at natural size: stays fitted
      {1.0f, {1920, 1080}, {800, 600}, 800.0f / 1920},  // width limits: letterbox
      {1.0f, {1080, 1920}, {800, 600}, 600.0f / 1920},  // height limits: pillarbox
      {1.0f, {0, 0}, {800, 600}, 1.0f},          // no picture: unchanged
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(placement::FitScale(c.scale, c.picture, c.view), c.expected)
        << c.scale << " " << c.picture.width << "x" << c.picture.height;
}

TEST(Placement, CentreZoomAndPan) {
  const placement::Box centred = placement::Centred({0, 0, 337.5, 600}, {800, 600});
  EXPECT_DOUBLE_EQ(centred.x, 400 - 168.75);
  EXPECT_DOUBLE_EQ(centred.y, 0);
  EXPECT_DOUBLE_EQ(placement::Centred({0, 0, 100, 100}, {801, 601}).x, 350);  // integer halves of the view

  // About the whole-pixel centre (10 + 50.5 -> 60).
  const placement::Box zoomed = placement::Zoomed({10, 20, 101, 50}, 2.0);
  EXPECT_DOUBLE_EQ(zoomed.width, 202);
  EXPECT_DOUBLE_EQ(zoomed.height, 100);
  EXPECT_DOUBLE_EQ(zoomed.x, 60 - 101);
  EXPECT_DOUBLE_EQ(zoomed.y, 45 - 50);

  const placement::Box panned = placement::Panned({10, 20, 30, 40}, -15, 7);
  EXPECT_DOUBLE_EQ(panned.x, -5);
  EXPECT_DOUBLE_EQ(panned.y, 27);
  EXPECT_DOUBLE_EQ(panned.width, 30);
}

TEST(Placement, ZoomLimitsLeaveThePictureAlone) {
  const placement::Box box{100, 100, 400, 300};
  for (double factor : {0.0, -1.0, 0.001, 1e9, std::nan("")}) {
    const placement::Box z = placement::Zoomed(box, factor);
    EXPECT_DOUBLE_EQ(z.width, 400) << factor;
    EXPECT_DOUBLE_EQ(z.x, 100) << factor;
  }
  EXPECT_DOUBLE_EQ(placement::Zoomed(box, 1.0 / 300).height, 1);  // one pixel is allowed
}

TEST(Placement, CornerDragFactor) {
  // Top-left handle dragged 10 left and 10 up on a 400 x 300 picture.
  EXPECT_NEAR(placement::CornerDragFactor(400, 300, -10, -10, -1, -1), (420.0 / 400 + 320.0 / 300) / 2, 1e-12);
  EXPECT_NEAR(placement::CornerDragFactor(400, 300, -10, -10, -1, -1), 1.0583, 1e-4);
  // Bottom-right dragged inwards shrinks.
  EXPECT_LT(placement::CornerDragFactor(400, 300, -10, -10, 1, 1), 1.0);
  // No size to divide by: no zoom.
  EXPECT_DOUBLE_EQ(placement::CornerDragFactor(0, 300, 5, 5, 1, 1), 1.0);
}

TEST(Placement, ResizeKeepsTheShareOfTheView) {
  // 640 x 480 at scale 1 in 800 x 600: 80 % of the view; the view doubles, so does the picture.
  EXPECT_DOUBLE_EQ(placement::ResizeFactor({80, 60, 640, 480}, {640, 480}, 1.0f, {800, 600}, {1600, 1200}), 2.0);
  // Narrower view: the width limits.
  EXPECT_DOUBLE_EQ(placement::ResizeFactor({80, 60, 640, 480}, {640, 480}, 1.0f, {800, 600}, {400, 600}), 0.5);
  EXPECT_DOUBLE_EQ(placement::ResizeFactor({0, 0, 0, 0}, {640, 480}, 0.0f, {800, 600}, {400, 600}), 1.0);
  EXPECT_DOUBLE_EQ(placement::ResizeFactor({80, 60, 640, 480}, {640, 480}, 1.0f, {0, 0}, {400, 600}), 1.0);
}

TEST(Placement, APictureThatFillsItsViewCountsAsFitted) {
  EXPECT_TRUE(placement::FillsView({0, 60, 800, 600}, {800, 720}));    // fills the width
  EXPECT_TRUE(placement::FillsView({100, 0, 592, 444}, {800, 450}));   // one pixel row short of the height
  EXPECT_FALSE(placement::FillsView({80, 60, 640, 480}, {800, 600}));  // natural size in a larger view
  EXPECT_FALSE(placement::FillsView({-400, -300, 1600, 1200}, {800, 600}));  // zoomed in
  EXPECT_FALSE(placement::FillsView({0, 0, 800, 600}, {0, 0}));
}

TEST(Placement, PixelsAndNdc) {
  const placement::Size view{800, 600};
  const placement::Ndc tl = placement::PixelToNdc(0, 0, view);
  EXPECT_FLOAT_EQ(tl.x, -1);
  EXPECT_FLOAT_EQ(tl.y, 1);
  const placement::Ndc c = placement::PixelToNdc(400, 300, view);
  EXPECT_FLOAT_EQ(c.x, 0);
  EXPECT_FLOAT_EQ(c.y, 0);
  int x = 0, y = 0;
  placement::NdcToPixel({-0.5f, -0.5f}, view, x, y);
  EXPECT_EQ(x, 200);
  EXPECT_EQ(y, 450);
}

// ---- The view on screen ----

struct Rgb {
  int r, g, b;
};

bool Near(Rgb a, Rgb b, int tolerance = 12) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::ostream& operator<<(std::ostream& out, Rgb c) { return out << "(" << c.r << "," << c.g << "," << c.b << ")"; }

const Rgb kBackground{20, 20, 20};
const Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};
const Rgb kRecordingRed{204, 25, 25};

cv::Mat Filled(int width, int height, Rgb c) { return cv::Mat(height, width, CV_8UC3, cv::Scalar(c.b, c.g, c.r)); }

// Quadrants: top-left red, top-right green, bottom-left blue, bottom-right white.
cv::Mat Quadrants(int width, int height) {
  cv::Mat m = Filled(width, height, kWhite);
  m(cv::Rect(0, 0, width / 2, height / 2)).setTo(cv::Scalar(0, 0, 255));
  m(cv::Rect(width / 2, 0, width - width / 2, height / 2)).setTo(cv::Scalar(0, 255, 0));
  m(cv::Rect(0, height / 2, width / 2, height - height / 2)).setTo(cv::Scalar(255, 0, 0));
  return m;
}

// The view's own window contents in the X server. Windows are redirected off screen, so the
// windows of tests running beside this one on the same display cannot cover them.
class Screen {
 public:
  static void KeepWindowContents() {
    Display* display = static_cast<Display*>(wxGetDisplay());
    XCompositeRedirectSubwindows(display, DefaultRootWindow(display), CompositeRedirectAutomatic);
  }

  explicit Screen(ImagePanelGL* view) {
    Display* display = static_cast<Display*>(wxGetDisplay());
    XSync(display, False);
    const wxSize size = view->GetClientSize();
    image_ = XGetImage(display, Window(view->GetXWindow()), 0, 0, unsigned(size.x), unsigned(size.y), AllPlanes,
                       ZPixmap);
  }
  ~Screen() {
    if (image_) XDestroyImage(image_);
  }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // The view's client area as 8-bit BGR.
  cv::Mat Picture() const {
    cv::Mat bgr(image_->height, image_->width, CV_8UC3);
    for (int y = 0; y < bgr.rows; ++y)
      for (int x = 0; x < bgr.cols; ++x) {
        const Rgb c = At(x, y);
        bgr.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(c.b), uchar(c.g), uchar(c.r));
      }
    return bgr;
  }

  Rgb At(int x, int y) const {
    const unsigned long p = XGetPixel(image_, x, y);
    return {int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)};
  }
  bool Ok() const { return image_ != nullptr; }

 private:
  XImage* image_ = nullptr;
};

class GlView : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::StartToolkit();
    wxInitAllImageHandlers();
    Screen::KeepWindowContents();
    frame = new testenv::TestOwner("view");
  }
  void TearDown() override {
    frame->Destroy();
    testenv::PumpEvents(20);
  }

  // A view filling the frame's client area; shown, and pumped until it has painted at the size
  // it has: a view big enough to show a picture has run its GL set-up by then.
  ImagePanelGL* MakeView(wxSize client = wxSize(800, 600), int requiredGlVersion = 33) {
    wxGLAttributes attributes;
    attributes.PlatformDefaults().RGBA().DoubleBuffer().Depth(24).EndList();
    auto* view = new ImagePanelGL(frame, frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, attributes);
    // The drawing panel is a second child of the frame: the view is sized as its one child would be.
    frame->Bind(wxEVT_SIZE, [f = frame, view](wxSizeEvent& event) {
      view->SetSize(f->GetClientSize());
      event.Skip();
    });
    view->requiredGlVersion = requiredGlVersion;
    testenv::PaintCounter painted(view);
    frame->SetClientSize(client);
    frame->Show();
    testenv::WaitUntil([&] { return painted.paints > 0 && painted.paintedSize == view->GetClientSize(); });
    return view;
  }

  // Hands a frame over and waits until it has been painted.
  static void Show(ImagePanelGL* view, const cv::Mat& picture) {
    view->SetImage(picture);
    ASSERT_TRUE(testenv::WaitUntil([&] {
      const cv::Mat shown = view->shownFrame.Latest().frame;
      return shown.size() == picture.size() && cv::norm(shown, picture, cv::NORM_INF) == 0;
    }));
    Repaint(view);
  }

  static void Repaint(ImagePanelGL* view) {
    view->Refresh();
    view->Update();
    testenv::PumpEvents(60);
  }

  testenv::TestOwner* frame = nullptr;
  testenv::TempHome home;
};

TEST_F(GlView, SetsUpA33CoreContextAndDropsFramesBeforeIt) {
  wxGLAttributes attributes;
  attributes.PlatformDefaults().RGBA().DoubleBuffer().Depth(24).EndList();
  auto* view = new ImagePanelGL(frame, frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, attributes);
  frame->Bind(wxEVT_SIZE, [f = frame, view](wxSizeEvent& event) {
    view->SetSize(f->GetClientSize());
    event.Skip();
  });
  view->SetImage(Filled(64, 48, kBlue));  // no context yet: dropped
  frame->SetClientSize(800, 600);
  frame->Show();
  ASSERT_TRUE(testenv::WaitUntil([&] { return view->IsGlReady() || view->HasGlFailed(); }));
  ASSERT_TRUE(view->IsGlReady()) << "no OpenGL 3.3 core context on this display";
  testenv::PumpEvents(100);
  EXPECT_EQ(view->video, nullptr);
  EXPECT_TRUE(view->shownFrame.Latest().frame.empty());
  Screen screen(view);
  ASSERT_TRUE(screen.Ok());
  EXPECT_TRUE(Near(screen.At(400, 300), kBackground)) << screen.At(400, 300);
}

TEST_F(GlView, ViewUnder40PixelsHighWaitsForItsFirstPaint) {
  ImagePanelGL* view = MakeView(wxSize(800, 39));
  EXPECT_FALSE(view->IsGlReady());
  EXPECT_FALSE(view->HasGlFailed());
  frame->SetClientSize(800, 40);
  EXPECT_TRUE(testenv::WaitUntil([&] { return view->IsGlReady(); }));
}

TEST_F(GlView, BlueFrameShowsBlueAtNaturalSizeCentred) {
  ImagePanelGL* view = MakeView();
  ASSERT_TRUE(view->IsGlReady());
  Show(view, Filled(640, 480, kBlue));
  ASSERT_NE(view->video, nullptr);
  EXPECT_EQ(view->selected, view->video);
  EXPECT_EQ(view->objects.size(), 1u);
  // Fitted when its buffers were made and again when its texture was: back at scale 1, centred.
  EXPECT_FLOAT_EQ(view->video->scale, 1.0f);
  EXPECT_EQ(view->video->rect, wxRect(80, 60, 640, 480));
  Screen screen(view);
  EXPECT_TRUE(Near(screen.At(400, 300), kBlue)) << screen.At(400, 300);
  EXPECT_TRUE(Near(screen.At(100, 100), kBlue)) << screen.At(100, 100);
  EXPECT_TRUE(Near(screen.At(40, 300), kBackground)) << screen.At(40, 300);
  EXPECT_TRUE(Near(screen.At(400, 30), kBackground)) << screen.At(400, 30);
}

TEST_F(GlView, MirrorFlagsFlipLaterFrames) {
  ImagePanelGL* view = MakeView();
  ASSERT_TRUE(view->IsGlReady());
  const cv::Mat picture = Quadrants(640, 480);
  Show(view, picture);
  // Picture at (80, 60); sample the middle of each quadrant.
  const wxPoint tl(240, 180), tr(560, 180), bl(240, 420), br(560, 420);
  struct Case {
    int toggle;  // 0: none
    Rgb tl, tr, bl, br;
  };
  const Case cases[] = {
      {0, kRed, kGreen, kBlue, kWhite},
      {wxHORIZONTAL, kGreen, kRed, kWhite, kBlue},  // horizontal on
      {wxVERTICAL, kWhite, kBlue, kGreen, kRed},    // both on: half a turn
      {wxHORIZONTAL, kBlue, kWhite, kRed, kGreen},  // vertical only
      {wxVERTICAL, kRed, kGreen, kBlue, kWhite},    // both off
  };
  for (const Case& c : cases) {
    if (c.toggle) view->MirrorImage(c.toggle);
    cv::Mat expected = picture.clone();
    if (view->video->mirrorHorizontal) cv::flip(expected, expected, 1);
    if (view->video->mirrorVertical) cv::flip(expected, expected, 0);
    view->SetImage(picture);
    ASSERT_TRUE(testenv::WaitUntil(
        [&] { return cv::norm(view->shownFrame.Latest().frame, expected, cv::NORM_INF) == 0; }));
    Repaint(view);
    Screen screen(view);
    EXPECT_TRUE(Near(screen.At(tl.x, tl.y), c.tl)) << c.toggle << " " << screen.At(tl.x, tl.y);
    EXPECT_TRUE(Near(screen.At(tr.x, tr.y), c.tr)) << c.toggle << " " << screen.At(tr.x, tr.y);
    EXPECT_TRUE(Near(screen.At(bl.x, bl.y), c.bl)) << c.toggle << " " << screen.At(bl.x, bl.y);
    EXPECT_TRUE(Near(screen.At(br.x, br.y), c.br)) << c.toggle << " " << screen.At(br.x, br.y);
  }
  view->MirrorImage(0);  // neither orientation: nothing
  EXPECT_FALSE(view->video->mirrorHorizontal || view->video->mirrorVertical);
}

// A frame handed over from another thread, as the live view's fetch and the playback hand
// theirs, is on the screen as it was (no channel swapped), mirrored as the flags said when it
// arrived; the shown frame holds the same BGR picture. The picture is blocks of 8 x 8 pixels in
// random colours, each read at its middle, where the texture's filtering cannot reach a
// neighbour.
TEST_F(GlView, AFrameFromAnotherThreadShowsItsExactColoursMirroredOrNot) {
  ImagePanelGL* view = MakeView();
  ASSERT_TRUE(view->IsGlReady());
  view->repaintAtInputPriority = true;
  constexpr int kBlock = 8;
  cv::Mat blocks(480 / kBlock, 640 / kBlock, CV_8UC3);
  cv::RNG(7).fill(blocks, cv::RNG::UNIFORM, 0, 256);
  cv::Mat picture;
  cv::resize(blocks, picture, cv::Size(640, 480), 0, 0, cv::INTER_NEAREST);
  Show(view, Filled(640, 480, kBlue));  // the picture object exists: the flags can be set
  view->selected = nullptr;  // no handles drawn over the corners
  for (int toggle : {0, int(wxHORIZONTAL), int(wxVERTICAL), int(wxHORIZONTAL), int(wxVERTICAL)}) {
    if (toggle) view->MirrorImage(toggle);
    cv::Mat expected = picture.clone();
    if (view->video->mirrorHorizontal) cv::flip(expected, expected, 1);
    if (view->video->mirrorVertical) cv::flip(expected, expected, 0);
    std::thread([&] { view->SetImage(picture); }).join();
    ASSERT_TRUE(testenv::WaitUntil(
        [&] { return cv::norm(view->shownFrame.Latest().frame, expected, cv::NORM_INF) == 0; }));
    Repaint(view);
    ASSERT_EQ(view->video->rect, wxRect(80, 60, 640, 480));
    Screen screen(view);
    int wrong = 0;
    for (int y = kBlock / 2; y < 480; y += kBlock)
      for (int x = kBlock / 2; x < 640; x += kBlock) {
        const Rgb p = screen.At(80 + x, 60 + y);
        if (cv::Vec3b(uchar(p.b), uchar(p.g), uchar(p.r)) != expected.at<cv::Vec3b>(y, x)) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << "toggle " << toggle;
  }
}

// A picture shown at its own size or smaller reaches the screen pixel for pixel: the frame
// itself, or the frame scaled linearly to the shown size, mirrored as asked, exactly inside its
// rectangle and not a pixel beside it. Noise, so any shifted row or column shows.
TEST_F(GlView, APictureAtOrBelowItsSizeIsOnTheScreenPixelForPixel) {
  ImagePanelGL* view = MakeView();
  ASSERT_TRUE(view->IsGlReady());
  const struct {
    const char* name;
    cv::Size frame;
    bool mirrored;
    wxRect shown;
  } rows[] = {
      {"natural size", {640, 480}, false, {80, 60, 640, 480}},
      {"fitted", {1000, 700}, false, {0, 20, 800, 560}},
      {"fitted, mirrored", {1000, 700}, true, {0, 20, 800, 560}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    cv::Mat noise(r.frame, CV_8UC3);
    cv::RNG(11).fill(noise, cv::RNG::UNIFORM, 0, 256);
    if (view->video && view->video->mirrorHorizontal != r.mirrored) view->MirrorImage(wxHORIZONTAL);
    cv::Mat expectedFrame = noise.clone();
    if (r.mirrored) cv::flip(expectedFrame, expectedFrame, 1);
    // Twice: the second is made knowing the size the first was fitted to.
    for (int i = 0; i < 2; ++i) {
      view->SetImage(noise);
      ASSERT_TRUE(testenv::WaitUntil([&] {
        const cv::Mat shown = view->shownFrame.Latest().frame;
        return shown.size() == noise.size() && cv::norm(shown, expectedFrame, cv::NORM_INF) == 0;
      }));
      Repaint(view);
    }
    view->selected = nullptr;  // no handle outlines over the corners
    Repaint(view);
    ASSERT_EQ(view->video->rect, r.shown);
    cv::Mat expected;
    if (r.frame == cv::Size(r.shown.width, r.shown.height)) {
      expected = noise.clone();
    } else {
      cv::resize(noise, expected, cv::Size(r.shown.width, r.shown.height), 0, 0, cv::INTER_LINEAR);
    }
    if (r.mirrored) cv::flip(expected, expected, 1);
    const cv::Mat screen = Screen(view).Picture();
    const cv::Rect inside(r.shown.x, r.shown.y, r.shown.width, r.shown.height);
    EXPECT_EQ(cv::norm(screen(inside), expected, cv::NORM_INF), 0);
    // The background just outside each edge that lies in the view.
    const cv::Vec3b background(kBackground.b, kBackground.g, kBackground.r);
    int wrong = 0;
    for (int x = inside.x; x < inside.x + inside.width; ++x)
      for (int y : {inside.y - 1, inside.y + inside.height})
        if (y >= 0 && y < screen.rows && screen.at<cv::Vec3b>(y, x) != background) ++wrong;
    for (int y = inside.y; y < inside.y + inside.height; ++y)
      for (int x : {inside.x - 1, inside.x + inside.width})
        if (x >= 0 && x < screen.cols && screen.at<cv::Vec3b>(y, x) != background) ++wrong;
    EXPECT_EQ(wrong, 0) << "pixels beside the picture";
    view->selected = view->video;
  }
}

TEST_F(GlView, RowsOfAnyLengthAreNotSheared) {
  ImagePanelGL* view = MakeView();
  ASSERT_TRUE(view->IsGlReady());
  // 642 x 3 bytes a row is not a multiple of 4: left half red, right half blue.
  cv::Mat picture = Filled(642, 480, kBlue);
  picture(cv::Rect(0, 0, 321, 480)).setTo(cv::Scalar(0, 0, 255));
  Show(view, picture);
  EXPECT_EQ(view->video->rect, wxRect(79, 60, 642, 480));
  Screen screen(view);
  for (int row : {65, 300, 535}) {
    EXPECT_TRUE(Near(screen.At(79 + 300, row), kRed)) << row << " " << screen.At(79 + 300, row);
    EXPECT_TRUE(Near(screen.At(79 + 342, row), kBlue)) << row << " " << screen.At(79 + 342, row);
  }
}

TEST_F(GlView, NewFrameSizeRecreatesTheTextureAndRefits) {
  ImagePanelGL* view = MakeView();
  ASSERT_TRUE(view->IsGlReady());
  Show(view, Filled(640, 480, kGreen));
  EXPECT_EQ(view->video->textureSize, cv::Size(640, 480));
  Show(view, Filled(640, 360, kBlue));
  EXPECT_EQ(view->video->textureSize, cv::Size(640, 360));
  // The new texture brings the fit step again: from natural size to fitted.
  EXPECT_EQ(view->video->rect, wxRect(0, 75, 800, 450));
  Screen screen(view);
  EXPECT_TRUE(Near(screen.At(400, 85), kBlue)) << screen.At(400, 85);
  EXPECT_TRUE(Near(screen.At(400, 60), kBackground)) << screen.At(400, 60);
  EXPECT_TRUE(Near(screen.At(400, 540), kBackground)) << screen.At(400, 540);
}

// A frame can come with its picture already scaled to the shown size: the view draws that and
// keeps the frame itself as its shown frame; a mirrored view mirrors it as it mirrors the frame.
// A picture of another size is passed over (the view scales the frame itself), and a zoom to the
// frame's own size makes the texture from the frame at that size.
// The picture is green where the frame has four colours, so the screen tells which one was drawn.
TEST_F(GlView, APictureScaledToTheShownSizeIsDrawnAndTheFrameStaysTheShownFrame) {
  ImagePanelGL* view = MakeView();
  ASSERT_TRUE(view->IsGlReady());
  const cv::Mat frame = Quadrants(1600, 1200);
  Show(view, frame);
  ASSERT_EQ(view->video->rect, wxRect(0, 0, 800, 600));
  ASSERT_EQ(view->ShownPictureSize(), cv::Size(800, 600));
  const struct {
    const char* name;
    cv::Size picture;
    bool mirrored;
    bool drawn;
  } rows[] = {
      {"shown size", {800, 600}, false, true},
      {"another size", {640, 480}, false, false},
      {"mirrored view", {800, 600}, true, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    if (r.mirrored) view->MirrorImage(wxHORIZONTAL);
    cv::Mat expected = frame.clone();
    if (r.mirrored) cv::flip(expected, expected, 1);
    view->SetImage(frame, Filled(r.picture.width, r.picture.height, kGreen));
    ASSERT_TRUE(testenv::WaitUntil([&] {
      const cv::Mat shown = view->shownFrame.Latest().frame;
      return shown.size() == frame.size() && cv::norm(shown, expected, cv::NORM_INF) == 0;
    }));
    Repaint(view);
    EXPECT_EQ(view->video->rect, wxRect(0, 0, 800, 600)) << "a texture of the shown size refits nothing";
    // The frame shown smaller than it is gets a texture of the shown size too, scaled by the view.
    EXPECT_EQ(view->video->textureSize, cv::Size(800, 600));
    Screen screen(view);
    EXPECT_TRUE(Near(screen.At(200, 150), r.drawn ? kGreen : (r.mirrored ? kGreen : kRed))) << screen.At(200, 150);
    EXPECT_TRUE(Near(screen.At(600, 450), r.drawn ? kGreen : (r.mirrored ? kBlue : kWhite))) << screen.At(600, 450);
    if (r.mirrored) view->MirrorImage(wxHORIZONTAL);
  }
  // Drawn from a scaled picture, then zoomed: the frame itself gives the texture again.
  view->SetImage(frame, Filled(800, 600, kGreen));
  ASSERT_TRUE(testenv::WaitUntil([&] { return view->video->textureSize == cv::Size(800, 600); }));
  view->ZoomImage(view->video, 2.0);
  Repaint(view);
  EXPECT_EQ(view->video->textureSize, cv::Size(1600, 1200));
  Screen screen(view);
  const wxRect& r = view->video->rect;
  EXPECT_TRUE(Near(screen.At(r.x + r.width / 4, r.y + r.height / 4 + 200), kRed))
      << screen.At(r.x + r.width / 4, r.y + r.height / 4 + 200) << " " << r.x << "," << r.y;
}

TEST_F(GlView, FittingKeepsTheAspectRatio) {
  ImagePanelGL* view = MakeView();
  ASSERT_TRUE(view->IsGlReady());
  // Wider than the view: letterbox.
  Show(view, Filled(1920, 1080, kGreen));
  EXPECT_EQ(view->video->rect, wxRect(0, 75, 800, 450));
  {
    Screen screen(view);
    EXPECT_TRUE(Near(screen.At(400, 50), kBackground)) << screen.At(400, 50);
    EXPECT_TRUE(Near(screen.At(400, 100), kGreen)) << screen.At(400, 100);
    EXPECT_TRUE(Near(screen.At(400, 550), kBackground)) << screen.At(400, 550);
  }
  // Taller than the view: pillarbox.
  Show(view, Filled(1080, 1920, kBlue));
  EXPECT_EQ(view->video->rect, wxRect(231, 0, 337, 600));
  {
    Screen screen(view);
    EXPECT_TRUE(Near(screen.At(200, 300), kBackground)) << screen.At(200, 300);
    EXPECT_TRUE(Near(screen.At(400, 300), kBlue)) << screen.At(400, 300);
    EXPECT_TRUE(Near(screen.At(600, 300), kBackground)) << screen.At(600, 300);
  }
  // A picture that fits at natural size: double clicks toggle between fitted and natural.
  Show(view, Filled(640, 480, kGreen));
  EXPECT_EQ(view->video->rect, wxRect(80, 60, 640, 480));
  wxMouseEvent click(wxEVT_LEFT_DCLICK);
  view->ProcessWindowEvent(click);
  EXPECT_EQ(view->video->rect, wxRect(0, 0, 800, 600));
  view->ProcessWindowEvent(click);
  EXPECT_EQ(view->video->rect, wxRect(80, 60, 640, 480));
}

TEST_F(GlView, RecordingBandsOnlyOnTheLiveViewWhileRecording) {
  ImagePanelGL* view = MakeView();
  ASSERT_TRUE(view->IsGlReady());
  Show(view, Filled(640, 480, kGreen));
  struct Case {
    bool live, recording, bands;
  };
  const Case cases[] = {{true, false, false}, {true, true, true}, {false, true, false}, {false, false, false}};
  for (const Case& c : cases) {
    frame->imagePanel = c.live ? view : nullptr;
    frame->isRecording = c.recording;
    Repaint(view);
    Screen screen(view);
    // The bands are 2 % of the picture's height (9.6 pixels) at its top and bottom edge.
    const Rgb top = screen.At(400, 60 + 4), bottom = screen.At(400, 60 + 480 - 5), middle = screen.At(400, 300);
    EXPECT_EQ(Near(top, kRecordingRed), c.bands) << c.live << c.recording << " " << top;
    EXPECT_EQ(Near(bottom, kRecordingRed), c.bands) << c.live << c.recording << " " << bottom;
    EXPECT_TRUE(Near(middle, kGreen)) << middle;
    if (!c.bands) {
      EXPECT_TRUE(Near(top, kGreen)) << top;
    }
  }
  frame->imagePanel = nullptr;
}

TEST_F(GlView, ShownFrameIsTheFramePaintedLast) {
  ImagePanelGL* view = MakeView();
  ASSERT_TRUE(view->IsGlReady());
  EXPECT_TRUE(view->shownFrame.Latest().frame.empty());
  Show(view, Filled(320, 240, kRed));
  Show(view, Filled(320, 240, kBlue));
  Repaint(view);
  const cv::Mat copy = view->shownFrame.Copy();
  ASSERT_EQ(copy.size(), cv::Size(320, 240));
  EXPECT_EQ(copy.type(), CV_8UC3);
  EXPECT_EQ(copy.at<cv::Vec3b>(10, 10), cv::Vec3b(255, 0, 0));
  // Pixels handed over with nothing else referring to them become the shown picture as they are.
  cv::Mat handed = Filled(320, 240, kGreen);
  const uchar* handedPixels = handed.data;
  view->SetImage(std::move(handed));
  Repaint(view);
  EXPECT_EQ(view->shownFrame.Latest().frame.data, handedPixels);
  // Such pixels not painted yet can be taken back for the next frame; shared ones stay.
  cv::Mat unshown = Filled(320, 240, kRed);
  const uchar* unshownPixels = unshown.data;
  view->SetImage(std::move(unshown));
  EXPECT_EQ(view->TakeBackUnshownFrame().data, unshownPixels);
  EXPECT_TRUE(view->TakeBackUnshownFrame().empty());
  const cv::Mat shared = Filled(320, 240, kRed);
  view->SetImage(shared);
  EXPECT_TRUE(view->TakeBackUnshownFrame().empty());
  Repaint(view);
  // Held elsewhere too (the memory ring's frames are): shown as it is, never copied.
  EXPECT_EQ(view->shownFrame.Latest().frame.data, shared.data);
  // A frame of the wrong pixel type is refused rather than read past its end.
  view->SetImage(cv::Mat(240, 320, CV_8UC1, cv::Scalar(7)));
  Repaint(view);
  EXPECT_EQ(view->shownFrame.Latest().frame.type(), CV_8UC3);
}

// A mirrored view paints copies of the frames it is handed; the copy goes into the pixels of
// the one before when nobody else holds those.
TEST_F(GlView, APictureTakenFromShownFrameNeverChangesAndAFreeOneIsReused) {
  ImagePanelGL* view = MakeView();
  ASSERT_TRUE(view->IsGlReady());
  const cv::Mat red = Filled(320, 240, kRed);
  Show(view, red);
  view->MirrorImage(wxHORIZONTAL);  // one colour: the same picture either way
  Show(view, red);
  cv::Mat held = view->shownFrame.Latest().frame;  // shared, as a reader takes it
  Show(view, Filled(320, 240, kBlue));
  EXPECT_EQ(cv::norm(held, red, cv::NORM_INF), 0) << "a held picture was written over";
  const unsigned char* bluePixels = nullptr;
  bluePixels = view->shownFrame.Latest().frame.data;
  EXPECT_NE(bluePixels, held.data);
  held.release();
  // Nobody but the view holds the blue picture now: the next one goes into its pixels.
  Show(view, red);
  const cv::Mat shown = view->shownFrame.Latest().frame;
  EXPECT_EQ(shown.data, bluePixels);
  EXPECT_EQ(cv::norm(shown, red, cv::NORM_INF), 0);
}

TEST_F(GlView, SetImageFromOtherThreadsWhilePainting) {
  ImagePanelGL* view = MakeView();
  ASSERT_TRUE(view->IsGlReady());
  std::atomic<bool> stop{false};
  std::atomic<int> handed{0};
  std::thread producer([&] {
    for (int i = 0; !stop; ++i, ++handed) {
      const bool wide = i % 7 < 3;
      view->SetImage(Filled(wide ? 642 : 320, wide ? 360 : 240, Rgb{i % 256, 64, 200}));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  // Like the snapshot (a clone) and the recorder (a shared copy, read after the lock) while
  // frames keep coming: a shared picture is one colour, never half written over.
  std::thread reader([&] {
    while (!stop) {
      cv::Mat shared = view->shownFrame.Latest().frame;
      const cv::Mat copy = shared.clone();
      if (!copy.empty()) {
        EXPECT_EQ(copy.type(), CV_8UC3);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const cv::Vec3b first = shared.at<cv::Vec3b>(0, 0);
        EXPECT_EQ(shared.at<cv::Vec3b>(shared.rows - 1, shared.cols - 1), first);
        EXPECT_EQ(cv::norm(shared, copy, cv::NORM_INF), 0) << "a shared picture changed";
      }
      pixels::LetGo(shared);
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  });
  // Many pictures of both sizes handed over and many of them painted.
  {
    testenv::PaintCounter counter(view);
    EXPECT_TRUE(testenv::WaitUntil([&] {
      view->Update();
      return handed >= 300 && counter.paints >= 30;
    }));
  }
  stop = true;
  producer.join();
  reader.join();
  Show(view, Filled(400, 300, kRed));
  Screen screen(view);
  EXPECT_TRUE(Near(screen.At(400, 300), kRed)) << screen.At(400, 300);
}

TEST_F(GlView, RepaintQueuedForADestroyedViewDoesNothing) {
  ImagePanelGL* view = MakeView();
  ASSERT_TRUE(view->IsGlReady());
  std::thread([&] { view->SetImage(Filled(320, 240, kRed)); }).join();  // asks for a repaint
  view->Destroy();
  testenv::PumpEvents(100);  // the view goes before the request is handled
  SUCCEED();
}

TEST_F(GlView, DeleteKeyKeepsThePicture) {
  ImagePanelGL* view = MakeView();
  ASSERT_TRUE(view->IsGlReady());
  Show(view, Filled(640, 480, kBlue));
  ASSERT_EQ(view->selected, view->video);
  wxKeyEvent del(wxEVT_KEY_DOWN);
  del.m_keyCode = WXK_DELETE;
  view->ProcessWindowEvent(del);
  ASSERT_NE(view->video, nullptr);
  EXPECT_EQ(view->objects.size(), 1u);
  Show(view, Filled(640, 480, kGreen));
  Screen screen(view);
  EXPECT_TRUE(Near(screen.At(400, 300), kGreen)) << screen.At(400, 300);
}

// The overlay pass runs only while there is an overlay; whether it runs or not, every pixel
// outside the overlays is the same.
TEST_F(GlView, OverlayPassChangesNoPixelOutsideItsObjects) {
  ImagePanelGL* view = MakeView();
  ASSERT_TRUE(view->IsGlReady());
  cv::Mat noise(700, 1000, CV_8UC3);  // scaled down to the view, so filtered pixels are compared too
  cv::RNG(7).fill(noise, cv::RNG::UNIFORM, 0, 256);
  Show(view, noise);
  view->selected = nullptr;  // no handle outlines: only the pass can change a pixel
  Repaint(view);
  const auto readBack = [&] { return Screen(view).Picture(); };
  const cv::Mat alone = readBack();

  view->CreateLine(wxPoint(100, 100));
  LineGL* line = static_cast<LineGL*>(view->objects.back());
  line->handles[1].Offset(200, 0);
  view->UpdateLineVertices(line);
  view->selected = nullptr;
  Repaint(view);
  const cv::Mat withLine = readBack();
  const cv::Rect lineArea(90, 90, 220, 20);  // the band
  EXPECT_GT(cv::norm(withLine(lineArea), alone(lineArea), cv::NORM_INF), 0) << "the line does not show";
  // The pass is confined to the objects' box: the band is whole up to its ends and edges.
  std::vector<int> columns;
  for (int x = lineArea.x; x < lineArea.x + lineArea.width; ++x)
    for (int y = lineArea.y; y < lineArea.y + lineArea.height; ++y)
      if (withLine.at<cv::Vec3b>(y, x) != alone.at<cv::Vec3b>(y, x)) {
        columns.push_back(x);
        break;
      }
  ASSERT_FALSE(columns.empty());
  EXPECT_LE(columns.front(), 102);
  EXPECT_GE(columns.back(), 298);
  EXPECT_EQ(columns.back() - columns.front() + 1, int(columns.size())) << "the band has gaps";
  cv::Mat outside = withLine.clone(), outsideAlone = alone.clone();
  outside(lineArea).setTo(0);
  outsideAlone(lineArea).setTo(0);
  EXPECT_EQ(cv::norm(outside, outsideAlone, cv::NORM_INF), 0);

  view->selected = line;
  view->DeleteSelected();
  view->selected = nullptr;
  Repaint(view);
  EXPECT_EQ(cv::norm(readBack(), alone, cv::NORM_INF), 0);
}

TEST_F(GlView, ResizeKeepsThePicturesShareOfTheView) {
  ImagePanelGL* view = MakeView();
  ASSERT_TRUE(view->IsGlReady());
  Show(view, Filled(640, 480, kBlue));
  frame->SetClientSize(400, 300);
  ASSERT_TRUE(testenv::WaitUntil([&] { return view->GetClientSize() == wxSize(400, 300); }));
  Repaint(view);
  EXPECT_EQ(view->video->rect, wxRect(40, 30, 320, 240));
  Screen screen(view);
  EXPECT_TRUE(Near(screen.At(200, 150), kBlue)) << screen.At(200, 150);
  EXPECT_TRUE(Near(screen.At(20, 150), kBackground)) << screen.At(20, 150);
}

TEST_F(GlView, FailedSetUpPaintsAPlainBackground) {
  ImagePanelGL* view = MakeView(wxSize(800, 600), 99);  // no GL 9.9 anywhere
  ASSERT_TRUE(view->HasGlFailed());
  EXPECT_FALSE(view->IsGlReady());
  EXPECT_EQ(view->context, nullptr);
  view->SetImage(Filled(640, 480, kBlue));
  frame->SetClientSize(700, 500);
  testenv::PumpEvents(100);
  Repaint(view);
  EXPECT_EQ(view->video, nullptr);
  Screen screen(view);
  for (wxPoint p : {wxPoint(5, 5), wxPoint(350, 250), wxPoint(690, 490)})
    EXPECT_TRUE(Near(screen.At(p.x, p.y), kBackground, 2)) << screen.At(p.x, p.y);
}

}  // namespace
