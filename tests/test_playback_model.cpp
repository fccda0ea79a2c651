// The playback bar's work without a window: real files written by the recording writer and read
// back frame by frame through the playback and seek threads, the pacing, the loop marks, the
// speed controls, and the two exports with their refusals.

#include "mainwindow/playbackmodel/FramePixels.h"
#include "mainwindow/playbackmodel/PlaybackExport.h"
#include "mainwindow/playbackmodel/PlaybackModel.h"
#include "mainwindow/playbackmodel/PlaybackPace.h"
#include "mainwindow/playbackmodel/ViewPicture.h"
#include "tests/support/FrameVideo.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Every frame number the model hands on, in order, and the positions it reports.
class Shown {
 public:
  PlaybackModel::Sinks Sinks() {
    PlaybackModel::Sinks sinks;
    sinks.showFrame = [this](const cv::Mat& frame) {
      const int n = framevideo::ReadNumber(frame);
      std::lock_guard<std::mutex> lock(mutex);
      numbers.push_back(n);
      changed.notify_all();
    };
    sinks.positionChanged = [this](int position) {
      std::lock_guard<std::mutex> lock(mutex);
      lastPosition = position;
    };
    sinks.endedEarly = [this](int, int) { endedEarly = true; };
    return sinks;
  }
  // Waits until `count` frames have been handed on in all; false after the deadline.
  bool WaitFor(std::size_t count, std::chrono::milliseconds deadline = 90s) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, deadline, [&] { return numbers.size() >= count; });
  }
  std::vector<int> Numbers() {
    std::lock_guard<std::mutex> lock(mutex);
    return numbers;
  }
  int Last() {
    std::lock_guard<std::mutex> lock(mutex);
    return numbers.empty() ? -2 : numbers.back();
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return numbers.size();
  }
  int LastPosition() {
    std::lock_guard<std::mutex> lock(mutex);
    return lastPosition;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex);
    numbers.clear();
  }
  std::atomic<bool> endedEarly{false};

 private:
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> numbers;
  int lastPosition = -1;
};

class Playback : public ::testing::Test {
 protected:
  fs::path Video(const std::string& name, int count = 100, double fps = 30, const std::string& codec = "mp4v") {
    const fs::path path = home.Root() / name;
    EXPECT_TRUE(framevideo::WriteRecording(path, count, {320, 240}, fps, codec)) << path;
    return path;
  }
  testenv::TempHome home;
  Shown shown;
};

TEST(PlaybackArithmetic, PeriodFollowsRateAndSpeed) {
  const struct {
    float fps, speed;
    int period;
  } cases[] = {{30, 100, 33}, {30, 200, 16}, {30, 50, 66}, {25, 100, 40}, {30, 1, 3333}, {30, 0, 0}, {0, 100, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(PlaybackModel::PeriodMs(c.fps, c.speed), c.period) << c.fps << " fps at " << c.speed << " %";
}

TEST(PlaybackArithmetic, SpeedControls) {
  PlaybackModel model({});
  // Slider: 96..104 snap back to 100 and keep the speed; the field shows what was chosen.
  const struct {
    int slider;
    float speedBefore;
    float speed;
    bool snaps;
  } sliderCases[] = {{100, 50, 100, false}, {97, 50, 50, true},   {104, 150, 150, true}, {96, 70, 70, true},
                     {105, 50, 105, false}, {95, 50, 95, false},  {0, 100, 0, false},    {200, 100, 200, false}};
  for (const auto& c : sliderCases) {
    model.SetSpeed(c.speedBefore);
    const auto shown = model.SpeedSliderMoved(c.slider);
    EXPECT_EQ(model.Speed(), c.speed) << "slider " << c.slider;
    EXPECT_EQ(shown.sliderMoved, c.snaps) << "slider " << c.slider;
    EXPECT_EQ(shown.slider, c.snaps ? 100 : c.slider) << "slider " << c.slider;
    EXPECT_EQ(shown.spin, c.slider) << "slider " << c.slider;
  }
  // The field never snaps; the slider takes its whole part.
  const struct {
    double spin;
    int speed;
  } spinCases[] = {{97, 97}, {97.6, 97}, {100, 100}, {0, 0}, {200, 200}, {12.99, 12}};
  for (const auto& c : spinCases) {
    EXPECT_EQ(model.SpeedSpinChanged(c.spin), c.speed) << "field " << c.spin;
    EXPECT_EQ(model.Speed(), float(c.speed)) << "field " << c.spin;
  }
}

TEST(PlaybackArithmetic, ExportRangeAndNames) {
  const struct {
    int in, out, count, first, last;
  } ranges[] = {{10, 50, 100, 10, 50}, {0, 100, 100, 0, 99}, {-3, 5, 10, 0, 5}, {20, 10, 100, 20, 10}};
  for (const auto& r : ranges) {
    const auto range = playback::ExportRange(r.in, r.out, r.count);
    EXPECT_EQ(range.first, r.first);
    EXPECT_EQ(range.last, r.last);
  }
  EXPECT_EQ(playback::ExportRange(10, 50, 100).Count(), 41);
  EXPECT_EQ(playback::ExportRange(20, 10, 100).Count(), 0);

  EXPECT_EQ(playback::WithDefaultExtension("/a/b", ".mp4"), fs::path("/a/b.mp4"));
  EXPECT_EQ(playback::WithDefaultExtension("/a/b.MKV", ".mp4"), fs::path("/a/b.MKV"));
  EXPECT_EQ(playback::LowerExtension("/a/b.JPeG"), "jpeg");
  EXPECT_EQ(playback::LowerExtension("/a.b/c"), "");
  const fs::path temporary = playback::TemporaryBeside("/x/y/clip.mkv");
  EXPECT_EQ(temporary.parent_path(), fs::path("/x/y"));
  EXPECT_EQ(temporary.extension(), ".mkv");
  EXPECT_EQ(temporary.filename().string()[0], '.');
}

// ---- playing -------------------------------------------------------------------------------

TEST_F(Playback, OpeningShowsFrameZeroThenEveryFrameInOrderForBothCodecs) {
  for (const char* codec : {"H264", "mp4v"}) {
    SCOPED_TRACE(codec);
    shown.Clear();
    const fs::path file = Video(std::string("clip-") + codec + ".mp4", 60, 30, codec);
    PlaybackModel model(shown.Sinks());
    ASSERT_EQ(model.Open(file.string()), PlaybackModel::OpenResult::Opened);
    EXPECT_EQ(model.FrameCount(), 60);
    EXPECT_FLOAT_EQ(model.Fps(), 30);
    EXPECT_EQ(model.InMark(), 0);
    EXPECT_EQ(model.OutMark(), 60);
    model.SetSpeed(400);
    model.Play();
    ASSERT_TRUE(shown.WaitFor(70));
    model.Pause();
    const auto numbers = shown.Numbers();
    for (int i = 0; i < 60; ++i) ASSERT_EQ(numbers[std::size_t(i)], i);
    for (int i = 60; i < 70; ++i) ASSERT_EQ(numbers[std::size_t(i)], i - 60) << "the loop starts again at the in mark";
  }
}

// Played frames are read into recycled pixels: a frame kept by the sink (as the view and the
// shown frame keep theirs) never changes.
TEST_F(Playback, PlayedFramesKeptBySomeoneNeverChange) {
  const fs::path file = Video("pooled.mp4", 40);
  std::mutex mutex;
  std::vector<cv::Mat> kept;  // every other frame stays held, with its number
  std::vector<int> keptNumbers;
  std::atomic<int> handed{0};
  PlaybackModel::Sinks sinks;
  sinks.showFrame = [&](cv::Mat frame) {
    std::lock_guard<std::mutex> lock(mutex);
    if (handed++ % 2 == 0) {
      keptNumbers.push_back(framevideo::ReadNumber(frame));
      kept.push_back(std::move(frame));
    }
  };
  PlaybackModel model(sinks);
  ASSERT_EQ(model.Open(file.string()), PlaybackModel::OpenResult::Opened);
  model.SetSpeed(400);
  model.Play();
  ASSERT_TRUE(testenv::WaitUntil([&] { return handed >= 30; }));
  model.Pause();
  std::lock_guard<std::mutex> lock(mutex);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(keptNumbers[i], int(2 * i) % 40);
    EXPECT_EQ(framevideo::ReadNumber(kept[i]), keptNumbers[i]) << "a held frame was read into";
  }
  // While playing, the reader takes back what was let go as soon as it comes; paused, it takes
  // nothing, so the kept frames' pixels stay on the free list once they are let go.
  kept.clear();
  EXPECT_GT(playback::FreePixelBuffers(), 0u) << "the pixels of frames let go never came back";
}

TEST(FramePixels, PixelsComeBackWhenTheLastHolderLetsGoAndNotBefore) {
  playback::ReleaseFreePixels();
  auto make = [](cv::Size size) {
    cv::Mat frame = playback::RecycledFrame();
    frame.create(size, CV_8UC3);
    return frame;
  };
  cv::Mat first = make({1920, 1080});
  const uchar* firstPixels = first.data;
  cv::Mat shared = first;  // as the view and the shown frame share a frame
  first.release();
  EXPECT_EQ(playback::FreePixelBuffers(), 0u);
  const cv::Mat second = make({1920, 1080});
  EXPECT_NE(second.data, firstPixels) << "pixels still held were handed out";
  shared.release();
  const cv::Mat smaller = make({960, 540});
  EXPECT_NE(smaller.data, firstPixels) << "pixels of another size";
  const cv::Mat again = make({1920, 1080});
  EXPECT_EQ(again.data, firstPixels);
  // The free list stays short: what goes beyond it goes back to the system.
  std::vector<cv::Mat> many;
  for (int i = 0; i < 10; ++i) many.push_back(make({64, 48}));
  many.clear();
  EXPECT_LE(playback::FreePixelBuffers(), 4u);
  playback::ReleaseFreePixels();
  EXPECT_EQ(playback::FreePixelBuffers(), 0u);
}

TEST(ViewPicture, ScaledOnlyWhenShownSmallerThanTheFrame) {
  const cv::Mat frame = framevideo::MakeFrame(7, {1280, 720});
  const struct {
    cv::Size shown, expected;  // expected 0 x 0: none, the frame is uploaded as it is
  } rows[] = {
      {{640, 360}, {640, 360}},  // half size: scaled, to the pixel
      {{960, 540}, {960, 540}},
      {{1280, 720}, {0, 0}},     // natural size
      {{1280, 360}, {0, 0}},     // as wide as the frame
      {{2560, 1440}, {0, 0}},    // zoomed in
      {{0, 0}, {0, 0}},          // not placed yet
  };
  for (const auto& r : rows) {
    const cv::Mat picture = playback::ScaledForView(frame, r.shown);
    EXPECT_EQ(picture.size(), r.expected) << r.shown;
    if (!picture.empty()) {
      EXPECT_EQ(framevideo::ReadNumber(picture), 7) << r.shown;
    }
  }
  EXPECT_TRUE(playback::ScaledForView(cv::Mat(), {640, 360}).empty());
}

TEST_F(Playback, LoopPlaysFromInToOutMinusOneAgainAndAgain) {
  PlaybackModel model(shown.Sinks());
  ASSERT_EQ(model.Open(Video("loop.mp4").string()), PlaybackModel::OpenResult::Opened);
  model.SetMarks(10, 50);
  model.SetSpeed(400);
  model.Play();
  ASSERT_TRUE(shown.WaitFor(50 + 40 + 40));
  model.Pause();
  std::vector<int> expected;
  for (int i = 0; i < 50; ++i) expected.push_back(i);
  for (int round = 0; round < 2; ++round)
    for (int i = 10; i < 50; ++i) expected.push_back(i);
  auto numbers = shown.Numbers();
  numbers.resize(expected.size());
  EXPECT_EQ(numbers, expected);
  // The slider shows the frame after the one shown.
  EXPECT_EQ(model.PlayPosition(), shown.Last() + 1 == 50 ? 10 : shown.Last() + 1);
}

TEST_F(Playback, SliderSeeksShowTheFrameBeforeTheValuePausedOrPlaying) {
  PlaybackModel model(shown.Sinks());
  ASSERT_EQ(model.Open(Video("seek.mp4").string()), PlaybackModel::OpenResult::Opened);
  // Paused: a seek thread shows frame value - 1; value 0 shows frame 0.
  for (int value : {41, 1, 0, 99, 100, 7}) {
    model.SliderMoved(value);
    model.WaitForSeek();
    EXPECT_EQ(shown.Last(), std::max(0, value - 1)) << "value " << value;
  }
  // A quick run of moves ends on the last one's frame.
  for (int value = 20; value <= 80; value += 3) model.SliderMoved(value);
  model.WaitForSeek();
  EXPECT_EQ(shown.Last(), 79);

  // Playing: the next frame shown is the chosen one, and playback goes on from it.
  model.Play();
  ASSERT_TRUE(shown.WaitFor(shown.Count() + 3));
  model.SliderMoved(31);
  const std::size_t before = shown.Count();
  ASSERT_TRUE(shown.WaitFor(before + 6));
  model.Pause();
  const auto numbers = shown.Numbers();
  std::size_t at = before;
  while (at < numbers.size() && numbers[at] != 30) ++at;
  ASSERT_LT(at + 3, numbers.size()) << "frame 30 never came";
  EXPECT_LE(at, before + 1) << "the seek waited more than a frame";
  EXPECT_EQ(numbers[at + 1], 31);
  EXPECT_EQ(numbers[at + 2], 32);
  EXPECT_EQ(model.PlayPosition(), numbers.back() + 1);
}

TEST_F(Playback, StepsAndJumps) {
  PlaybackModel model(shown.Sinks());
  ASSERT_EQ(model.Open(Video("steps.mp4").string()), PlaybackModel::OpenResult::Opened);
  // Right after the opening's first picture, before playing: the steps go from frame 0.
  model.ShowPosition();
  EXPECT_EQ(shown.Last(), 0);
  EXPECT_EQ(model.StepForward(), 1);
  EXPECT_EQ(shown.Last(), 1);
  EXPECT_EQ(model.StepBackward(), 0);
  EXPECT_EQ(shown.Last(), 0);

  model.SliderMoved(41);  // shows 40
  model.WaitForSeek();
  EXPECT_EQ(model.StepForward(), 41);
  EXPECT_EQ(shown.Last(), 41);
  EXPECT_EQ(model.StepBackward(), 40);
  EXPECT_EQ(shown.Last(), 40);
  EXPECT_EQ(model.StepBackward(), 39);
  EXPECT_EQ(shown.Last(), 39);

  // From a playing position too: a step pauses and shows the neighbour of the shown frame.
  model.Play();
  ASSERT_TRUE(shown.WaitFor(shown.Count() + 5));
  const int forward = model.StepForward();
  EXPECT_FALSE(model.Playing());
  const int last = shown.Last();
  EXPECT_EQ(forward, last);
  model.StepBackward();
  EXPECT_EQ(shown.Last(), last - 1);

  model.SetMarks(10, 50);
  EXPECT_EQ(model.GoToLastFrame(), 50);
  EXPECT_EQ(shown.Last(), 49);
  EXPECT_EQ(model.GoToFirstFrame(), 10);
  EXPECT_EQ(shown.Last(), 10);
  EXPECT_FALSE(model.Playing());

  // At frame 0 a step back stays on frame 0.
  model.SliderMoved(1);
  model.WaitForSeek();
  EXPECT_EQ(model.StepBackward(), 0);
  EXPECT_EQ(shown.Last(), 0);

  // The first-frame jump does not pause.
  model.Play();
  EXPECT_EQ(model.GoToFirstFrame(), 10);
  EXPECT_TRUE(model.Playing());
  ASSERT_TRUE(shown.WaitFor(shown.Count() + 3));
  model.Pause();
}

TEST(PlaybackArithmetic, PaceIsAScheduleOfPeriodsThatALateFrameMovesOn) {
  using namespace std::chrono;
  const Clock::time_point t0{};
  // Each row: the frame goes at `at` (ms after the start) with a period of `period` ms; the
  // next frame is then due at `due`.
  const struct {
    int at, period, due;
  } rows[] = {
      {33, 33, 66},    // on time
      {67, 33, 99},    // a millisecond late: no drift
      {125, 33, 158},  // 26 ms late: the late frame still stands a whole period
      {141, 16, 157},  // the speed doubled: due a short period on
      {207, 66, 273},  // halved
      {900, 33, 933},  // a long stall: the schedule starts over
  };
  PlaybackPace pace;
  pace.Start(t0);
  EXPECT_EQ(pace.Due(milliseconds(33)), t0 + milliseconds(33));
  for (const auto& r : rows) {
    pace.Shown(t0 + milliseconds(r.at), milliseconds(r.period));
    EXPECT_EQ(duration_cast<milliseconds>(pace.Due(milliseconds(r.period)) - t0).count(), r.due)
        << "frame at " << r.at;
  }
}

// A Pause that waited out the period would hang here; the limit only ends such a test.
void ExpectPauseReturns(PlaybackModel& model) {
  auto paused = std::async(std::launch::async, [&] { model.Pause(); });
  ASSERT_EQ(paused.wait_for(30s), std::future_status::ready) << "Pause waited for the frame period";
}

TEST_F(Playback, PauseDoesNotWaitOutAFramePeriodAndNothingToShowShowsNothing) {
  PlaybackModel model(shown.Sinks());
  ASSERT_EQ(model.Open(Video("slow.mp4", 30).string()), PlaybackModel::OpenResult::Opened);
  // A period of about an hour: the first frame is due then.
  model.SetSpeed(0.001f);
  model.Play();
  model.SliderMoved(5);  // taken at the next frame, which does not come
  ExpectPauseReturns(model);
  EXPECT_EQ(shown.Count(), 0u);

  const fs::path text = home.Root() / "notes.mp4";
  testenv::WriteFile(text, "not a video at all\n");
  for (bool undecodable : {false, true}) {
    SCOPED_TRACE(undecodable ? "undecodable file" : "speed 0");
    if (undecodable) {
      EXPECT_EQ(model.Open(text.string()), PlaybackModel::OpenResult::NotVideo);
    } else {
      ASSERT_EQ(model.Open(Video("still.mp4").string()), PlaybackModel::OpenResult::Opened);
      model.SetSpeed(0);
    }
    shown.Clear();
    model.Play();
    model.SliderMoved(3);
    ExpectPauseReturns(model);
    EXPECT_EQ(shown.Count(), 0u) << "nothing is shown";
  }
}

TEST_F(Playback, LoopWrapsToTheInMarkExactlyAtEverySpeed) {
  PlaybackModel model(shown.Sinks());
  ASSERT_EQ(model.Open(Video("wrap.mp4", 160, 30, "H264").string()), PlaybackModel::OpenResult::Opened);
  const struct {
    int in, out;
    float speed;
  } cases[] = {{100, 150, 400}, {10, 12, 200}, {10, 12, 50}, {0, 1, 400}, {158, 160, 400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.in) + ".." + std::to_string(c.out) + " at " + std::to_string(int(c.speed)));
    model.SetMarks(c.in, c.out);
    model.SliderMoved(c.in + 1);
    model.WaitForSeek();
    model.SetSpeed(c.speed);
    shown.Clear();
    model.Play();
    const int length = c.out - c.in;
    const std::size_t wanted = std::size_t(length * 4 + 1);
    ASSERT_TRUE(shown.WaitFor(wanted));
    model.Pause();
    auto numbers = shown.Numbers();
    numbers.resize(wanted);
    // The seek showed the in mark; playing goes on from the frame after it.
    std::vector<int> expected;
    for (std::size_t k = 0; k < wanted; ++k) expected.push_back(c.in + int(1 + k) % length);
    EXPECT_EQ(numbers, expected);
    // Paused on or after a wrap, a step goes on from the loop's frames.
    const int next = model.StepForward();
    EXPECT_EQ(shown.Last(), next);
    EXPECT_GE(next, c.in);
    EXPECT_LE(next, c.out);
  }
}

TEST_F(Playback, OneAndTwoFrameVideosShowAndLoopTheirFrames) {
  for (const char* codec : {"mp4v", "H264"}) {
    for (int count : {1, 2}) {
      SCOPED_TRACE(std::string(codec) + " " + std::to_string(count));
      shown.Clear();
      PlaybackModel model(shown.Sinks());
      ASSERT_EQ(model.Open(Video("tiny-" + std::to_string(count) + codec + ".mp4", count, 30, codec).string()),
                PlaybackModel::OpenResult::Opened);
      EXPECT_EQ(model.FrameCount(), count);
      EXPECT_EQ(model.OutMark(), count);
      model.ShowPosition();
      ASSERT_EQ(shown.Numbers(), std::vector<int>{0});
      model.SetSpeed(400);
      model.Play();
      ASSERT_TRUE(shown.WaitFor(7));
      model.Pause();
      auto numbers = shown.Numbers();
      numbers.resize(7);
      std::vector<int> expected{0};
      for (int i = 0; expected.size() < 7; ++i) expected.push_back(i % count);
      EXPECT_EQ(numbers, expected);
      EXPECT_FALSE(shown.endedEarly) << "no frame went missing";
      // The last frame, and back to the first.
      EXPECT_EQ(model.GoToLastFrame(), count);
      EXPECT_EQ(shown.Last(), count - 1);
      model.SliderMoved(0);
      model.WaitForSeek();
      EXPECT_EQ(shown.Last(), 0);
    }
  }
}

TEST_F(Playback, BadFilesAreToldAndTheNextGoodFilePlays) {
  const fs::path text = home.Root() / "text.mp4";
  testenv::WriteFile(text, "hello, this is text\n");
  const fs::path empty = home.Root() / "empty.mp4";
  testenv::WriteFile(empty, "");
  // Recordings are fragmented: one cut in half still plays its whole fragments.
  const fs::path half = Video("half.mp4", 90);
  fs::resize_file(half, fs::file_size(half) / 2);
  // An AVI whose index went with its tail: it states 60 frames and holds fewer.
  const fs::path shortFile = home.Root() / "short.avi";
  ASSERT_TRUE(framevideo::WriteVideo(shortFile, 60, {320, 240}, 30));
  fs::resize_file(shortFile, fs::file_size(shortFile) * 6 / 10);
  const fs::path unicode = Video("Hopp på studsmattan ✓.mp4", 40);
  const fs::path good = Video("good.mp4", 40);

  const struct {
    fs::path path;
    PlaybackModel::OpenResult result;
  } cases[] = {{text, PlaybackModel::OpenResult::NotVideo},
               {empty, PlaybackModel::OpenResult::NotVideo},
               {half, PlaybackModel::OpenResult::Opened},
               {home.Root() / "missing.mp4", PlaybackModel::OpenResult::NotFound},
               {shortFile, PlaybackModel::OpenResult::Opened},
               {unicode, PlaybackModel::OpenResult::Opened}};
  PlaybackModel model(shown.Sinks());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.filename().string());
    shown.Clear();
    EXPECT_EQ(model.Open(c.path.string()), c.result);
    model.SetSpeed(400);
    model.Play();
    if (c.result == PlaybackModel::OpenResult::Opened) {
      ASSERT_TRUE(shown.WaitFor(5));
      EXPECT_EQ(shown.Numbers()[0], 0);
    } else {
      std::this_thread::sleep_for(100ms);
      EXPECT_EQ(shown.Count(), 0u);
    }
    model.Pause();

    shown.Clear();
    ASSERT_EQ(model.Open(good.string()), PlaybackModel::OpenResult::Opened);
    model.SetSpeed(400);
    model.Play();
    ASSERT_TRUE(shown.WaitFor(3));
    model.Pause();
    EXPECT_EQ(shown.Numbers()[0], 0);
    EXPECT_EQ(shown.Numbers()[2], 2);
  }

  // The short file plays to where its frames end and starts over, and says so once.
  shown.Clear();
  ASSERT_EQ(model.Open(shortFile.string()), PlaybackModel::OpenResult::Opened);
  const int stated = model.FrameCount();
  model.SetSpeed(800);
  model.Play();
  ASSERT_TRUE(shown.WaitFor(std::size_t(stated) + 5));
  model.Pause();
  EXPECT_TRUE(shown.endedEarly);
  const auto numbers = shown.Numbers();
  std::size_t restart = 1;
  while (restart < numbers.size() && numbers[restart] != 0) ++restart;
  ASSERT_LT(restart, numbers.size());
  EXPECT_LT(int(restart), stated);
  for (std::size_t i = 0; i < restart; ++i) EXPECT_EQ(numbers[i], int(i));
}

TEST_F(Playback, AFileDeletedWhilePlayingPlaysOnAndItsExportSaysItIsGone) {
  const fs::path file = Video("deleted.mp4", 60);
  PlaybackModel model(shown.Sinks());
  ASSERT_EQ(model.Open(file.string()), PlaybackModel::OpenResult::Opened);
  model.SetSpeed(400);
  model.Play();
  ASSERT_TRUE(shown.WaitFor(5));
  fs::remove(file);
  ASSERT_TRUE(shown.WaitFor(80));
  model.Pause();
  EXPECT_EQ(shown.Numbers()[70], 10);

  playback::SectionExport exporter;
  std::promise<playback::ExportResult> done;
  const fs::path target = home.Root() / "section.mp4";
  EXPECT_FALSE(exporter.Start(file, target, 0, 60, [&](const playback::ExportResult& r) { done.set_value(r); }));
  EXPECT_EQ(done.get_future().get().status, playback::ExportStatus::SourceUnreadable);
  EXPECT_FALSE(fs::exists(target));
}

// ---- exports -------------------------------------------------------------------------------

std::vector<int> NumbersIn(const fs::path& file) {
  cv::VideoCapture capture(file.string(), cv::CAP_FFMPEG);
  std::vector<int> numbers;
  cv::Mat frame;
  while (capture.read(frame)) numbers.push_back(framevideo::ReadNumber(frame));
  return numbers;
}

playback::ExportResult RunExport(playback::SectionExport& exporter, const fs::path& source, const fs::path& target,
                                 int in, int out) {
  std::promise<playback::ExportResult> done;
  auto future = done.get_future();
  if (auto refused = exporter.Start(source, target, in, out, [&](const playback::ExportResult& r) { done.set_value(r); }))
    return *refused;
  auto result = future.get();
  exporter.Join();
  return result;
}

TEST_F(Playback, SectionExportHoldsExactlyTheMarkedFrames) {
  playback::SectionExport exporter;
  // Both recording codecs as sources, in the container the name asks for.
  const struct {
    const char* codec;
    const char* extension;
  } cases[] = {{"mp4v", ".mp4"}, {"mp4v", ".mkv"}, {"mp4v", ".MP4"}, {"H264", ".mp4"}, {"H264", ".mkv"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.codec) + c.extension);
    const fs::path source = Video(std::string("source-") + c.codec + ".mp4", 80, 30, c.codec);
    const fs::path target = home.Root() / (std::string("section-") + c.codec + c.extension);
    const auto result = RunExport(exporter, source, target, 10, 50);
    EXPECT_EQ(result.status, playback::ExportStatus::Done);
    EXPECT_EQ(result.framesWritten, 41);
    std::vector<int> expected;
    for (int i = 10; i <= 50; ++i) expected.push_back(i);
    EXPECT_EQ(NumbersIn(target), expected);
  }
  // An out mark at the frame count ends on the last frame; a section from frame 0 starts there.
  const fs::path source = Video("source.mp4", 80);
  const struct {
    int in, out, first, last;
  } ends[] = {{70, 80, 70, 79}, {0, 5, 0, 5}};
  for (const auto& e : ends) {
    const fs::path part = home.Root() / ("part-" + std::to_string(e.in) + ".mp4");
    EXPECT_EQ(RunExport(exporter, source, part, e.in, e.out).status, playback::ExportStatus::Done);
    const auto numbers = NumbersIn(part);
    ASSERT_EQ(numbers.size(), std::size_t(e.last - e.first + 1));
    EXPECT_EQ(numbers.front(), e.first);
    EXPECT_EQ(numbers.back(), e.last);
  }
  // Nothing is left beside the targets.
  for (const auto& entry : fs::directory_iterator(home.Root()))
    EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path();
}

TEST_F(Playback, ExportsNeverTouchTheOpenedFileAndLeaveNoFileWhenTheyFail) {
  const fs::path source = Video("opened.mp4", 40);
  const std::string bytes = testenv::ReadFile(source);
  const fs::path link = home.Root() / "link-to-opened.mp4";
  fs::create_symlink(source, link);
  playback::SectionExport exporter;
  for (const fs::path& target : {source, link}) {
    EXPECT_EQ(RunExport(exporter, source, target, 0, 40).status, playback::ExportStatus::WouldReplaceSource);
    EXPECT_NE(tell::English(playback::SaveFrameImage(framevideo::MakeFrame(1, {320, 240}), target, source)),
              "");
  }
  EXPECT_EQ(testenv::ReadFile(source), bytes);

  // A folder that cannot be written to: one that is a plain file (read-only folders stop
  // nobody who runs as root).
  const fs::path locked = home.Root() / "not-a-folder";
  testenv::WriteFile(locked, "x");
  const struct {
    fs::path target;
    playback::ExportStatus status;
  } cases[] = {{locked / "section.mp4", playback::ExportStatus::WriterFailed},
               {home.Root() / "section.xyz", playback::ExportStatus::WriterFailed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target.string());
    EXPECT_EQ(RunExport(exporter, source, c.target, 0, 40).status, c.status);
    EXPECT_FALSE(fs::exists(c.target));
    EXPECT_NE(tell::English(playback::DescribeExport({c.status, 0, 41}, c.target)), "");
  }
  EXPECT_NE(
      tell::English(playback::SaveFrameImage(framevideo::MakeFrame(1, {320, 240}), locked / "frame.png", source)), "");
  EXPECT_FALSE(fs::exists(locked / "frame.png"));
  EXPECT_NE(tell::English(
                playback::SaveFrameImage(framevideo::MakeFrame(1, {320, 240}), home.Root() / "frame.xyz", source)),
            "");
  EXPECT_FALSE(fs::exists(home.Root() / "frame.xyz"));
}

// What the exports tell is the English language file's text at its key path (a key that is not
// there would never be shown in another language), with every named value filled in.
TEST_F(Playback, ExportFailuresAreTheLanguageFilesTextsWithTheirValuesIn) {
  const nlohmann::json english =
      nlohmann::json::parse(testenv::ReadFile(testenv::SourceDir() / "Languages" / "en.json"));
  const fs::path source = Video("opened.mp4", 10);
  const fs::path locked = home.Root() / "not-a-folder";
  testenv::WriteFile(locked, "x");
  const cv::Mat frame = framevideo::MakeFrame(1, {320, 240});
  const fs::path target = home.Root() / "section.mp4";
  const struct {
    tell::Wording told;
    std::string names;  // a text the message must hold
  } cases[] = {
      {playback::DescribeExport({playback::ExportStatus::Cancelled, 3, 41}, target), target.string()},
      {playback::DescribeExport({playback::ExportStatus::WouldReplaceSource, 0, 0}, target), target.string()},
      {playback::DescribeExport({playback::ExportStatus::SourceUnreadable, 0, 0}, target), "can no longer be read"},
      {playback::DescribeExport({playback::ExportStatus::WriterFailed, 0, 41}, target), target.string()},
      {playback::DescribeExport({playback::ExportStatus::ShortRead, 3, 41}, target),
       "only 3 of its 41 frames could be read. " + target.string() + " was not"},
      {playback::DescribeExport({playback::ExportStatus::RenameFailed, 41, 41}, target), target.string()},
      {playback::SaveFrameImage(frame, source, source), source.string()},
      {playback::SaveFrameImage(frame, home.Root() / "frame", source), (home.Root() / "frame").string()},
      {playback::SaveFrameImage(frame, home.Root() / "frame.xyz", source), "\"xyz\" is not a picture type"},
      {playback::SaveFrameImage(frame, locked / "frame.png", source), (locked / "frame.png").string()},
  };
  for (const auto& c : cases) {
    const std::string told = tell::English(c.told);
    SCOPED_TRACE(told);
    nlohmann::json text = english;
    for (const std::string& key : c.told.keyPath) text = text.is_object() ? text.value(key, nlohmann::json()) : text;
    EXPECT_EQ(text, c.told.english);
    EXPECT_NE(told.find(c.names), std::string::npos);
    EXPECT_EQ(told.find('{'), std::string::npos);
  }
  EXPECT_EQ(tell::English(playback::DescribeExport({playback::ExportStatus::Done, 41, 41}, target)), "");
}

TEST_F(Playback, CancelledExportLeavesNoFile) {
  const fs::path source = Video("long.mp4", 600);
  playback::SectionExport exporter;
  const fs::path target = home.Root() / "cancelled.mp4";
  std::promise<playback::ExportResult> done;
  ASSERT_FALSE(exporter.Start(source, target, 0, 600, [&](const playback::ExportResult& r) { done.set_value(r); }));
  testenv::WaitUntil([&] { return exporter.FramesDone() >= 50; });
  exporter.Cancel();
  const auto result = done.get_future().get();
  exporter.Join();
  EXPECT_EQ(result.status, playback::ExportStatus::Cancelled);
  EXPECT_LT(result.framesWritten, 600);
  EXPECT_FALSE(fs::exists(target));
  for (const auto& entry : fs::directory_iterator(home.Root()))
    EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path();
}

TEST_F(Playback, FrameExportWritesPngOrJpegByExtension) {
  const cv::Mat frame = framevideo::MakeFrame(12, {320, 240});
  const fs::path png = home.Root() / "frame.png";
  EXPECT_EQ(tell::English(playback::SaveFrameImage(frame, png, "")), "");
  const cv::Mat back = cv::imread(png.string(), cv::IMREAD_COLOR);
  ASSERT_FALSE(back.empty());
  EXPECT_EQ(cv::norm(back, frame, cv::NORM_INF), 0);

  for (const char* name : {"a.jpg", "b.JPEG", "c.jpeg", "d.JpG"}) {
    const fs::path jpeg = home.Root() / name;
    EXPECT_EQ(tell::English(playback::SaveFrameImage(frame, jpeg, "")), "") << name;
    const std::string bytes = testenv::ReadFile(jpeg);
    ASSERT_GE(bytes.size(), 3u) << name;
    EXPECT_EQ(bytes.substr(0, 3), std::string("\xFF\xD8\xFF")) << name;
    EXPECT_EQ(framevideo::ReadNumber(cv::imread(jpeg.string())), 12) << name;
  }
}

}  // namespace
