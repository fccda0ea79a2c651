// The time line's arithmetic without a window: clicks to delays, the per-frame step at each
// speed, loops, zoom, scrolling, the speed snap and the wheel.

#include "mainwindow/timelinemodel/TimeLineModel.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include <fstream>

namespace {

// A strip as wide as the start span: one pixel is one frame. The frame under a pointer is
// truncated in single precision, so a pointer in the middle of a frame's pixel names it surely.
constexpr double kWidth = 3600;
constexpr double kOnStrip = 100;

double XForFrame(std::int64_t frame) { return kWidth - double(frame) - 0.5; }

TimeLineModel At30Fps(float delay = 0) {
  TimeLineModel m(delay);
  m.SetFps(30);
  return m;
}

struct ClickCase {
  const char* name;
  double x;
  double y;
  std::int64_t expectDelay;
  const char* expectSeconds;
  int expectSliderMax;
  bool movesPlayhead;
};

class TimeLineClick : public ::testing::TestWithParam<ClickCase> {};

TEST_P(TimeLineClick, LeftPressSetsTheDelayUnderThePointer) {
  const ClickCase& c = GetParam();
  TimeLineModel m = At30Fps(123);
  const auto r = m.LeftDown(c.x, c.y, 900);  // a narrower panel: 4 frames a pixel
  EXPECT_EQ(r.delayChanged, c.movesPlayhead);
  EXPECT_EQ(r.delaySliderFollows, c.movesPlayhead);
  EXPECT_EQ(r.captureMouse, c.movesPlayhead);
  EXPECT_EQ(m.Dragging(), c.movesPlayhead);
  EXPECT_EQ(m.DelayFrames(), c.expectDelay);
  EXPECT_EQ(m.DelaySecondsText(), c.expectSeconds);
  EXPECT_EQ(m.DelaySliderMax(), c.expectSliderMax);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TimeLineClick,
    ::testing::Values(ClickCase{"right_edge_is_live", 900, kOnStrip, 0, "0.00", 0, true},
                      ClickCase{"middle_of_3600_frames_is_a_minute", 450, kOnStrip, 1800, "60.00", 3600, true},
                      ClickCase{"left_edge_is_the_whole_span", 0, kOnStrip, 3600, "120.00", 7200, true},
                      ClickCase{"captured_pointer_right_of_the_panel_stays_live", 1000, kOnStrip, 0, "0.00", 0, true},
                      ClickCase{"y_45_is_above_the_strip", 450, 45, 123, "4.10", 246, false},
                      ClickCase{"y_46_is_on_the_strip", 450, 46, 1800, "60.00", 3600, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TimeLineModel, ViewOffsetShiftsClicksAndPositionsAlike) {
  TimeLineModel m = At30Fps();
  m.ThumbDragged(1000, 5000, 3600);  // offset = 5000 - 1000 - 3600 = 400
  ASSERT_FLOAT_EQ(m.ViewOffset(), 400);
  EXPECT_EQ(m.FrameAt(kWidth, kWidth), 400);
  EXPECT_EQ(m.FrameAt(0, kWidth), 4000);
  for (std::int64_t d : {400, 1234, 4000}) EXPECT_NEAR(m.XOf(double(d), kWidth), kWidth - double(d) + 400, 1e-6);
  // The scroll bar put back from the offset: position N - offset - span.
  const auto s = m.Scroll(5000);
  EXPECT_EQ(s.position, 1000);
  EXPECT_EQ(s.thumb, 3600);
  EXPECT_EQ(s.range, 5000);
}

TEST(TimeLineModel, BufferedPartStartsWhereTheOldestFrameIs) {
  TimeLineModel m = At30Fps();
  EXPECT_EQ(m.BufferedLeft(kWidth, 1000), 2600);
  EXPECT_EQ(m.BufferedLeft(kWidth, 3600), 0);
  EXPECT_LT(m.BufferedLeft(kWidth, 5000), 0);  // whole strip buffered
}

TEST(TimeLineModel, NothingMovesBeforeTheFrameRateIsKnown) {
  TimeLineModel m(50);
  EXPECT_FALSE(m.LeftDown(450, kOnStrip, 900).delayChanged);
  EXPECT_EQ(m.DelayFrames(), 50);
  EXPECT_FALSE(m.BuildTicks(900).has_value());
  m.EnsureFps();
  EXPECT_FLOAT_EQ(m.Fps(), 30);
  EXPECT_TRUE(m.SetDelay(10));
}

TEST(TimeLineModel, TicksEveryFiveSecondsLabelledEveryTen) {
  TimeLineModel m = At30Fps();
  const auto ticks = m.BuildTicks(kWidth);  // 30 pixels a second
  ASSERT_TRUE(ticks.has_value());
  // 120 s shown + 10 more seconds: 0, 5, ..., 125.
  ASSERT_EQ(ticks->size(), 26u);
  EXPECT_EQ((*ticks)[0].x, 3600);
  EXPECT_EQ((*ticks)[0].height, 20);
  EXPECT_EQ((*ticks)[1].x, 3450);
  EXPECT_EQ((*ticks)[1].height, 15);
  EXPECT_EQ((*ticks)[2].x, 3300);
  EXPECT_DOUBLE_EQ(TimeLineModel::MinorTickSpacing(*ticks), 15);
  EXPECT_EQ(TimeLineModel::TickLabel(0), "0");
  EXPECT_EQ(TimeLineModel::TickLabel(1), "");
  EXPECT_EQ(TimeLineModel::TickLabel(2), "10");
  EXPECT_EQ(TimeLineModel::TickLabel(12), "60");
  EXPECT_TRUE(TimeLineModel::HasGridLine(0));
  EXPECT_FALSE(TimeLineModel::HasGridLine(2));
  EXPECT_TRUE(TimeLineModel::HasGridLine(3));  // every 15 seconds

  // Scrolled 300 frames (10 s) back: the same ticks 300 pixels further right, 10 s more of them.
  m.ThumbDragged(0, 3900, 3600);
  const auto shifted = m.BuildTicks(kWidth);
  ASSERT_EQ(shifted->size(), 28u);
  EXPECT_EQ((*shifted)[0].x, 3900);
  EXPECT_EQ((*shifted)[2].x, 3600);
}

struct StepCase {
  const char* name;
  int speed;
  float startDelay;
  int frames;
  float expectDelay;
  bool expectSliderTo100;  // on the last frame
};

class TimeLineStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(TimeLineStep, EachCapturedFrameAdvancesTheDelayBySpeed) {
  const StepCase& c = GetParam();
  TimeLineModel m = At30Fps(c.startDelay);
  m.SpeedSliderMoved(c.speed);
  ASSERT_FLOAT_EQ(m.Speed(), float(c.speed));
  TimeLineModel::Reaction last;
  for (int i = 0; i < c.frames; ++i) last = m.OnNewFrame();
  EXPECT_FLOAT_EQ(m.Delay(), c.expectDelay);
  EXPECT_EQ(last.speedSliderTo100, c.expectSliderTo100);
  EXPECT_FLOAT_EQ(m.Speed(), float(c.speed));  // the clamp never changes the speed
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TimeLineStep,
    ::testing::Values(StepCase{"speed_100_keeps_the_delay", 100, 300, 50, 300, false},
                      StepCase{"speed_50_adds_half_a_frame", 50, 300, 50, 325, false},
                      StepCase{"speed_0_stands_still", 0, 300, 50, 350, false},
                      StepCase{"speed_200_catches_up", 200, 300, 50, 250, false},
                      StepCase{"speed_200_reaches_live", 200, 3, 3, 0, false},
                      StepCase{"speed_200_stays_live_and_shows_100", 200, 3, 10, 0, true},
                      StepCase{"speed_150_clamps_at_0", 150, 1, 3, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TimeLineModel, SpeedHundredStepChangesNothingToHandOn) {
  TimeLineModel m = At30Fps(300);
  const auto r = m.OnNewFrame();
  EXPECT_FALSE(r.delayChanged);
  EXPECT_TRUE(m.SpeedSliderMoved(50).speedChanged);
  EXPECT_TRUE(m.OnNewFrame().delayChanged);
}

// Right-drags from one delay to another with no frame captured in between.
void SelectLoop(TimeLineModel& m, std::int64_t from, std::int64_t to) {
  m.RightDown(XForFrame(from), kOnStrip, kWidth);
  m.Motion(XForFrame((from + to) / 2), kOnStrip, kWidth);
  m.Motion(XForFrame(to), kOnStrip, kWidth);
  m.RightUp();
}

TEST(TimeLineModel, LoopSelectedEitherWayHasTheSameEdges) {
  for (auto [from, to] : {std::pair<int, int>{300, 600}, {600, 300}}) {
    TimeLineModel m = At30Fps();
    SelectLoop(m, from, to);
    EXPECT_TRUE(m.LoopActive()) << from << " to " << to;
    EXPECT_EQ(m.LoopStart(), 300) << from << " to " << to;
    EXPECT_EQ(m.LoopEnd(), 600) << from << " to " << to;
    EXPECT_FALSE(m.SelectingLoop());
    // The band runs from the older edge to the newer one.
    const auto band = m.LoopBand(kWidth);
    EXPECT_DOUBLE_EQ(band.x, kWidth - 600);
    EXPECT_DOUBLE_EQ(band.width, 300);
  }
}

TEST(TimeLineModel, RightDragWithinOneFrameMakesNoLoop) {
  TimeLineModel m = At30Fps();
  m.RightDown(XForFrame(300), kOnStrip, kWidth);
  m.Motion(XForFrame(301), kOnStrip, kWidth);
  m.Motion(XForFrame(299), kOnStrip, kWidth);
  m.Motion(XForFrame(600), 40, kWidth);  // above the strip: ignored
  m.RightUp();
  EXPECT_FALSE(m.LoopActive());
  EXPECT_EQ(m.DelayFrames(), 300);
}

// Frames keep arriving while the coach draws: the loop played during the drag moves the
// delay, but the loop keeps the pictures under the pointer at the press and at the last move.
TEST(TimeLineModel, LoopDrawnWhileFramesArriveKeepsThePicturesDrawn) {
  for (auto [from, to] : {std::pair<int, int>{2010, 1530}, {1530, 2010}}) {
    TimeLineModel m = At30Fps();
    m.RightDown(XForFrame(from), kOnStrip, kWidth);
    for (int i = 0; i < 7; ++i) m.OnNewFrame();
    m.Motion(XForFrame(to), kOnStrip, kWidth);
    for (int i = 0; i < 15; ++i) m.OnNewFrame();  // half a second held still
    m.RightUp();
    ASSERT_TRUE(m.LoopActive());
    // The pressed picture has aged 22 frames, the one under the last move 15.
    const std::int64_t pressed = from + 22, moved = to + 15;
    EXPECT_EQ(m.LoopStart(), std::min(pressed, moved)) << from << " to " << to;
    EXPECT_EQ(m.LoopEnd(), std::max(pressed, moved)) << from << " to " << to;
  }
}

TEST(TimeLineModel, LoopAtSpeed100RepeatsTheSection) {
  TimeLineModel m = At30Fps();
  SelectLoop(m, 600, 300);  // the playhead is left at 300, the newer edge
  ASSERT_FLOAT_EQ(m.Delay(), 300);
  // The edges age with each frame; the delay stays until the newer edge passes it.
  auto r = m.OnNewFrame();
  EXPECT_FALSE(r.delayChanged);
  EXPECT_FLOAT_EQ(m.Delay(), 300);
  EXPECT_EQ(m.LoopStart(), 301);
  EXPECT_EQ(m.LoopEnd(), 601);
  // Next frame: loopStart 301 > 300, so the replay jumps back to the older edge.
  r = m.OnNewFrame();
  EXPECT_TRUE(r.delayChanged);
  EXPECT_FLOAT_EQ(m.Delay(), 601);
  EXPECT_EQ(m.LoopStart(), 302);
  EXPECT_EQ(m.LoopEnd(), 602);
  // Then 300 frames of real-time replay before the next jump.
  for (int i = 0; i < 300; ++i) EXPECT_FALSE(m.OnNewFrame().delayChanged) << i;
  EXPECT_FLOAT_EQ(m.Delay(), 601);
  EXPECT_TRUE(m.OnNewFrame().delayChanged);
  EXPECT_FLOAT_EQ(m.Delay(), 902);
}

struct ReleaseCase {
  const char* name;
  std::int64_t releaseAt;
  bool expectLoop;
};

class TimeLineRelease : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P(TimeLineRelease, DraggingOutOfTheLoopDropsItOnlyBeyondTenFrames) {
  const ReleaseCase& c = GetParam();
  TimeLineModel m = At30Fps();
  SelectLoop(m, 300, 600);
  m.LeftDown(XForFrame(450), kOnStrip, kWidth);
  ASSERT_TRUE(m.LoopActive());
  m.Motion(XForFrame(c.releaseAt), kOnStrip, kWidth);
  EXPECT_TRUE(m.LoopActive());  // only the release decides
  const auto r = m.LeftUp();
  EXPECT_TRUE(r.releaseMouse);
  EXPECT_FALSE(m.Dragging());
  EXPECT_EQ(m.LoopActive(), c.expectLoop);
}

INSTANTIATE_TEST_SUITE_P(Cases, TimeLineRelease,
                         ::testing::Values(ReleaseCase{"older_by_10_keeps", 610, true},
                                           ReleaseCase{"older_by_11_drops", 611, false},
                                           ReleaseCase{"newer_by_10_keeps", 290, true},
                                           ReleaseCase{"newer_by_11_drops", 289, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TimeLineModel, PressOutsideTheLoopOrDoubleClickDropsIt) {
  TimeLineModel m = At30Fps();
  SelectLoop(m, 300, 600);
  m.LeftDown(XForFrame(601), kOnStrip, kWidth);
  EXPECT_FALSE(m.LoopActive());

  SelectLoop(m, 300, 600);
  m.LeftUp();
  m.LeftDoubleClick(40);  // above the strip
  EXPECT_TRUE(m.LoopActive());
  m.LeftDoubleClick(kOnStrip);
  EXPECT_FALSE(m.LoopActive());

  // A press above the strip moves nothing but still drops a loop the delay lies outside of.
  SelectLoop(m, 300, 600);
  m.SetDelay(700);
  const auto r = m.LeftDown(XForFrame(450), 40, kWidth);
  EXPECT_FALSE(r.delayChanged);
  EXPECT_FALSE(m.LoopActive());
  EXPECT_FLOAT_EQ(m.Delay(), 700);
}

TEST(TimeLineModel, WheelZoomsBetween450And7200Frames) {
  TimeLineModel m = At30Fps();
  for (float expect : {1800.0f, 900.0f, 450.0f, 450.0f}) {
    EXPECT_TRUE(m.Wheel(120, 120, false).viewChanged);
    EXPECT_FLOAT_EQ(m.Span(), expect);
  }
  EXPECT_FLOAT_EQ(m.InverseSpan(), 28800);
  for (float expect : {900.0f, 1800.0f, 3600.0f, 7200.0f, 7200.0f}) {
    m.Wheel(-120, 120, false);
    EXPECT_FLOAT_EQ(m.Span(), expect);
  }
  EXPECT_FLOAT_EQ(m.InverseSpan(), 1800);
}

TEST(TimeLineModel, CtrlWheelScrollsAFiftiethOfTheSpanNeverPastLive) {
  TimeLineModel m = At30Fps();
  m.Wheel(-120, 120, true);
  EXPECT_FLOAT_EQ(m.ViewOffset(), 72);
  m.Wheel(-120, 120, true);
  EXPECT_FLOAT_EQ(m.ViewOffset(), 144);
  m.Wheel(120, 120, true);
  m.Wheel(120, 120, true);
  m.Wheel(120, 120, true);
  EXPECT_FLOAT_EQ(m.ViewOffset(), 0);
  m.Wheel(120, 120, false);  // span 1800: steps of 36
  m.Wheel(-120, 120, true);
  EXPECT_FLOAT_EQ(m.ViewOffset(), 36);
  // The layout pass re-clamps only.
  m.ThumbDragged(5000, 1000, 1800);
  EXPECT_LT(m.ViewOffset(), 0);
  EXPECT_TRUE(m.Relayout().viewChanged);
  EXPECT_FLOAT_EQ(m.ViewOffset(), 0);
  EXPECT_FLOAT_EQ(m.Span(), 1800);
}

TEST(TimeLineModel, TouchpadWheelStepsAddUpToWholeNotches) {
  TimeLineModel m = At30Fps();
  for (int i = 0; i < 3; ++i) m.Wheel(30, 120, false);
  EXPECT_FLOAT_EQ(m.Span(), 3600);
  m.Wheel(30, 120, false);
  EXPECT_FLOAT_EQ(m.Span(), 1800);
  // A turn of direction forgets the part counted the other way.
  m.Wheel(90, 120, false);
  m.Wheel(-60, 120, false);
  m.Wheel(-60, 120, false);
  EXPECT_FLOAT_EQ(m.Span(), 3600);
  // One event of two notches is two steps.
  m.Wheel(240, 120, false);
  EXPECT_FLOAT_EQ(m.Span(), 900);
}

struct SnapCase {
  int slider;
  float expectSpeed;
  bool expectSnap;
};

class TimeLineSpeedSnap : public ::testing::TestWithParam<SnapCase> {};

TEST_P(TimeLineSpeedSnap, NearRealTimeSnapsBackAndKeepsTheSpeed) {
  const SnapCase& c = GetParam();
  TimeLineModel m = At30Fps();
  m.SpeedSliderMoved(60);
  const auto r = m.SpeedSliderMoved(c.slider);
  EXPECT_FLOAT_EQ(m.Speed(), c.expectSpeed);
  EXPECT_EQ(r.speedSliderTo100, c.expectSnap);
  EXPECT_TRUE(r.speedChanged);
  // The spin field follows the same rule.
  TimeLineModel spin = At30Fps();
  spin.SpeedSpinChanged(60);
  EXPECT_EQ(spin.SpeedSpinChanged(c.slider).speedSliderTo100, c.expectSnap);
  EXPECT_FLOAT_EQ(spin.Speed(), c.expectSpeed);
}

INSTANTIATE_TEST_SUITE_P(Cases, TimeLineSpeedSnap,
                         ::testing::Values(SnapCase{95, 95, false}, SnapCase{96, 60, true}, SnapCase{99, 60, true},
                                           SnapCase{100, 100, false}, SnapCase{104, 60, true},
                                           SnapCase{105, 105, false}, SnapCase{0, 0, false}));

TEST(TimeLineModel, PlayPauseTogglesBetweenStillAndRealTime) {
  TimeLineModel m = At30Fps();
  EXPECT_FALSE(m.ShowsPlayImage());
  m.PlayPauseClicked();
  EXPECT_FLOAT_EQ(m.Speed(), 0);
  EXPECT_TRUE(m.ShowsPlayImage());
  m.PlayPauseClicked();
  EXPECT_FLOAT_EQ(m.Speed(), 100);
  m.SpeedSliderMoved(150);
  m.PlayPauseClicked();
  EXPECT_FLOAT_EQ(m.Speed(), 0);
}

TEST(TimeLineModel, DelayFieldInSecondsBecomesFrames) {
  TimeLineModel m = At30Fps();
  EXPECT_TRUE(m.DelaySpinChanged(2.5).delayChanged);
  EXPECT_EQ(m.DelayFrames(), 75);
  EXPECT_EQ(m.DelaySecondsText(), "2.50");
  EXPECT_TRUE(m.DelaySliderMoved(900).delayChanged);
  EXPECT_EQ(m.DelaySecondsText(), "30.00");
}

// The panel reads these keys without a fallback and loads these pictures (tests run in the
// repository root).
TEST(TimeLineData, EveryLanguageHasTheTimeLineTexts) {
  for (const char* file : {"Languages/en.json", "Languages/sv.json"}) {
    std::ifstream in(file);
    ASSERT_TRUE(in) << file;
    const auto table = nlohmann::json::parse(in);
    for (const char* key : {"delay", "seconds", "capture", "playbackspeed"}) {
      ASSERT_TRUE(table.contains("timeline") && table["timeline"].contains(key)) << file << " " << key;
      EXPECT_TRUE(table["timeline"][key].is_string()) << file << " " << key;
      EXPECT_FALSE(table["timeline"][key].get<std::string>().empty()) << file << " " << key;
    }
  }
}

TEST(TimeLineData, PicturesAre20PixelsAndTintedOnesPureWhite) {
  struct Picture {
    const char* file;
    bool tinted;  // every visible pixel must be pure white, or the tint misses it
  };
  for (const Picture p : {Picture{"Assets/RecordButton.png", false}, Picture{"Assets/RecordButtonStop.png", false},
                          Picture{"Assets/SnapshotButton.png", true}, Picture{"Assets/PauseButton.png", true},
                          Picture{"Assets/PlayButton.png", true}}) {
    const cv::Mat image = cv::imread(p.file, cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(image.empty()) << p.file;
    EXPECT_EQ(image.cols, 20) << p.file;
    EXPECT_EQ(image.rows, 20) << p.file;
    ASSERT_EQ(image.channels(), 4) << p.file;
    int visible = 0, notWhite = 0;
    for (int y = 0; y < image.rows; ++y)
      for (int x = 0; x < image.cols; ++x) {
        const auto& px = image.at<cv::Vec4b>(y, x);
        if (px[3] == 0) continue;
        ++visible;
        if (px[0] != 255 || px[1] != 255 || px[2] != 255) ++notWhite;
      }
    EXPECT_GT(visible, 40) << p.file;
    if (p.tinted) {
      EXPECT_EQ(notWhite, 0) << p.file;
    }
  }
}

}  // namespace
