// The live view's plain parts: the frame clock, its schedule, the fetch thread, the statistics
// texts, and the live pipeline with a test owner, view and recording in place of the window.

#include "mainwindow/liveview/FrameClock.h"
#include "mainwindow/liveview/LiveFetch.h"
#include "mainwindow/liveview/LiveOwner.h"
#include "mainwindow/liveview/LivePipeline.h"
#include "mainwindow/liveview/LiveStats.h"
#include "platform/FrameSchedule.h"
#include "platform/Preferences.h"
#include "tests/support/FrameVideo.h"
#include "tests/support/TestHome.h"
#include "video/CameraSource.h"
#include "video/DelayRings.h"
#include "video/LiveSinks.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

TEST(LiveStats, TextsOfTheLabels) {
  struct {
    double tickMs, fps;
    const char* rate;
    const char* interval;
  } ticks[] = {
      {40.0, 30.0, "25.00", "40.00 ms"},  // slower than nominal: the measured rate
      {30.0, 30.0, "30.00", "30.00 ms"},  // at or above nominal: the nominal rate
      {33.0, 30.0, "30.00", "33.00 ms"},
      {0.0, 30.0, "30.00", "0.00 ms"},    // before the first tick
  };
  for (const auto& c : ticks) {
    const auto s = FormatTickStats(c.tickMs, c.fps);
    EXPECT_EQ(s.rate, c.rate) << c.tickMs;
    EXPECT_EQ(s.interval, c.interval) << c.tickMs;
  }
  const auto cap = FormatCaptureStats(33.9);
  ASSERT_TRUE(cap);
  EXPECT_EQ(cap->rate, "30");
  EXPECT_EQ(cap->interval, "33 ms");
  EXPECT_FALSE(FormatCaptureStats(0.0));
  EXPECT_FALSE(FormatCaptureStats(0.7));
  EXPECT_FALSE(FormatCaptureStats(-5));
}

// The deadlines a loop waits for, given when each of its rounds ends (milliseconds from the
// start; a period of 10 ms, then 5 ms).
TEST(FrameSchedule, KeepsItsDeadlinesThroughLateRoundsAndStartsAfreshAfterAStall) {
  using Ms = std::chrono::milliseconds;
  const FrameSchedule::Clock::time_point t0{};
  FrameSchedule schedule(Ms(10), t0);
  const struct {
    int endedAt;
    int periodMs;  // set before the round ends; 0 keeps it
    int deadline;
  } rounds[] = {
      {1, 0, 10},    // on time
      {12, 0, 20},   // late by less than a period: the schedule holds
      {35, 0, 30},   // late by half a period: the next round is due at once
      {36, 0, 40},   // and the schedule holds again
      {75, 0, 75},   // late by more than a period: a new schedule from now
      {76, 0, 85},
      {80, 5, 90},   // a new period from the next deadline on
      {91, 0, 95},
  };
  for (const auto& r : rounds) {
    if (r.periodMs) schedule.SetPeriod(Ms(r.periodMs));
    EXPECT_EQ(schedule.Next(t0 + Ms(r.endedAt)) - t0, Ms(r.deadline)) << "round ending at " << r.endedAt;
  }

  const struct {
    double fps;
    long long periodNs;
  } rates[] = {{30, 33'333'333}, {100, 10'000'000}, {240, 4'166'666}, {0, 33'333'333}, {-5, 33'333'333}};
  for (const auto& r : rates)
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::nanoseconds>(FrameSchedule::PeriodOf(r.fps)).count(),
              r.periodNs)
        << r.fps;
}

TEST(FrameClock, AtMostOneTickIsOutstanding) {
  FrameClock clock;
  std::atomic<int> ticks{0};
  // The receiver never confirms: only the first tick goes out, the rest are skipped.
  clock.Start(1000.0, [&] { ++ticks; });
  ASSERT_TRUE(testenv::WaitUntil([&] { return clock.SkippedTicks() >= 5; }));
  EXPECT_EQ(ticks.load(), 1);

  // Confirming each tick lets every one through.
  clock.Start(1000.0, [&] {
    ++ticks;
    clock.TickHandled();
  });
  clock.TickHandled();
  const long skipped = clock.SkippedTicks();
  ASSERT_TRUE(testenv::WaitUntil([&] { return ticks >= 20; }));
  clock.Stop();
  EXPECT_FALSE(clock.Running());
  EXPECT_LE(clock.SkippedTicks() - skipped, 1) << "a confirmed tick was skipped";
  const int afterStop = ticks.load();
  clock.Stop();  // twice is fine
  EXPECT_EQ(ticks.load(), afterStop);
}

TEST(FrameClock, RestartTakesTheNewRateOnTheOneThread) {
  FrameClock clock;
  EXPECT_EQ(testenv::ThreadsNamed("orvik-clock"), 0);
  clock.Start(10.0, [&] { clock.TickHandled(); });
  clock.Start(200.0, [&] { clock.TickHandled(); });
  EXPECT_EQ(clock.Period(), FrameSchedule::PeriodOf(200.0));
  ASSERT_TRUE(testenv::WaitUntil([] { return testenv::ThreadsNamed("orvik-clock") == 1; }));
  clock.Stop();
  EXPECT_EQ(testenv::ThreadsNamed("orvik-clock"), 0);
}

// Each tick's request is fetched once, in order, with its mirroring, on the named thread; the
// next comes only after the last was handled, as the frame clock sends them.
TEST(LiveFetch, FetchesEachRequestOnceInOrderOnItsThread) {
  std::mutex mutex;
  std::vector<std::pair<std::int64_t, int>> fetched;
  std::vector<std::string> threadNames;
  LiveFetch fetch([&](std::int64_t counted, int flip) {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::lock_guard<std::mutex> lock(mutex);
    fetched.emplace_back(counted, flip);
    threadNames.emplace_back(name);
  });
  std::vector<std::pair<std::int64_t, int>> asked;
  for (std::int64_t counted = 1; counted <= 40; ++counted) {
    asked.emplace_back(counted, int(counted % 4) - 1);
    fetch.Request(asked.back().first, asked.back().second);
    ASSERT_TRUE(testenv::WaitUntil([&] {
      std::lock_guard<std::mutex> lock(mutex);
      return fetched.size() == asked.size();
    }));
  }
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(fetched, asked);
  for (const std::string& name : threadNames) EXPECT_EQ(name, "orvik-fetch");
}

// Hold waits for a running fetch, and a request made while held runs once it is let go: the
// camera's opening and the recorder's release never meet a fetch.
TEST(LiveFetch, HoldWaitsForTheRunningFetchAndKeepsTheNextOneBack) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> events;
  bool gateOpen = false;
  std::atomic<bool> held{false};
  std::atomic<bool> fetchedWhileHeld{false};
  LiveFetch fetch([&](std::int64_t counted, int) {
    if (held) fetchedWhileHeld = true;
    std::unique_lock<std::mutex> lock(mutex);
    events.push_back("start " + std::to_string(counted));
    changed.notify_all();
    changed.wait(lock, [&] { return gateOpen || counted != 1; });
    events.push_back("end " + std::to_string(counted));
    changed.notify_all();
  });
  fetch.Request(1, 0);
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return !events.empty(); }));
  }
  std::atomic<bool> holding{false};
  std::thread holder([&] {
    holding = true;
    auto hold = fetch.Hold();
    held = true;
    {
      std::lock_guard<std::mutex> lock(mutex);
      events.push_back("held");
    }
    fetch.Request(2, 0);
    {
      std::lock_guard<std::mutex> lock(mutex);
      events.push_back("let go");
    }
    held = false;
  });
  ASSERT_TRUE(testenv::WaitUntil([&] { return holding.load(); }));
  {
    std::lock_guard<std::mutex> lock(mutex);
    gateOpen = true;
  }
  changed.notify_all();
  holder.join();
  ASSERT_TRUE(testenv::WaitUntil([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return events.size() == 6;
  }));
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(events, (std::vector<std::string>{"start 1", "end 1", "held", "let go", "start 2", "end 2"}));
  EXPECT_FALSE(fetchedWhileHeld.load());
}

// --- The live pipeline ----------------------------------------------------------------------

std::string ThreadName() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

// Stands in for the GUI thread: tasks run on it one at a time, in the order they were posted.
class GuiThread {
 public:
  GuiThread() : thread([this] { Loop(); }) {}
  ~GuiThread() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    wake.notify_all();
    thread.join();
  }
  void Post(std::function<void()> task) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      tasks.push_back(std::move(task));
    }
    wake.notify_all();
  }
  // Runs task on the thread and returns once it ran.
  void Run(const std::function<void()>& task) {
    std::promise<void> done;
    Post([&] {
      task();
      done.set_value();
    });
    done.get_future().wait();
  }
  std::thread::id Id() const { return thread.get_id(); }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return stop || !tasks.empty(); });
      if (tasks.empty()) return;
      auto task = std::move(tasks.front());
      tasks.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;
  bool stop = false;
  std::thread thread;
};

// A wake-up as the window's: posts that come before its task runs run it once, on the GUI
// thread; one posted before it is deleted runs nothing.
class TestWakeup : public Wakeup {
 public:
  TestWakeup(GuiThread& thread, std::function<void()> task) : gui(thread), state(std::make_shared<State>()) {
    state->task = std::move(task);
  }
  ~TestWakeup() override { state->alive = false; }  // on the GUI thread, as its tasks run
  void Post() override {
    if (state->queued.exchange(true)) return;
    gui.Post([shared = state] {
      shared->queued = false;
      if (shared->alive) shared->task();
    });
  }

 private:
  struct State {
    std::function<void()> task;
    std::atomic<bool> queued{false};
    bool alive = true;
  };
  GuiThread& gui;
  std::shared_ptr<State> state;
};

class TestLiveOwner : public LiveOwner {
 public:
  explicit TestLiveOwner(GuiThread& thread) : gui(thread) {}
  std::unique_ptr<Wakeup> MakeWakeup(std::function<void()> task) override {
    return std::make_unique<TestWakeup>(gui, std::move(task));
  }
  void OnTickDue() override {
    Note();
    ++ticks;
    pipeline->OnTick();
  }
  void OnFrameStepped() override {
    Note();
    ++stepped;
  }

  LivePipeline* pipeline = nullptr;
  std::atomic<int> ticks{0};
  std::atomic<int> stepped{0};
  std::atomic<int> offGuiThread{0};  // calls that came on another thread

 private:
  void Note() {
    if (std::this_thread::get_id() != gui.Id()) ++offGuiThread;
  }
  GuiThread& gui;
};

// The numbers of the frames the view was handed, and the threads it was handed them on.
class TestView : public LiveViewSink {
 public:
  bool IsGlReady() const override { return true; }
  Frame TakeBackUnshownFrame() override { return Frame(); }
  void SetImage(cv::Mat frame, cv::Mat) override {
    std::lock_guard<std::mutex> lock(mutex);
    numbers.push_back(framevideo::ReadNumber(frame));
    if (ThreadName() != "orvik-fetch") ++offFetchThread;
  }
  int FlipCode() const override { return LiveRecordingSink::kNoFlip; }

  std::vector<int> Numbers() {
    std::lock_guard<std::mutex> lock(mutex);
    return numbers;
  }
  std::size_t Count() { return Numbers().size(); }
  int offFetchThread = 0;

 private:
  std::mutex mutex;
  std::vector<int> numbers;
};

// The numbers of the frames a running recording took, as the recorder takes them: only while
// recording, never an empty frame.
class TestRecording : public LiveRecordingSink {
 public:
  bool IsRecording() const override { return recording; }
  void Offer(const cv::Mat& frame, int) override {
    if (!recording || frame.empty()) return;
    std::lock_guard<std::mutex> lock(mutex);
    numbers.push_back(framevideo::ReadNumber(frame));
  }
  std::vector<int> Numbers() {
    std::lock_guard<std::mutex> lock(mutex);
    return numbers;
  }

  std::atomic<bool> recording{false};

 private:
  std::mutex mutex;
  std::vector<int> numbers;
};

const cv::Size kFrameSize{320, 240};

class LivePipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(home.PreferencesFile().parent_path());
    testenv::WriteFile(home.PreferencesFile(), "\n[Settings]\n");
    unsetenv("ORVIKLEAP_TEST_CAMERA");
    gui.Run([&] {
      pipeline = std::make_unique<LivePipeline>(owner, store, recording);
      owner.pipeline = pipeline.get();
      pipeline->SetView(&view);
      pipeline->StartFetch();
    });
  }
  // Deleted on the GUI thread, as the window deletes it.
  void TearDown() override {
    gui.Run([&] { pipeline.reset(); });
  }

  std::filesystem::path RingFile() const { return home.Root() / "Temp" / "Temp.osv"; }

  // A camera made and not opened, and empty rings: the test stores frames itself, as the
  // capture thread would, and tells the pipeline of them.
  DelayRings& StoreByHand() {
    gui.Run([&] {
      const auto held = pipeline->Hold();
      pipeline->MakeCamera(held);
      DelayRings& rings = *pipeline->Rings();
      rings.SetRingFile(RingFile());
      rings.freeSpaceQuery = [](const std::filesystem::path&) { return std::optional<std::uint64_t>(2ull << 30); };
      rings.OpenDiskRing(RingSettings{85, 1'000'000'000});
      rings.StartReading(kFrameSize);
    });
    return *pipeline->Rings();
  }
  // Stores frames from..to-1 and tells of them at once, as a capture the GUI thread is late for.
  void StoreAndTell(DelayRings& rings, int from, int to) {
    std::int64_t count = 0;
    for (int n = from; n < to; ++n) count = rings.StoreFrame(framevideo::MakeFrame(n, kFrameSize));
    pipeline->OnFrameCaptured(count);
  }
  void SetDelay(int frames) {
    gui.Run([&] { pipeline->SetDelay(frames); });
  }
  void Tick() {
    gui.Run([&] { pipeline->OnTick(); });
  }
  bool ViewGot(std::size_t images) {
    return testenv::WaitUntil([&] { return view.Count() >= images; });
  }
  // A tick whose fetch has run, whether it handed anything over or not.
  void TickAndWaitForItsFetch() {
    const long before = pipeline->FetchesRun();
    Tick();
    ASSERT_TRUE(testenv::WaitUntil([&] { return pipeline->FetchesRun() > before; }));
  }

  testenv::TempHome home;
  PreferenceStore store{home.PreferencesFile()};
  GuiThread gui;
  TestLiveOwner owner{gui};
  TestView view;
  TestRecording recording;
  std::unique_ptr<LivePipeline> pipeline;
};

// The view gets the frame the delay names, counted back from the frame the time line stepped
// last: frames stored and not yet told of never move it, and a tick with nothing new hands
// nothing over.
TEST_F(LivePipelineTest, TheViewGetsExactlyTheFrameTheDelayNamesFromTheFramesStepped) {
  DelayRings& rings = StoreByHand();
  SetDelay(3);
  StoreAndTell(rings, 0, 10);
  ASSERT_TRUE(ViewGot(1));
  EXPECT_EQ(view.Numbers(), std::vector<int>({6}));
  EXPECT_EQ(owner.stepped, 10);

  // Stored, not told: the time line has not stepped, so neither does the picture.
  for (int n = 10; n < 15; ++n) rings.StoreFrame(framevideo::MakeFrame(n, kFrameSize));
  ASSERT_NO_FATAL_FAILURE(TickAndWaitForItsFetch());
  EXPECT_EQ(view.Numbers(), std::vector<int>({6}));

  // Another delay at the same count is a new picture.
  SetDelay(0);
  Tick();
  ASSERT_TRUE(ViewGot(2));
  EXPECT_EQ(view.Numbers(), std::vector<int>({6, 9}));

  pipeline->OnFrameCaptured(rings.FramesStored());
  ASSERT_TRUE(ViewGot(3));
  EXPECT_EQ(view.Numbers(), std::vector<int>({6, 9, 14}));
  EXPECT_EQ(owner.stepped, 15);
  gui.Run([&] { EXPECT_EQ(pipeline->FramesStepped(), 15); });
  EXPECT_EQ(owner.offGuiThread, 0);
  EXPECT_EQ(view.offFetchThread, 0);
}

// A running recording takes every delayed frame once, in order, also the ones the time line
// stepped past together; the same count handed over again at another delay is not a new frame,
// and nothing is taken while no recording runs.
TEST_F(LivePipelineTest, TheRecordingTakesEachDelayedFrameOnceInOrder) {
  DelayRings& rings = StoreByHand();
  SetDelay(2);
  StoreAndTell(rings, 0, 3);
  ASSERT_TRUE(ViewGot(1));
  EXPECT_TRUE(recording.Numbers().empty()) << "no recording runs";

  recording.recording = true;
  StoreAndTell(rings, 3, 8);
  ASSERT_TRUE(ViewGot(2));
  EXPECT_EQ(recording.Numbers(), std::vector<int>({1, 2, 3, 4, 5}));
  StoreAndTell(rings, 8, 15);
  ASSERT_TRUE(ViewGot(3));
  EXPECT_EQ(recording.Numbers(), std::vector<int>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));

  Tick();  // nothing new
  SetDelay(0);
  Tick();  // the same count at another delay
  ASSERT_TRUE(ViewGot(4));
  EXPECT_EQ(view.Numbers(), std::vector<int>({0, 5, 12, 14}));
  EXPECT_EQ(recording.Numbers(), std::vector<int>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

// A camera through the whole pipeline: the clock ticks through the owner on the GUI thread, the
// view gets the camera's frames moving forward, the recording each delayed frame once in order,
// and the release ends every thread and removes the disk ring.
TEST_F(LivePipelineTest, ACameraThroughThePipelineFeedsViewAndRecordingUntilReleased) {
  constexpr int kVideoFrames = 90;
  const auto video = home.Root() / "camera.avi";
  ASSERT_TRUE(framevideo::WriteVideo(video, kVideoFrames, kFrameSize, 30));
  setenv("ORVIKLEAP_TEST_CAMERA", video.c_str(), 1);
  recording.recording = true;
  bool opened = false;
  gui.Run([&] {
    const auto held = pipeline->Hold();
    pipeline->MakeCamera(held);
    opened = pipeline->Open(held, 0, RingFile());
    pipeline->SetDelay(5);
    pipeline->StartClock();
  });
  ASSERT_TRUE(opened);
  EXPECT_EQ(pipeline->Rate(), 30.0f);
  ASSERT_TRUE(testenv::WaitUntil([&] { return recording.Numbers().size() >= 60; }));
  gui.Run([&] {
    pipeline->StopClock();
    pipeline->StopCapture();
  });
  EXPECT_GT(owner.ticks, 0);
  EXPECT_EQ(owner.offGuiThread, 0);
  EXPECT_EQ(view.offFetchThread, 0);

  const DelayRings& rings = *pipeline->Rings();
  const std::vector<int> taken = recording.Numbers();
  int gaps = 0;
  for (std::size_t i = 1; i < taken.size(); ++i) {
    const int step = (taken[i] - taken[i - 1] + kVideoFrames) % kVideoFrames;
    EXPECT_NE(step, 0) << "frame " << taken[i] << " taken twice";
    if (step > 1) gaps += step - 1;  // left out of the disk ring on a machine too busy for it
  }
  EXPECT_LE(gaps, rings.FramesLeftOut());
  const std::vector<int> shown = view.Numbers();
  for (std::size_t i = 1; i < shown.size(); ++i) {
    const int step = (shown[i] - shown[i - 1] + kVideoFrames) % kVideoFrames;
    EXPECT_GE(step, 1) << "at " << i;
    EXPECT_LE(step, kVideoFrames / 2) << "at " << i;
  }

  gui.Run([&] { pipeline->Release(); });
  EXPECT_EQ(testenv::ThreadsNamed("orvik-capture"), 0);
  EXPECT_EQ(testenv::ThreadsNamed("orvik-ring"), 0);
  EXPECT_FALSE(std::filesystem::exists(RingFile()));
  EXPECT_FALSE(pipeline->HasCamera());
  EXPECT_EQ(pipeline->FramesBuffered(), 0);
}

}  // namespace
