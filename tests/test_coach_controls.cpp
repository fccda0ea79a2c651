// The main window as a coach handles it in the first minutes, under a window manager, with the
// numbered test video as the camera: clicks, keys and the wheel go through the X server to
// whatever window is under the pointer or has the focus, and the window's restore and maximize
// requests go to the window manager as its title-bar buttons send them.

#include "video/ImagePanel.h"  // before anything that includes the system's GL header

#include "mainwindow/MainFrame.h"
#include "mainwindow/TimeLine.h"
#include "tests/support/FrameVideo.h"
#include "tests/support/LiveProbe.h"
#include "tests/support/XInput.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WindowProbe.h"
#include "video/CameraSource.h"
#include "video/DelayRings.h"
#include "widgets/OrvikSlider.h"
#include "widgets/OrvikSpinCtrl.h"
#include "widgets/OrvikStatic.h"

#include <gtest/gtest.h>
#include <wx/menu.h>
#include <opencv2/core.hpp>
#include <wx/scrolbar.h>
#include <wx/spinctrl.h>
#include <wx/timer.h>
#include <wx/window.h>

#include <X11/keysym.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kVideoFrames = 2400;  // 80 seconds: no test here sees the numbers start again
constexpr int kFps = 30;
const cv::Size kPicture{320, 240};
constexpr int kOnStrip = 100;  // a y on the time line's strip

// Frame numbers of the looping test video.
int Wrapped(int n) { return ((n % kVideoFrames) + kVideoFrames) % kVideoFrames; }

class CoachControls : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testenv::UsePrivateDisplayWithWindowManager());
    video = home.Root() / "numbered.avi";
    ASSERT_TRUE(framevideo::WriteVideo(video, kVideoFrames, kPicture, kFps));
    ::setenv("ORVIKLEAP_TEST_CAMERA", video.c_str(), 1);
    testenv::StartToolkit();
  }
  void TearDown() override {
    if (frame) {
      probe.FinishRecording();
      probe.Close();
      testenv::PumpEvents(100);
    }
    ::unsetenv("ORVIKLEAP_TEST_CAMERA");
  }

  // The program's main window, up and showing pictures.
  void Start() {
    testenv::ServeOnAnyFreePort();
    frame = new MainFrame("OrvikLeap | Velmora Studios");
    probe = WindowProbe(frame);
    ASSERT_TRUE(testenv::WaitUntil([this] { return liveprobe::NumberShown(frame) >= 0; }));
    timeLine = probe.TimeLinePanel();
    ASSERT_NE(timeLine, nullptr);
  }

  // A left click at a point of a window's client area, as the user makes it.
  void ClickAt(wxWindow* window, int x, int y) { xinput::Click(window, wxPoint(x, y)); }
  // A click on a number field's text, which gives it the keyboard focus.
  void ClickField(OrvikSpinCtrl* field) {
    ClickAt(field, 10, field->GetClientSize().y / 2);
    ASSERT_TRUE(testenv::WaitUntil([field] { return wxWindow::FindFocus() == field; }))
        << "the field did not take the focus";
  }
  void Keys(const std::vector<unsigned long>& keys) {
    for (unsigned long k : keys) xinput::Key(k);
  }
  void Erase(int count) { Keys(std::vector<unsigned long>(std::size_t(count), XK_BackSpace)); }
  void Type(const std::string& text) {
    for (char c : text) Keys({static_cast<unsigned long>(static_cast<unsigned char>(c))});
  }

  int StripX(double delay) const { return int(timeLine->Model().XOf(delay, timeLine->GetClientSize().x)); }

  testenv::TempHome home;
  fs::path video;
  MainFrame* frame = nullptr;
  WindowProbe probe;
  TimeLine* timeLine = nullptr;
};

// ---- keys in the fields ----------------------------------------------------------------------

TEST_F(CoachControls, TypedDelayAndSpeedReachTheirFieldsAndTheSpaceBarStaysInAField) {
  Start();
  ASSERT_TRUE(testenv::WaitUntil([this] { return liveprobe::Rings(frame)->FramesBuffered() >= 170; }));

  ClickField(timeLine->delaySpin);
  Erase(8);
  Type("5");
  Keys({XK_Return});
  ASSERT_TRUE(testenv::WaitUntil([this] { return liveprobe::Delay(frame) == 150; })) << "delay " << liveprobe::Delay(frame);
  EXPECT_EQ(timeLine->delaySlider->value, 150);

  // The space bar in a field is the field's: no recording starts.
  Keys({XK_space});  // handled when it returns
  EXPECT_FALSE(probe.RecordingNow());

  ClickField(timeLine->speedSpin);
  // Only the field with the focus shows a caret.
  EXPECT_TRUE(timeLine->speedSpin->editing);
  EXPECT_FALSE(timeLine->delaySpin->editing);
  Erase(8);
  Type("50");
  Keys({XK_Return});
  EXPECT_TRUE(testenv::WaitUntil([this] { return timeLine->Model().Speed() == 50; }))
      << "speed " << timeLine->Model().Speed();
  Keys({XK_space});  // handled when it returns
  EXPECT_FALSE(probe.RecordingNow());

  // Back at real time, the picture shown lies 150 frames behind the newest.
  ClickField(timeLine->speedSpin);
  Erase(8);
  Type("100");
  Keys({XK_Return});
  ASSERT_TRUE(testenv::WaitUntil([this] { return timeLine->Model().Speed() == 100; }));
  ClickField(timeLine->delaySpin);
  Erase(8);
  Type("5");
  Keys({XK_Return});
  ASSERT_TRUE(testenv::WaitUntil([this] { return liveprobe::Delay(frame) == 150; }));
  liveprobe::Camera(frame)->StopCapture();
  const int newest = liveprobe::NewestStored(frame);
  EXPECT_TRUE(testenv::WaitUntil([&] { return liveprobe::NumberShown(frame) == Wrapped(newest - 150); }))
      << "shown " << liveprobe::NumberShown(frame) << ", newest " << newest;
}

// A delay typed and confirmed, then a click on the strip at one second: the click is the newer
// value and stays in force, whether the field was left with Return or with Tab.
TEST_F(CoachControls, AClickOnTheStripRightAfterATypedDelayIsTheDelayInForce) {
  Start();
  ASSERT_TRUE(testenv::WaitUntil([this] { return liveprobe::Rings(frame)->FramesBuffered() >= 100; }));
  // Zoomed in until every frame has a pixel of its own, so the click can name frame 30 exactly.
  xinput::MoveTo(timeLine, wxPoint(timeLine->GetClientSize().x / 2, kOnStrip));
  testenv::PumpEvents(60);
  for (int i = 0; i < 3; ++i) {
    xinput::Click(4);
    testenv::PumpEvents(30);
  }
  ASSERT_TRUE(testenv::WaitUntil([this] { return timeLine->Model().Span() == 450; }));
  const int width = timeLine->GetClientSize().x;
  int oneSecond = StripX(kFps);
  while (oneSecond > 0 && timeLine->Model().FrameAt(oneSecond, width) < kFps) --oneSecond;
  ASSERT_EQ(timeLine->Model().FrameAt(oneSecond, width), kFps);

  for (unsigned long confirm : {XK_Tab, XK_Return}) {
    SCOPED_TRACE(confirm == XK_Tab ? "Tab" : "Return");
    ClickField(timeLine->delaySpin);
    Erase(8);
    Type("3");
    Keys({confirm});
    ASSERT_TRUE(testenv::WaitUntil([this] { return liveprobe::Delay(frame) == 3 * kFps; })) << "delay " << liveprobe::Delay(frame);
    ClickAt(timeLine, oneSecond, kOnStrip);
    ASSERT_TRUE(testenv::WaitUntil([this] { return liveprobe::Delay(frame) == kFps; })) << "delay " << liveprobe::Delay(frame);
    EXPECT_EQ(liveprobe::Rings(frame)->Delay(), float(kFps));
    EXPECT_EQ(timeLine->delaySpin->text, "1.00");
  }
  // The picture shown lies 30 frames behind the newest, and the field still says so.
  liveprobe::Camera(frame)->StopCapture();
  const int newest = liveprobe::NewestStored(frame);
  EXPECT_TRUE(testenv::WaitUntil([&] { return liveprobe::NumberShown(frame) == Wrapped(newest - kFps); }))
      << "shown " << liveprobe::NumberShown(frame) << ", newest " << newest;
  EXPECT_EQ(liveprobe::Delay(frame), kFps);
  EXPECT_EQ(timeLine->delaySpin->text, "1.00");
}

// A Swedish coach types the decimal comma: it is the decimal sign in both fields. After Return
// on an emptied field the caret stands after the shown 0, so the next digits follow it.
TEST_F(CoachControls, DecimalCommaAndDigitsAfterAReformatLandWhereTheCoachExpects) {
  Start();
  ASSERT_TRUE(testenv::WaitUntil([this] { return liveprobe::Rings(frame)->FramesBuffered() >= 100; }));
  ClickField(timeLine->delaySpin);
  Erase(8);
  Keys({XK_2, XK_comma, XK_5, XK_Return});
  ASSERT_TRUE(testenv::WaitUntil([this] { return liveprobe::Delay(frame) == 75; })) << "delay " << liveprobe::Delay(frame);
  EXPECT_EQ(timeLine->delaySpin->text, "2.50");

  ClickField(timeLine->speedSpin);
  Erase(8);
  Keys({XK_Return});
  ASSERT_TRUE(testenv::WaitUntil([this] { return timeLine->Model().Speed() == 0; }));
  EXPECT_EQ(timeLine->speedSpin->text, "0");
  Type("50");
  Keys({XK_Return});
  EXPECT_TRUE(testenv::WaitUntil([this] { return timeLine->Model().Speed() == 50; }))
      << "speed " << timeLine->Model().Speed();
  EXPECT_EQ(timeLine->speedSpin->text, "50");
}

TEST_F(CoachControls, SpaceBarOnTheTimeLineStartsAndStopsARecording) {
  Start();
  ClickField(timeLine->delaySpin);
  // A click beside the controls, above the strip: the time line takes the keys, the delay stays.
  ClickAt(timeLine, 20, 20);
  ASSERT_TRUE(testenv::WaitUntil([this] { return wxWindow::FindFocus() == timeLine; }));
  EXPECT_EQ(liveprobe::Delay(frame), 0);
  Keys({XK_space});
  EXPECT_TRUE(testenv::WaitUntil([this] { return probe.RecordingNow(); }));
  Keys({XK_space});
  EXPECT_TRUE(testenv::WaitUntil([this] { return !probe.RecordingNow(); }));
}

// ---- arrows and the wheel --------------------------------------------------------------------

TEST_F(CoachControls, TwoQuickClicksOnAnArrowGiveTwoStepsAndTheWheelMovesTheDelaySlider) {
  Start();
  OrvikSpinCtrl* field = timeLine->delaySpin;
  const wxSize size = field->GetClientSize();
  xinput::MoveTo(field, wxPoint(size.x - 10, 4));  // the up arrow
  // What the field got, told when the steps are wrong.
  std::string seen;
  auto note = [&seen, field](const char* what) {
    return [&seen, field, what](wxEvent& event) {
      seen += std::string(what) + " " + std::to_string(field->GetValue()) + "; ";
      event.Skip();
    };
  };
  field->Bind(wxEVT_LEFT_DOWN, note("press"));
  field->Bind(wxEVT_LEFT_DCLICK, note("double"));
  field->Bind(wxEVT_LEFT_UP, note("release"));
  field->Bind(wxEVT_SPINCTRLDOUBLE, note("changed"));
  // Within the double-click time: the toolkit reports the second press as a double click. Each
  // click returns once the field has handled it.
  xinput::Click();
  xinput::Click();
  EXPECT_EQ(field->GetValue(), 10.0) << seen;

  OrvikSlider* slider = timeLine->delaySlider;
  const int before = slider->value;
  const float span = timeLine->Model().Span();
  xinput::MoveTo(slider, wxPoint(slider->GetClientSize().x / 2, slider->GetClientSize().y / 2));
  xinput::Click(5);  // one notch towards the user
  xinput::Click(4);
  xinput::Click(4);  // two away
  const int expected = std::min(before + kFps, slider->maxValue);
  EXPECT_TRUE(testenv::WaitUntil([&] { return slider->value == expected && liveprobe::Delay(frame) == expected; }))
      << "slider " << slider->value << ", delay " << liveprobe::Delay(frame);
  EXPECT_EQ(timeLine->Model().Span(), span) << "the strip zoomed";
}

// ---- the loop --------------------------------------------------------------------------------

TEST_F(CoachControls, RightDragLoopHoldsTheSpanDrawnWhileFramesArrive) {
  Start();
  // Loops over delays from 17 s to 9 s: the pictures come from the disk ring.
  constexpr int kFrom = 17 * kFps, kTo = 9 * kFps;
  ASSERT_TRUE(testenv::WaitUntil([this] { return liveprobe::Rings(frame)->FramesBuffered() >= kFrom + 30; }));

  const int width = timeLine->GetClientSize().x;
  const int fromX = StripX(kFrom), toX = StripX(kTo);
  // The time line's own count of frames when it handles the press and each move: the places the
  // pointer named, as positions of its frames.
  struct NewestAtInput : wxEventFilter {
    explicit NewestAtInput(TimeLine* watched) : line(watched) { wxEvtHandler::AddFilter(this); }
    ~NewestAtInput() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& event) override {
      if (event.GetEventObject() == line && event.GetEventType() == wxEVT_RIGHT_DOWN) atPress = line->Model().NewestPosition();
      if (event.GetEventObject() == line && event.GetEventType() == wxEVT_MOTION) atMove = line->Model().NewestPosition();
      return Event_Skip;
    }
    TimeLine* line;
    std::int64_t atPress = -1, atMove = -1;
  } newestAt(timeLine);
  xinput::MoveTo(timeLine, wxPoint(fromX, kOnStrip));
  xinput::Press(3);
  ASSERT_TRUE(testenv::WaitUntil([this] { return timeLine->Model().SelectingLoop(); }));
  // Across the strip in steps, with frames arriving all along; held still before the release.
  const auto framesArrive = [this](int count) {
    const int from = liveprobe::Rings(frame)->FramesBuffered();
    ASSERT_TRUE(testenv::WaitUntil([&] { return liveprobe::Rings(frame)->FramesBuffered() >= from + count; }));
  };
  for (int i = 1; i <= 10; ++i) {
    xinput::MoveTo(timeLine, wxPoint(fromX + (toX - fromX) * i / 10, kOnStrip));
    framesArrive(1);
  }
  const std::int64_t drawnDelay = timeLine->Model().FrameAt(toX, width);

  framesArrive(15);
  xinput::Release(3);
  ASSERT_TRUE(testenv::WaitUntil([this] { return !timeLine->Model().SelectingLoop(); }));
  ASSERT_TRUE(timeLine->Model().LoopActive());

  // The loop's edges name the frames under the pointer at the press and at the last move, however
  // many frames came since.
  const TimeLineModel& model = timeLine->Model();
  EXPECT_EQ(model.NewestPosition() - model.LoopEnd(), newestAt.atPress - model.FrameAt(fromX, width));
  EXPECT_EQ(model.NewestPosition() - model.LoopStart(), newestAt.atMove - drawnDelay);

  // The replay until it has wrapped back to its start: the pictures of the span, each one the
  // time line named, in its order, however busy the machine.
  liveprobe::ReplayFollower replay(frame, kVideoFrames);
  const int first = replay.NumberAt(liveprobe::FramesStepped(frame) - model.LoopEnd());
  const int last = replay.NumberAt(liveprobe::FramesStepped(frame) - model.LoopStart());
  ASSERT_GT(Wrapped(last - first), 200);
  bool followed = true;
  testenv::WaitUntil([&] {
    followed = replay.Follow();
    return !followed || (replay.JumpsBack() >= 1 && replay.Shown().size() > 100);
  }, 120000);
  EXPECT_TRUE(followed) << replay.Describe();
  EXPECT_GE(replay.JumpsBack(), 1) << replay.Describe();
  // Within the span drawn; the replay jumps back on the frame after its newer edge.
  for (const int n : replay.Shown()) EXPECT_LE(Wrapped(n - first), Wrapped(last + 1 - first)) << replay.Describe();
}

// ---- the window's size -----------------------------------------------------------------------

// Where the fit step puts the picture in a view of this client size.
wxRect FittedRect(wxSize view) {
  const float scale = std::min(float(view.x) / float(kPicture.width), float(view.y) / float(kPicture.height));
  const int w = int(kPicture.width * scale), h = int(kPicture.height * scale);
  return wxRect(view.x / 2 - w / 2, view.y / 2 - h / 2, w, h);
}

// The picture's rectangle on the screen, in the view's client pixels: every pixel of the test
// video is half red, the view's background black. Edges are read along the middle row and
// column, clear of the corner handles.
wxRect ShownPictureRect(ImagePanelGL* view) {
  const cv::Mat screen = testenv::GrabScreen();
  const wxPoint origin = view->ClientToScreen(wxPoint(0, 0));
  const wxSize size = view->GetClientSize();
  auto picture = [&](int x, int y) {
    const int sx = origin.x + x, sy = origin.y + y;
    return sx >= 0 && sy >= 0 && sx < screen.cols && sy < screen.rows && screen.at<cv::Vec3b>(sy, sx)[2] > 64;
  };
  int left = size.x, top = size.y, right = -1, bottom = -1;
  for (int x = 0; x < size.x; ++x)
    if (picture(x, size.y / 2)) {
      left = std::min(left, x);
      right = std::max(right, x);
    }
  for (int y = 0; y < size.y; ++y)
    if (picture(size.x / 2, y)) {
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  return right < 0 || bottom < 0 ? wxRect() : wxRect(wxPoint(left, top), wxPoint(right, bottom));
}

void ExpectFitted(const WindowProbe& probe, const char* when) {
  ImagePanelGL* view = probe.LiveView();
  const wxRect expected = FittedRect(view->GetClientSize());
  testenv::PumpEvents(400);  // a few frames painted at the new size
  const wxRect placed = view->video->rect;
  const wxRect shown = ShownPictureRect(view);
  for (const auto& [name, r] : {std::pair{"placed", placed}, std::pair{"shown", shown}}) {
    EXPECT_NEAR(r.x, expected.x, 2) << when << ", " << name;
    EXPECT_NEAR(r.y, expected.y, 2) << when << ", " << name;
    EXPECT_NEAR(r.width, expected.width, 3) << when << ", " << name;
    EXPECT_NEAR(r.height, expected.height, 3) << when << ", " << name;
  }
}

// Each control lies whole inside its row: none is cut by the window's edge or squeezed below
// what it needs.
void ExpectControlsWhole(const WindowProbe& probe, const char* when) {
  std::vector<wxWindow*> rows{probe.TopBar(), probe.TimeLinePanel()};
  for (wxWindow* row : rows) {
    const int width = row->GetClientSize().x;
    for (wxWindow* child : row->GetChildren()) {
      if (!child->IsShown() || child == static_cast<wxWindow*>(probe.TimeLinePanel()->scrollBar)) continue;
      const wxRect r = child->GetRect();
      EXPECT_GE(r.x, 0) << when;
      EXPECT_LE(r.GetRight(), width - 1) << when << ": a control is cut at " << r.x << "+" << r.width;
      EXPECT_GE(r.width, child->GetEffectiveMinSize().x) << when << ": a control is squeezed";
    }
  }
}

TEST_F(CoachControls, RestoreResizeAndMaximizeKeepTheWindowUsableAndThePictureFitted) {
  Start();
  ASSERT_TRUE(testenv::WaitUntil([this] { return xinput::IsMaximized(frame) && frame->IsMaximized(); }));
  // The small test picture starts at its natural size; a double click fits it to the view.
  ImagePanelGL* view = probe.LiveView();
  xinput::MoveTo(view, wxPoint(view->GetClientSize().x / 2, view->GetClientSize().y / 2));
  testenv::PumpEvents(60);
  xinput::Click();
  xinput::Click();
  ExpectFitted(probe, "maximized at start");

  xinput::SetMaximized(frame, false);
  ASSERT_TRUE(testenv::WaitUntil([this] { return !xinput::IsMaximized(frame) && !frame->IsMaximized(); }));
  testenv::PumpEvents(300);
  const wxSize minimum = frame->GetMinSize();
  EXPECT_GE(frame->GetSize().x, minimum.x);
  EXPECT_GE(frame->GetSize().y, minimum.y);
  EXPECT_GE(frame->GetClientSize().x, 1000) << "the window has no size to restore to";
  ExpectFitted(probe, "restored");

  xinput::MoveResize(frame, 40, 40, 1200, 800);
  // The X window is 1200 x 800; the menu bar's row is not part of the client area.
  ASSERT_TRUE(testenv::WaitUntil([this] {
        const wxSize client = frame->GetClientSize();
        const wxMenuBar* bar = frame->GetMenuBar();
        const int menu = bar ? bar->GetSize().y : 0;
        return client.x == 1200 && std::abs(client.y + menu - 800) <= 2;
      }))
      << frame->GetClientSize().x << "x" << frame->GetClientSize().y;
  ExpectFitted(probe, "1200 x 800");
  ExpectControlsWhole(probe, "1200 x 800");

  // Narrower than the window may be: it stops at its minimum, with every control whole.
  xinput::MoveResize(frame, 40, 40, 500, 400);
  testenv::PumpEvents(800);
  EXPECT_GE(frame->GetSize().x, minimum.x);
  EXPECT_GE(frame->GetSize().y, minimum.y);
  EXPECT_LT(frame->GetSize().x, 1200);
  ExpectControlsWhole(probe, "at the minimum");
  ExpectFitted(probe, "at the minimum");

  xinput::SetMaximized(frame, true);
  ASSERT_TRUE(testenv::WaitUntil([this] { return xinput::IsMaximized(frame) && frame->IsMaximized(); }));
  testenv::PumpEvents(300);
  EXPECT_GT(frame->GetSize().x, 1800);
  ExpectFitted(probe, "maximized again");
}

// ---- the capture figures ---------------------------------------------------------------------

struct StatsCase {
  const char* name;
  const char* source;     // ORVIKLEAP_TEST_CAMERA at start; "video" for the numbered video
  const char* reopenTo;   // re-opened with this source after a pause, as above; nullptr: not re-opened
  const char* rate;       // the capture figures shown afterwards; "~" for a camera's interval
  const char* interval;
};

class CaptureFigures : public CoachControls, public ::testing::WithParamInterface<StatsCase> {};

// One frame and then nothing, like a camera that stalls at once.
constexpr const char* kOneFrame = "videotestsrc num-buffers=1 ! video/x-raw,width=320,height=240 ! videoconvert ! appsink";

// The figures are written by the main window's figures timer: what it shows once the timer has
// run twice after the opening's frames came.
class FiguresTimer : public wxEventFilter {
 public:
  explicit FiguresTimer(MainFrame* frame) : probe(frame) { wxEvtHandler::AddFilter(this); }
  ~FiguresTimer() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() == wxEVT_TIMER && &static_cast<wxTimerEvent&>(event).GetTimer() == probe.FiguresTimer())
      ++runs;
    return Event_Skip;
  }
  void RunsTwiceMore() {
    const int from = runs;
    EXPECT_TRUE(testenv::WaitUntil([&] { return runs >= from + 2; }));
  }
  int runs = 0;

 private:
  WindowProbe probe;
};

TEST_P(CaptureFigures, ShowAnIntervalOnlyBetweenTwoFramesOfTheSameOpening) {
  const StatsCase& c = GetParam();
  const auto framesOf = [](const char* source) { return std::string(source) == "video" ? 2 : 1; };
  ::setenv("ORVIKLEAP_TEST_CAMERA", std::string(c.source) == "video" ? video.c_str() : c.source, 1);
  testenv::ServeOnAnyFreePort();
  frame = new MainFrame("OrvikLeap | Velmora Studios");
  probe = WindowProbe(frame);
  FiguresTimer timer(frame);
  ASSERT_TRUE(testenv::WaitUntil([&] { return liveprobe::Rings(frame)->FramesBuffered() >= framesOf(c.source); }));
  timer.RunsTwiceMore();
  if (c.reopenTo) {
    liveprobe::Camera(frame)->StopCapture();
    timer.RunsTwiceMore();
    ::setenv("ORVIKLEAP_TEST_CAMERA", std::string(c.reopenTo) == "video" ? video.c_str() : c.reopenTo, 1);
    frame->PrepareRecord();
    ASSERT_TRUE(testenv::WaitUntil([&] { return liveprobe::Rings(frame)->FramesBuffered() >= framesOf(c.reopenTo); }));
    timer.RunsTwiceMore();
  }
  const std::string rate = probe.CaptureFpsLabel()->GetLabel().ToStdString();
  const std::string interval = probe.CaptureMsLabel()->GetLabel().ToStdString();
  if (std::string(c.rate) == "~") {
    // One interval between two frames, and the rate it makes.
    const int ms = std::atoi(interval.c_str());
    EXPECT_EQ(interval, std::to_string(ms) + " ms");
    EXPECT_GE(ms, 1);
    EXPECT_EQ(rate, "Fps: " + std::to_string(1000 / std::max(ms, 1)));
  } else {
    EXPECT_EQ(rate, c.rate);
    EXPECT_EQ(interval, c.interval);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Openings, CaptureFigures,
    ::testing::Values(StatsCase{"Camera", "video", nullptr, "~", "~"},
                      StatsCase{"FirstFrameOnly", kOneFrame, nullptr, "Fps: NULL", "NULL ms"},
                      StatsCase{"ReopenedIntoOneFrame", "video", kOneFrame, "Fps: NULL", "NULL ms"},
                      StatsCase{"ReopenedCamera", kOneFrame, "video", "~", "~"}),
    [](const ::testing::TestParamInfo<StatsCase>& param) { return std::string(param.param.name); });

// ---- bad preferences -------------------------------------------------------------------------

struct PreferenceCase {
  const char* name;
  const char* key;
  const char* value;
  const char* holdsAfterwards;
};

class BadPreference : public CoachControls, public ::testing::WithParamInterface<PreferenceCase> {};

std::string ValueIn(const std::string& ini, const std::string& key) {
  const std::string prefix = "\n" + key + "=";
  const std::size_t at = ("\n" + ini).find(prefix);
  if (at == std::string::npos) return "(missing)";
  const std::size_t from = at + prefix.size() - 1;
  return ini.substr(from, ini.find('\n', from) - from);
}

TEST_P(BadPreference, CountsAsMissingAndTheLiveViewWorks) {
  const PreferenceCase& c = GetParam();
  fs::create_directories(home.PreferencesFile().parent_path());
  testenv::WriteFile(home.PreferencesFile(), std::string("[Settings]\n") + c.key + "=" + c.value + "\n");
  Start();
  EXPECT_EQ(ValueIn(testenv::ReadFile(home.PreferencesFile()), c.key), c.holdsAfterwards);
  EXPECT_EQ(liveprobe::Rate(frame), kFps);
  EXPECT_GE(liveprobe::Rings(frame)->Settings().allowedSpaceUsage, 100000000);
  EXPECT_GE(liveprobe::Rings(frame)->Settings().compressionQuality, 1);

  // Two seconds back: the picture comes from the disk ring, which stays within its quota.
  ASSERT_TRUE(testenv::WaitUntil([this] { return liveprobe::Rings(frame)->FramesBuffered() >= 3 * kFps; }));
  probe.TimeLinePanel()->SetDelay(2 * kFps);
  liveprobe::Camera(frame)->StopCapture();
  const int newest = liveprobe::NewestStored(frame);
  EXPECT_TRUE(testenv::WaitUntil([&] { return liveprobe::NumberShown(frame) == Wrapped(newest - 2 * kFps); }))
      << "shown " << liveprobe::NumberShown(frame);
  EXPECT_LE(std::int64_t(fs::file_size(liveprobe::Rings(frame)->RingFile())), liveprobe::Rings(frame)->Settings().allowedSpaceUsage);
}

INSTANTIATE_TEST_SUITE_P(
    Values, BadPreference,
    ::testing::Values(PreferenceCase{"NegativeSpace", "AllowedSpaceUsage", "-5", "1000000000"},
                      PreferenceCase{"TooLittleSpace", "AllowedSpaceUsage", "99999999", "1000000000"},
                      PreferenceCase{"EmptySpace", "AllowedSpaceUsage", "", "1000000000"},
                      PreferenceCase{"HugeSpace", "AllowedSpaceUsage", "99999999999999999999999", "1000000000"},
                      PreferenceCase{"NegativeQuality", "CompressionQuality", "-10", "85"},
                      PreferenceCase{"ZeroQuality", "CompressionQuality", "0", "85"},
                      PreferenceCase{"EmptyQuality", "CompressionQuality", "", "85"},
                      PreferenceCase{"HugeQuality", "CompressionQuality", "99999999999", "85"},
                      PreferenceCase{"ZeroFps", "fps", "0", "30.000000"},
                      PreferenceCase{"NegativeFps", "fps", "-30", "30.000000"},
                      PreferenceCase{"FastFps", "fps", "100000", "30.000000"},
                      PreferenceCase{"EmptyFps", "fps", "", "30.000000"},
                      PreferenceCase{"HugeFps", "fps", "99999999999", "30.000000"},
                      PreferenceCase{"FractionalFps", "fps", "29.97", "30.000000"}),
    [](const ::testing::TestParamInfo<PreferenceCase>& param) { return std::string(param.param.name); });

// ---- a full disk -----------------------------------------------------------------------------

// The folder for recordings on a small file system of its own, filled to the last byte before
// the program starts. Unmounted when the test ends, after the main window is gone.
class FullDisk : public CoachControls {
 protected:
  void SetUp() override {
    CoachControls::SetUp();
    fs::create_directories(folder);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m") != 0)
      GTEST_SKIP() << "a tmpfs cannot be mounted here: " << std::strerror(errno);
    mounted = true;
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::vector<char> block(65536, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    for (std::size_t n = 4096; n > 0; n /= 2)
      while (::write(fd, block.data(), n) > 0) {
      }
    ::close(fd);
    fs::create_directories(home.PreferencesFile().parent_path());
    testenv::WriteFile(home.PreferencesFile(), "[Settings]\nVideoPath=" + folder.string() + "\n");
  }
  ~FullDisk() override {
    if (mounted) ::umount2(folder.c_str(), MNT_DETACH);
  }

  fs::path folder = home.Root() / "gym disk";
  fs::path filler = folder / "other files";
  bool mounted = false;
};

TEST_F(FullDisk, TheWindowSaysSoAndLongDelaysWorkOnceThereIsRoom) {
  testenv::LogCapture log;
  Start();
  const fs::path ring = liveprobe::Rings(frame)->RingFile();
  ASSERT_EQ(ring.string().rfind(folder.string(), 0), 0u) << ring;
  ASSERT_TRUE(testenv::WaitUntil([&] { return log.Has(wxLOG_Error, "The delay buffer cannot be written in"); }))
      << log.All();
  EXPECT_TRUE(log.Has(ring.parent_path().string())) << log.All();
  EXPECT_EQ(liveprobe::Rings(frame)->Fault(), DelayRings::RingFault::NotWritten);
  // Once a second the window looks again: it does not say it again.
  const auto told = log.Count();
  ASSERT_TRUE(testenv::WaitUntil([&] { return liveprobe::Rings(frame)->FramesBuffered() >= 2 * kFps; }));
  EXPECT_EQ(log.Count(), told) << log.All();

  fs::remove(filler);
  ASSERT_TRUE(testenv::WaitUntil([&] { return liveprobe::Rings(frame)->Fault() == DelayRings::RingFault::None; }));
  const int firstInRing = liveprobe::NewestStored(frame);
  ClickField(timeLine->delaySpin);
  Erase(8);
  Type("3");
  Keys({XK_Return});
  ASSERT_TRUE(testenv::WaitUntil([this] { return liveprobe::Delay(frame) == 3 * kFps; })) << "delay " << liveprobe::Delay(frame);
  ASSERT_TRUE(testenv::WaitUntil(
      [&] { return Wrapped(liveprobe::NewestStored(frame) - firstInRing) > 3 * kFps + 10; }));
  liveprobe::Camera(frame)->StopCapture();
  const int newest = liveprobe::NewestStored(frame);
  EXPECT_TRUE(testenv::WaitUntil([&] { return liveprobe::NumberShown(frame) == Wrapped(newest - 3 * kFps); }))
      << "shown " << liveprobe::NumberShown(frame) << ", newest " << newest;
}

}  // namespace
