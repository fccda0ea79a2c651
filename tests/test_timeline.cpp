// The time line panel in a real window under the virtual display: mouse, wheel, key and
// control input delivered through the toolkit, the per-frame step queued from another thread,
// the record button against the main window's recording state, and its painting in both themes.

#include "video/ImagePanel.h"  // before anything that includes the system's GL header

#include "uibase/Images.h"
#include "mainwindow/MainFrame.h"
#include "mainwindow/TimeLine.h"
#include "tests/support/FrameVideo.h"
#include "tests/support/LiveProbe.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WindowProbe.h"
#include "video/CameraSource.h"
#include "video/DelayRings.h"
#include "widgets/OrvikSlider.h"
#include "widgets/OrvikSpinCtrl.h"
#include "widgets/OrvikStatic.h"

#include <gtest/gtest.h>
#include <opencv2/videoio.hpp>
#include <wx/scrolbar.h>
#include <wx/spinctrl.h>
#include <wx/weakref.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

void PrintTo(const wxColour& c, std::ostream* os) {
  *os << "(" << int(c.Red()) << "," << int(c.Green()) << "," << int(c.Blue()) << ")";
}

namespace {

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
  ADD_FAILURE() << "toolkit assertion " << cond << " in " << func << " (" << file << ":" << line << "): " << msg;
}

// 1024 pixels show the start span of 3600 frames, 225/64 frames a pixel: every pointer
// position names its frame exactly in single precision. Delays here are multiples of 225.
constexpr int kWidth = 1024;
constexpr int kHeight = 160;
constexpr int kOnStrip = 100;
int XOfDelay(int delay) { return kWidth - delay * 64 / 225; }

class TimeLinePanel : public ::testing::Test {
 protected:
  void SetUp() override {
    // A display of its own: the panel grabs the mouse, which tests side by side must not share.
    testenv::UsePrivateDisplay();
    testenv::StartToolkit();
    wxSetAssertHandler(FailOnAssert);
    frame = new MainFrame("t", MainFrame::Bare{});
    probe = WindowProbe(frame);
    // A recorder only for its count of buffered frames; it captures nothing.
    liveprobe::FillRings(frame, 1500);
    frame->SetClientSize(kWidth, kHeight);
    timeLine = new TimeLine(frame, -1, wxDefaultPosition, wxSize(kWidth, kHeight), frame);
    probe.SetTimeLinePanel(timeLine);
    frame->Show();
    timeLine->SetFps(30);
    timeLine->SendSizeEvent();
    testenv::PumpEvents(80);
    ASSERT_EQ(timeLine->GetClientSize().x, kWidth);
  }
  void TearDown() override {
    probe.SetTimeLinePanel(nullptr);
    probe.Close();
    testenv::PumpEvents(30);
  }

  // Mouse input as the toolkit delivers it to the panel.
  void Mouse(wxWindow* w, wxEventType type, int x, int y, bool ctrl = false, int wheel = 0, int wheelDelta = 120) {
    wxMouseEvent e(type);
    e.SetPosition(wxPoint(x, y));
    e.m_leftDown = type == wxEVT_LEFT_DOWN || (type == wxEVT_MOTION && leftHeld);
    e.m_rightDown = type == wxEVT_RIGHT_DOWN || (type == wxEVT_MOTION && rightHeld);
    e.m_controlDown = ctrl;
    e.m_wheelRotation = wheel;
    e.m_wheelDelta = wheelDelta;
    e.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
    e.SetEventObject(w);
    e.SetId(w->GetId());
    if (type == wxEVT_LEFT_DOWN) leftHeld = true;
    if (type == wxEVT_LEFT_UP) leftHeld = false;
    if (type == wxEVT_RIGHT_DOWN) rightHeld = true;
    if (type == wxEVT_RIGHT_UP) rightHeld = false;
    w->HandleWindowEvent(e);
    testenv::PumpEvents(10);
  }
  void Click(wxWindow* w, int x, int y) {
    Mouse(w, wxEVT_LEFT_DOWN, x, y);
    Mouse(w, wxEVT_LEFT_UP, x, y);
  }
  void RightDrag(int fromX, int toX) {
    Mouse(timeLine, wxEVT_RIGHT_DOWN, fromX, kOnStrip);
    Mouse(timeLine, wxEVT_MOTION, toX, kOnStrip);
    Mouse(timeLine, wxEVT_RIGHT_UP, toX, kOnStrip);
  }
  void Wheel(int rotation, bool ctrl = false, int delta = 120) {
    Mouse(timeLine, wxEVT_MOUSEWHEEL, kWidth / 2, kOnStrip, ctrl, rotation, delta);
  }
  // A slider move as the slider reports it.
  void MoveSlider(OrvikSlider* slider, int value) {
    wxCommandEvent e(wxEVT_SLIDER, wxID_ANY);
    e.SetInt(value);
    e.SetEventObject(slider);
    slider->HandleWindowEvent(e);
    testenv::PumpEvents(10);
  }
  void FramesCaptured(int n) {
    for (int i = 0; i < n; ++i) timeLine->OnNewFrame();
  }

  const TimeLineModel& model() const { return timeLine->Model(); }

  testenv::TempHome home;
  MainFrame* frame = nullptr;
  WindowProbe probe;
  TimeLine* timeLine = nullptr;
  bool leftHeld = false, rightHeld = false;
};

bool SameImage(const wxImage& a, const wxImage& b) {
  return a.IsOk() && b.IsOk() && a.GetSize() == b.GetSize() &&
         std::memcmp(a.GetData(), b.GetData(), std::size_t(a.GetWidth()) * a.GetHeight() * 3) == 0;
}

wxImage Shown(OrvikStaticBitmap* button) { return button->GetBitmap().ConvertToImage(); }

wxImage ButtonPicture(const char* name) {
  wxImage image = LoadAsset(name);
  image.Rescale(20, 20, wxIMAGE_QUALITY_HIGH);
  return image;
}

wxImage TintedPicture(const wxImage& image, const wxColour& colour) {
  wxImage copy = image.Copy();
  ReplaceWhite(copy, colour);
  return wxBitmap(copy).ConvertToImage();
}

// ---- the strip -----------------------------------------------------------------------------

TEST_F(TimeLinePanel, ClickOnTheStripSetsTheDelayShowsItInSecondsAndMovesTheSlider) {
  Mouse(timeLine, wxEVT_LEFT_DOWN, kWidth / 2, kOnStrip);
  EXPECT_EQ(model().DelayFrames(), 1800);
  EXPECT_DOUBLE_EQ(timeLine->delaySpin->GetValue(), 60.0);
  EXPECT_EQ(timeLine->delaySpin->text, "60.00");
  EXPECT_EQ(timeLine->delaySlider->maxValue, 3600);
  EXPECT_EQ(timeLine->delaySlider->value, 1800);
  EXPECT_TRUE(timeLine->HasCapture());
  EXPECT_TRUE(model().Dragging());
  EXPECT_EQ(probe.ActivePanel(), timeLine);

  // Dragging moves the playhead; the release ends it and frees the mouse.
  Mouse(timeLine, wxEVT_MOTION, XOfDelay(2700), kOnStrip);
  EXPECT_EQ(model().DelayFrames(), 2700);
  EXPECT_EQ(timeLine->delaySpin->text, "90.00");
  Mouse(timeLine, wxEVT_LEFT_UP, XOfDelay(2700), kOnStrip);
  EXPECT_FALSE(model().Dragging());
  EXPECT_FALSE(timeLine->HasCapture());
  Mouse(timeLine, wxEVT_MOTION, XOfDelay(300), kOnStrip);
  EXPECT_EQ(model().DelayFrames(), 2700);

  // The right edge is live; the slider's maximum follows to 0.
  Click(timeLine, kWidth, kOnStrip);
  EXPECT_EQ(model().DelayFrames(), 0);
  EXPECT_EQ(timeLine->delaySlider->maxValue, 0);
}

TEST_F(TimeLinePanel, ClickAboveTheStripOnlyMakesTheTimeLineActive) {
  Click(timeLine, XOfDelay(450), kOnStrip);
  probe.SetActivePanel(nullptr);
  Click(timeLine, XOfDelay(1800), 45);
  EXPECT_EQ(model().DelayFrames(), 450);
  EXPECT_EQ(timeLine->delaySpin->text, "15.00");
  EXPECT_EQ(probe.ActivePanel(), timeLine);
  EXPECT_FALSE(timeLine->HasCapture());
}

TEST_F(TimeLinePanel, DelaySliderAndFieldStayInStep) {
  // A drag on the slider itself: the slider posts its move, the field follows in seconds.
  const int x = timeLine->delaySlider->GetClientSize().x / 2;
  Mouse(timeLine->delaySlider, wxEVT_LEFT_DOWN, x, 5);
  Mouse(timeLine->delaySlider, wxEVT_LEFT_UP, x, 5);
  const int fromSlider = timeLine->delaySlider->value;
  EXPECT_GT(fromSlider, 2000);
  EXPECT_LT(fromSlider, 4000);
  EXPECT_EQ(model().DelayFrames(), fromSlider);
  EXPECT_NEAR(timeLine->delaySpin->GetValue(), fromSlider / 30.0, 1e-9);

  // Typed seconds: the slider follows without an event of its own, its maximum rising when needed.
  timeLine->delaySpin->SetValueAndNotify(12.5);
  testenv::PumpEvents(20);
  EXPECT_EQ(model().DelayFrames(), 375);
  EXPECT_EQ(timeLine->delaySlider->value, 375);
  timeLine->delaySpin->SetValueAndNotify(300);
  testenv::PumpEvents(20);
  EXPECT_EQ(model().DelayFrames(), 9000);
  EXPECT_EQ(timeLine->delaySlider->value, 9000);
  EXPECT_EQ(timeLine->delaySlider->maxValue, 9000);
  EXPECT_EQ(timeLine->delaySpin->text, "300.00");
}

TEST_F(TimeLinePanel, RightDragSelectsALoopThatTheReplayRepeats) {
  RightDrag(XOfDelay(225), XOfDelay(450));
  EXPECT_TRUE(model().LoopActive());
  EXPECT_EQ(model().LoopStart(), 225);
  EXPECT_EQ(model().LoopEnd(), 450);
  EXPECT_FALSE(timeLine->HasCapture());

  // Either direction gives the same edges.
  RightDrag(XOfDelay(450), XOfDelay(225));
  EXPECT_EQ(model().LoopStart(), 225);
  EXPECT_EQ(model().LoopEnd(), 450);
  EXPECT_EQ(model().DelayFrames(), 225);

  // Real time: the delay stands while the edges age; once the newer edge passes the playhead,
  // the replay jumps back to the older edge.
  FramesCaptured(1);
  EXPECT_EQ(model().DelayFrames(), 225);
  EXPECT_EQ(model().LoopStart(), 226);
  EXPECT_EQ(model().LoopEnd(), 451);
  EXPECT_EQ(timeLine->delaySpin->text, "7.50");
  FramesCaptured(1);
  EXPECT_EQ(model().DelayFrames(), 451);
  EXPECT_EQ(timeLine->delaySpin->text, "15.03");

  // A double click on the strip drops it.
  Mouse(timeLine, wxEVT_LEFT_DCLICK, XOfDelay(450), kOnStrip);
  EXPECT_FALSE(model().LoopActive());
}

TEST_F(TimeLinePanel, RightDragWithinOneFrameMakesNoLoop) {
  // A drag of one pixel is more than a frame, none at all is not.
  RightDrag(XOfDelay(900), XOfDelay(900));
  EXPECT_FALSE(model().LoopActive());
  RightDrag(XOfDelay(900), XOfDelay(900) + 1);
  EXPECT_TRUE(model().LoopActive());
}

TEST_F(TimeLinePanel, WheelZoomsCtrlWheelScrollsAndTouchpadStepsAddUp) {
  const std::size_t ticksAt3600 = timeLine->ticks.size();
  ASSERT_GT(ticksAt3600, 0u);
  Wheel(120);
  EXPECT_FLOAT_EQ(model().Span(), 1800);
  EXPECT_LT(timeLine->ticks.size(), ticksAt3600);  // rebuilt for the new zoom
  Wheel(120);
  Wheel(120);
  Wheel(120);
  EXPECT_FLOAT_EQ(model().Span(), 450);
  for (int i = 0; i < 6; ++i) Wheel(-120);
  EXPECT_FLOAT_EQ(model().Span(), 7200);
  for (int i = 0; i < 2; ++i) Wheel(120);
  EXPECT_FLOAT_EQ(model().Span(), 1800);
  Wheel(-120);
  ASSERT_FLOAT_EQ(model().Span(), 3600);

  // Ctrl scrolls by a fiftieth of the span, never past live.
  Wheel(-120, true);
  EXPECT_FLOAT_EQ(model().ViewOffset(), 72);
  Wheel(120, true);
  Wheel(120, true);
  EXPECT_FLOAT_EQ(model().ViewOffset(), 0);

  // A touchpad's thirds of a notch make one notch together.
  Wheel(40);
  Wheel(40);
  EXPECT_FLOAT_EQ(model().Span(), 3600);
  Wheel(40);
  EXPECT_FLOAT_EQ(model().Span(), 1800);

}

TEST_F(TimeLinePanel, DraggingTheScrollBarThumbMovesTheView) {
  liveprobe::FillRings(frame, 10000);
  timeLine->Refresh();
  timeLine->Update();
  testenv::PumpEvents(50);
  EXPECT_EQ(timeLine->scrollBar->GetRange(), 10000);
  EXPECT_EQ(timeLine->scrollBar->GetThumbSize(), 3600);
  EXPECT_EQ(timeLine->scrollBar->GetThumbPosition(), 6400);

  wxScrollEvent e(wxEVT_SCROLL_THUMBTRACK, timeLine->scrollBar->GetId(), 5000, wxHORIZONTAL);
  e.SetEventObject(timeLine->scrollBar);
  timeLine->scrollBar->HandleWindowEvent(e);
  testenv::PumpEvents(20);
  EXPECT_FLOAT_EQ(model().ViewOffset(), 1400);
  // The right edge now shows 1400 frames back.
  Click(timeLine, kWidth, kOnStrip);
  EXPECT_EQ(model().DelayFrames(), 1400);
}

// ---- speed ---------------------------------------------------------------------------------

TEST_F(TimeLinePanel, SpeedControlsSnapNearRealTimeAndSwitchThePicture) {
  const wxColour accent = probe.Palette()[2];
  const wxImage pause = TintedPicture(ButtonPicture("PauseButton.png"), accent);
  const wxImage play = TintedPicture(ButtonPicture("PlayButton.png"), accent);
  ASSERT_TRUE(SameImage(Shown(timeLine->playPauseButton), pause));

  struct Step {
    int slider;
    float speed;
    int sliderAfter;
    double fieldAfter;
  };
  for (const Step& s : {Step{50, 50, 50, 50}, Step{98, 50, 100, 50}, Step{96, 50, 100, 50}, Step{105, 105, 105, 105},
                        Step{104, 105, 100, 105}, Step{100, 100, 100, 100}, Step{95, 95, 95, 95}}) {
    timeLine->speedSlider->ChangeValue(s.slider);
    MoveSlider(timeLine->speedSlider, s.slider);
    EXPECT_FLOAT_EQ(model().Speed(), s.speed) << "slider " << s.slider;
    EXPECT_EQ(timeLine->speedSlider->value, s.sliderAfter) << "slider " << s.slider;
    EXPECT_DOUBLE_EQ(timeLine->speedSpin->GetValue(), s.fieldAfter) << "slider " << s.slider;
  }
  EXPECT_TRUE(SameImage(Shown(timeLine->playPauseButton), pause));

  MoveSlider(timeLine->speedSlider, 0);
  EXPECT_TRUE(SameImage(Shown(timeLine->playPauseButton), play));

  // The play/pause picture: 0 becomes 100 and anything else 0, the slider and field follow.
  Mouse(timeLine->playPauseButton, wxEVT_LEFT_DOWN, 5, 5);
  EXPECT_FLOAT_EQ(model().Speed(), 100);
  EXPECT_EQ(timeLine->speedSlider->value, 100);
  EXPECT_DOUBLE_EQ(timeLine->speedSpin->GetValue(), 100);
  EXPECT_TRUE(SameImage(Shown(timeLine->playPauseButton), pause));
  Mouse(timeLine->playPauseButton, wxEVT_LEFT_DOWN, 5, 5);
  EXPECT_FLOAT_EQ(model().Speed(), 0);
  EXPECT_EQ(timeLine->speedSlider->value, 0);
  EXPECT_TRUE(SameImage(Shown(timeLine->playPauseButton), play));

  // The field: the same cases.
  timeLine->speedSpin->SetValueAndNotify(200);
  testenv::PumpEvents(20);
  EXPECT_FLOAT_EQ(model().Speed(), 200);
  EXPECT_TRUE(SameImage(Shown(timeLine->playPauseButton), pause));
}

TEST_F(TimeLinePanel, PerFrameStepQueuedFromTheCaptureThread) {
  Click(timeLine, XOfDelay(225), kOnStrip);
  ASSERT_EQ(model().DelayFrames(), 225);
  // Standing still: every captured frame adds one frame of delay.
  MoveSlider(timeLine->speedSlider, 0);
  wxWeakRef<TimeLine> target(timeLine);
  std::thread capture([target] {
    for (int i = 0; i < 30; ++i)
      if (TimeLine* t = target.get()) t->CallAfter(&TimeLine::OnNewFrame);
  });
  capture.join();
  testenv::PumpEvents(50);
  EXPECT_EQ(model().DelayFrames(), 255);
  EXPECT_EQ(timeLine->delaySpin->text, "8.50");

  // Double speed catches up to live and stays there; the slider shows 100, the speed stays 200.
  timeLine->speedSpin->SetValueAndNotify(200);
  testenv::PumpEvents(20);
  FramesCaptured(254);
  EXPECT_EQ(model().DelayFrames(), 1);
  FramesCaptured(2);
  EXPECT_EQ(model().DelayFrames(), 0);
  EXPECT_EQ(timeLine->speedSlider->value, 100);
  EXPECT_FLOAT_EQ(model().Speed(), 200);
  EXPECT_EQ(timeLine->delaySpin->text, "0.00");
}

TEST_F(TimeLinePanel, LayoutTimerBuildsTheTicksOnceTheFrameRateIsKnown) {
  // A panel whose frame rate came after its last resize has no ticks until the timer.
  auto* late = new TimeLine(frame, -1, wxDefaultPosition, wxSize(kWidth, kHeight), frame);
  late->SetSize(kWidth, kHeight);
  testenv::PumpEvents(30);
  EXPECT_TRUE(late->ticks.empty());
  late->SetFps(30);
  testenv::PumpEvents(1300);
  // 120 s across plus 10: a tick every 5 seconds from 0 to 125, 42.67 pixels apart.
  ASSERT_EQ(late->ticks.size(), 26u);
  EXPECT_EQ(late->ticks[0].x, kWidth);
  EXPECT_EQ(late->ticks[1].x, 981);
  EXPECT_EQ(late->ticks[3].x, 896);
  EXPECT_EQ(late->ticks[0].height, 20);
  EXPECT_EQ(late->ticks[1].height, 15);
  late->Destroy();
}

// ---- recording -----------------------------------------------------------------------------

TEST_F(TimeLinePanel, RecordButtonShowsWhatTheMainWindowDoes) {
  const wxImage start = ButtonPicture("RecordButton.png");
  const wxImage stop = ButtonPicture("RecordButtonStop.png");
  ASSERT_FALSE(SameImage(start, stop));
  EXPECT_TRUE(SameImage(Shown(timeLine->recordButton), start));

  // A toggle that starts no recording (no writer here) leaves the button offering to record.
  Mouse(timeLine->recordButton, wxEVT_LEFT_DOWN, 5, 5);
  EXPECT_FALSE(probe.RecordingNow());
  EXPECT_FALSE(timeLine->isRecording);
  EXPECT_TRUE(SameImage(Shown(timeLine->recordButton), start));

  // A recording that the main window runs shows at the next refresh (the one-second tick).
  probe.ShowAsRecording(true);
  timeLine->Refresh();
  timeLine->Update();
  testenv::PumpEvents(50);
  EXPECT_TRUE(timeLine->isRecording);
  EXPECT_TRUE(SameImage(Shown(timeLine->recordButton), stop));

  probe.ShowAsRecording(false);
  timeLine->ToggleRecording();
  EXPECT_TRUE(SameImage(Shown(timeLine->recordButton), start));
}

TEST_F(TimeLinePanel, SpaceBarReachesToggleRecordingWhileTheTimeLineIsActive) {
  // The main window's key hook, as it forwards keys to the active panel.
  frame->Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    if (probe.ActivePanel() == timeLine) timeLine->OnKeyDown(e);
  });
  auto space = [this] {
    wxKeyEvent e(wxEVT_CHAR_HOOK);
    e.m_keyCode = WXK_SPACE;
    e.SetEventObject(timeLine);
    const bool handled = frame->HandleWindowEvent(e);
    testenv::PumpEvents(10);
    return std::make_pair(handled, e.GetSkipped());
  };
  // This bare main window has no open writer, so the toggle refuses to record: the button
  // must not show stop.
  probe.SetActivePanel(timeLine);
  auto [handled, skipped] = space();
  EXPECT_TRUE(skipped);  // the key travels on
  EXPECT_FALSE(probe.RecordingNow());
  EXPECT_FALSE(timeLine->isRecording);
  EXPECT_FALSE(SameImage(Shown(timeLine->recordButton), ButtonPicture("RecordButtonStop.png")));
  (void)handled;
}

// ---- painting ------------------------------------------------------------------------------

wxColour At(const wxImage& image, int x, int y) {
  return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

wxColour Opaque(const wxColour& c) { return wxColour(c.Red(), c.Green(), c.Blue()); }

struct ThemeCase {
  const char* name;
  const char* theme;  // as Preferences.ini holds it
  const ThemePalette* palette;
};

void PrintTo(const ThemeCase& c, std::ostream* os) { *os << c.theme; }

class TimeLinePaint : public TimeLinePanel, public ::testing::WithParamInterface<ThemeCase> {};

TEST_P(TimeLinePaint, StripShowsBufferedPartLoopAndPlayheadInThePalette) {
  // Re-themed the way the main window does it, with the panel registered as it registers it.
  frame->RegisterThemedWindow(timeLine);
  probe.WritePreference("Settings", "Theme", GetParam().theme);
  frame->ApplyTheme();
  ASSERT_EQ(probe.Palette()[6], (*GetParam().palette)[6]);
  // 1500 frames buffered: the buffered part starts at x 597. A loop over delays 450..675
  // (x 832..896) with the playhead at 450. Ticks every 42.67 pixels from x 1024 leftwards,
  // grid lines at 1024, 896, 768, 640 ...
  RightDrag(XOfDelay(675), XOfDelay(450));
  ASSERT_TRUE(model().LoopActive());
  const wxImage shot = testenv::RenderWindow(timeLine);
  ASSERT_EQ(shot.GetWidth(), kWidth);
  shot.SaveFile(std::string(ORVIK_TEST_OUTPUT_DIR) + "/timeline_" + GetParam().name + ".png", wxBITMAP_TYPE_PNG);

  const ThemePalette& p = probe.Palette();
  const int y0 = timeLine->FromDIP(55);
  // y0 + 20 lies between the two shadings in the top band, y0 + 60 below them; the points
  // are clear of ticks, labels and grid lines unless they test one.
  EXPECT_EQ(At(shot, 300, y0 + 20), Opaque(p[6]));   // not buffered
  EXPECT_EQ(At(shot, 1000, y0 + 20), Opaque(p[7]));  // buffered
  EXPECT_EQ(At(shot, 300, y0 + 60), Opaque(p[9]));
  EXPECT_EQ(At(shot, 1000, y0 + 60), Opaque(p[10]));
  EXPECT_EQ(At(shot, 860, y0 + 60), Opaque(p[11]));  // loop
  EXPECT_EQ(At(shot, 831, y0 + 60), Opaque(p[12]));  // its older edge
  EXPECT_EQ(At(shot, 895, y0 + 60), Opaque(p[12]));  // its newer edge
  EXPECT_EQ(At(shot, 640, y0 + 60), Opaque(p[13]));  // grid line at 45 seconds
  EXPECT_EQ(At(shot, 938, y0 + 17), Opaque(p[14]));  // long tick at 10 seconds
  EXPECT_EQ(At(shot, 896, y0 + 60), wxColour(200, 50, 50));  // playhead
  EXPECT_EQ(At(shot, 5, 5), Opaque(p[0]));
}

INSTANTIATE_TEST_SUITE_P(Themes, TimeLinePaint,
                         ::testing::Values(ThemeCase{"classic", "Classic", &ClassicPalette},
                                           ThemeCase{"light", "Light", &LightPalette}),
                         [](const auto& param) { return std::string(param.param.name); });

// ---- in the whole main window, with the test camera ------------------------------------------

class TimeLineInMainWindow : public ::testing::Test {
 protected:
  static constexpr int kVideoFrames = 1200;
  void SetUp() override {
    testenv::UsePrivateDisplay();
    const auto video = home.Root() / "numbered.avi";
    ASSERT_TRUE(framevideo::WriteVideo(video, kVideoFrames, {320, 240}, 30));
    ::setenv("ORVIKLEAP_TEST_CAMERA", video.c_str(), 1);
    testenv::StartToolkit();
    testenv::ServeOnAnyFreePort();
    frame = new MainFrame("OrvikLeap | Velmora Studios");
    probe = WindowProbe(frame);
    testenv::PumpEvents(300);
    ASSERT_NE(probe.TimeLinePanel(), nullptr);
    ASSERT_NE(probe.LiveView(), nullptr);
    ASSERT_NE(liveprobe::Rings(frame), nullptr);
    timeLine = probe.TimeLinePanel();
    ASSERT_FALSE(liveprobe::Rings(frame)->RingFile().empty());
  }
  void TearDown() override {
    if (frame) probe.Close();
    testenv::PumpEvents(100);
    ::unsetenv("ORVIKLEAP_TEST_CAMERA");
  }
  // The pointer x of a delay on the strip as it stands.
  int XOf(int delay) const { return int(timeLine->Model().XOf(delay, timeLine->GetClientSize().x)); }
  void Mouse(wxEventType type, int x, bool pump = true) {
    wxMouseEvent e(type);
    e.SetPosition(wxPoint(x, 100));
    e.SetEventObject(timeLine);
    timeLine->HandleWindowEvent(e);
    if (pump) testenv::PumpEvents(5);
  }

  testenv::TempHome home;
  MainFrame* frame = nullptr;
  WindowProbe probe;
  TimeLine* timeLine = nullptr;
};

TEST_F(TimeLineInMainWindow, FiveSecondsInTheDelayFieldShowTheFrame150Back) {
  // More than five seconds buffered.
  ASSERT_TRUE(testenv::WaitUntil([&] { return liveprobe::NewestStored(frame) > 160; }));
  timeLine->delaySpin->SetValueAndNotify(5.0);
  testenv::PumpEvents(50);
  EXPECT_EQ(liveprobe::Delay(frame), 150);
  EXPECT_EQ(timeLine->delaySlider->value, 150);
  // Freeze the capture, then let the ticks show what lies 150 frames back.
  liveprobe::Camera(frame)->StopCapture();
  const int newest = liveprobe::NewestStored(frame);
  testenv::WaitUntil([&] { return liveprobe::NumberShown(frame) == newest - 150; });
  EXPECT_EQ(liveprobe::NumberShown(frame), newest - 150);
}

TEST_F(TimeLineInMainWindow, LoopReplaysItsFramesInOrder) {
  // The memory ring full and more, as the time line counts: the loop it draws lies within what
  // the camera stored.
  ASSERT_TRUE(testenv::WaitUntil([this] { return liveprobe::FramesStepped(frame) >= DelayRings::memoryRingMax + 15; }));
  // A loop over delays of about 5 to 25 frames, drawn with the right button. No frame step
  // runs during the drag, so the loop is the one drawn between these delays.
  Mouse(wxEVT_RIGHT_DOWN, XOf(25), false);
  Mouse(wxEVT_MOTION, XOf(5), false);
  Mouse(wxEVT_RIGHT_UP, XOf(5));
  ASSERT_TRUE(timeLine->Model().LoopActive());
  liveprobe::ReplayFollower replay(frame, kVideoFrames);
  // The pictures of the loop's edges, as the time line counts them now.
  const int first = replay.NumberAt(liveprobe::FramesStepped(frame) - timeLine->Model().LoopEnd());
  const int last = replay.NumberAt(liveprobe::FramesStepped(frame) - timeLine->Model().LoopStart());
  ASSERT_GE(first, 0);
  ASSERT_GT(last - first, 10);

  // Until it has wrapped twice (each wrap puts the delay one loop further back, into the disk
  // ring): every picture one the time line named, in its order, however busy the machine.
  bool followed = true;
  testenv::WaitUntil([&] {
    followed = replay.Follow();
    return !followed || (replay.JumpsBack() >= 2 && replay.Shown().size() > 40);
  });
  EXPECT_TRUE(followed) << replay.Describe();
  EXPECT_GE(replay.JumpsBack(), 2) << replay.Describe();
  // The replay jumps back on the frame after the newer edge.
  for (const int n : replay.Shown()) {
    EXPECT_GE(n, first) << replay.Describe();
    EXPECT_LE(n, last + 1) << replay.Describe();
  }
}

TEST_F(TimeLineInMainWindow, FramesStoredBeforeTheTimeLineStepsThemLeaveThePictureWhereItIs) {
  ASSERT_TRUE(testenv::WaitUntil([this] { return liveprobe::Rings(frame)->FramesBuffered() >= DelayRings::memoryRingMax; }));
  // Paused, the picture stands still: the delay grows by one with every frame stepped.
  timeLine->speedSpin->SetValueAndNotify(0);
  liveprobe::Camera(frame)->StopCapture();
  ASSERT_TRUE(testenv::WaitUntil(
      [this] { return liveprobe::FramesStepped(frame) == liveprobe::Rings(frame)->FramesStored(); }));
  const int still = liveprobe::NumberShownOnceFetched(frame);
  ASSERT_GE(still, 0);
  const float delay = timeLine->Model().Delay();

  // Frames the camera stored and the busy window has not stepped yet: the view keeps to the
  // time line's picture, not to the newest frame less a delay that has not grown yet.
  const std::int64_t stored = liveprobe::Rings(frame)->FramesStored();
  const int newest = liveprobe::NewestStored(frame);
  for (int k = 1; k <= 5; ++k)
    liveprobe::Rings(frame)->StoreFrame(framevideo::MakeFrame((newest + k) % kVideoFrames, {320, 240}));
  EXPECT_EQ(liveprobe::NumberShownOnceFetched(frame), still);

  // Their steps come: the delay grows with them and the picture still stands.
  liveprobe::TellStored(frame);
  EXPECT_EQ(liveprobe::NumberShownOnceFetched(frame), still);
  EXPECT_EQ(liveprobe::FramesStepped(frame), stored + 5);
  EXPECT_EQ(timeLine->Model().Delay(), delay + 5);
}

TEST_F(TimeLineInMainWindow, RecordButtonStartsAndStopsARealRecording) {
  auto click = [this] {
    wxMouseEvent e(wxEVT_LEFT_DOWN);
    e.SetEventObject(timeLine->recordButton);
    timeLine->recordButton->HandleWindowEvent(e);
    testenv::PumpEvents(20);
  };
  ASSERT_TRUE(testenv::WaitUntil([this] { return liveprobe::NumberShown(frame) >= 0; }));
  click();
  EXPECT_TRUE(probe.RecordingNow());
  EXPECT_TRUE(timeLine->isRecording);
  // Forty new pictures shown while recording: the recording takes each of them.
  const int from = liveprobe::NumberShown(frame);
  ASSERT_TRUE(testenv::WaitUntil([&] { return liveprobe::NumberShown(frame) >= from + 40; }));
  click();
  EXPECT_FALSE(probe.RecordingNow());
  EXPECT_FALSE(timeLine->isRecording);
  const std::filesystem::path file = probe.DayFolder() / probe.LastFile();
  probe.FinishRecording();  // the thread finishes the file
  ASSERT_TRUE(std::filesystem::exists(file)) << file;
  cv::VideoCapture reader(file.string(), cv::CAP_FFMPEG);
  ASSERT_TRUE(reader.isOpened());
  EXPECT_GT(reader.get(cv::CAP_PROP_FRAME_COUNT), 30);
}

TEST_F(TimeLineInMainWindow, SpaceBarGoesToTheTimeLineOnlyWhileItIsActive) {
  // The main window's hook hands the key to the active panel, which lets it travel on.
  auto space = [this] {
    wxKeyEvent e(wxEVT_CHAR_HOOK);
    e.m_keyCode = WXK_SPACE;
    e.SetEventObject(frame);
    frame->HandleWindowEvent(e);
    return e.GetSkipped();
  };
  EXPECT_EQ(probe.ActivePanel(), timeLine);
  EXPECT_TRUE(space());
  probe.SetActivePanel(nullptr);
  EXPECT_FALSE(space());  // swallowed
  // A click on the time line makes it active again.
  Mouse(wxEVT_LEFT_DOWN, 5);
  Mouse(wxEVT_LEFT_UP, 5);
  EXPECT_EQ(probe.ActivePanel(), timeLine);
}

}  // namespace
