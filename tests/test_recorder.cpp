// The recorder without a window or a display: frames offered as the frame clock fetches them,
// FFmpeg's writer, real files, and the session log.

#include "mainwindow/recorder/Recorder.h"

#include "mainwindow/recorder/FrameQueue.h"
#include "mainwindow/recorder/RecordingPace.h"
#include "platform/HiddenFiles.h"
#include "tests/support/FrameVideo.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <cerrno>
#include <cstring>
#include <set>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using framevideo::Backwards;
using framevideo::ReadVideo;
using framevideo::Recordings;
using framevideo::VideoFacts;

namespace {

// The numbers with repeats folded: what a file holds when each frame is in it once.
std::vector<int> Folded(const std::vector<int>& numbers) {
  std::vector<int> runs;
  for (int n : numbers)
    if (runs.empty() || runs.back() != n) runs.push_back(n);
  return runs;
}

std::vector<int> Range(int first, int count) {
  std::vector<int> numbers;
  for (int n = first; n < first + count; ++n) numbers.push_back(n);
  return numbers;
}

class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(day);
    setup.file = day / "temp.mp4";
    setup.codec = "H264";
    setup.size = {640, 480};
    setup.fps = 30;
  }

  // Starts a take called name; its outcome lands in outcomes once the thread has finished.
  fs::path Start(const std::string& name = "take.mp4") {
    const auto target =
        recorder->Start(name, [this](const Recorder::Outcome& outcome) { outcomes.push_back(outcome); });
    EXPECT_TRUE(target.has_value());
    EXPECT_TRUE(recorder->IsRecording());
    return target.value_or(fs::path());
  }

  // Offers frames first .. first+count-1 as the clock would, each once it took the one before
  // and the writer has them all, so a busy machine loses none on the way.
  void Feed(int first, int count, cv::Size size = {640, 480}, int flip = Recorder::kNoFlip) {
    for (int n = first; n < first + count && recorder->IsRecording(); ++n) {
      recorder->Offer(framevideo::MakeFrame(n, size), flip);
      ++offered;
      ASSERT_TRUE(testenv::WaitUntil([&] {
        return !recorder->IsRecording() || (recorder->Waiting() == 0 && recorder->FramesWritten() >= offered);
      }));
    }
  }

  void Finish() {
    recorder->Finish();
    offered = 0;
  }

  std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    std::istringstream in(testenv::ReadFile(logFile));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  bool Logged(const std::string& text) {
    for (const auto& line : LogLines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  testenv::TempHome home;
  fs::path day = home.Root() / "day";
  fs::path logFile = home.Root() / "session.log";
  SessionLog log{logFile};
  std::unique_ptr<Recorder> recorder = std::make_unique<Recorder>(log);
  Recorder::Setup setup;
  std::vector<Recorder::Outcome> outcomes;  // read only after Finish
  long offered = 0;
};

TEST_F(RecorderTest, EachOfferedFrameOnceInOrderAndTwoTakesOfOneNameReplaceNothing) {
  ASSERT_EQ(recorder->OpenWriter(setup).fault, Recorder::Fault::None);
  testenv::WriteFile(day / "take.mp4", "not a recording of ours");
  const fs::path first = Start();
  Feed(0, 12);
  // Stop and start again at once: the first file is finished before the second gets a name.
  recorder->Stop();
  const fs::path second = Start();
  Feed(12, 12);
  Finish();

  EXPECT_EQ(first, day / "take-2.mp4");
  EXPECT_EQ(second, day / "take-3.mp4");
  EXPECT_EQ(testenv::ReadFile(day / "take.mp4"), "not a recording of ours");
  EXPECT_EQ(Recordings(day), (std::set<std::string>{"take.mp4", "take-2.mp4", "take-3.mp4"}));
  ASSERT_EQ(outcomes.size(), 2u);
  int start = 0;
  for (const auto& outcome : outcomes) {
    SCOPED_TRACE(outcome.target.string());
    EXPECT_TRUE(outcome.saved);
    EXPECT_FALSE(outcome.failed);
    EXPECT_EQ(outcome.taken, 12);
    const VideoFacts facts = ReadVideo(outcome.target);
    EXPECT_EQ(Folded(facts.numbers), Range(start, 12));
    EXPECT_EQ(facts.size, cv::Size(640, 480));
    EXPECT_NEAR(facts.fps, 30, 0.01);
    start += 12;
  }
  // Ready for the next one: temp.mp4 open again and hidden, the takes visible.
  EXPECT_TRUE(recorder->WriterOpen());
  EXPECT_TRUE(hidden::IsHidden(setup.file));
  EXPECT_FALSE(hidden::IsHidden(second));
}

TEST_F(RecorderTest, TheSameFrameFetchedAgainIsTakenOnceAndRepeatsOnlyFillSlots) {
  ASSERT_EQ(recorder->OpenWriter(setup).fault, Recorder::Fault::None);
  Start();
  const cv::Mat a = framevideo::MakeFrame(0, {640, 480});
  const cv::Mat b = framevideo::MakeFrame(1, {640, 480});
  // The clock ticked three times before the camera's next frame, then twice more.
  for (const cv::Mat& frame : {a, a, a, b, b}) recorder->Offer(frame);
  ASSERT_TRUE(testenv::WaitUntil([&] { return recorder->Waiting() == 0 && recorder->FramesWritten() >= 2; }));
  Finish();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].taken, 2);
  EXPECT_EQ(Folded(ReadVideo(outcomes[0].target).numbers), (std::vector<int>{0, 1}));
}

TEST_F(RecorderTest, FramesOfAnotherSizeAreScaledAndMirroringIsKept) {
  ASSERT_EQ(recorder->OpenWriter(setup).fault, Recorder::Fault::None);  // 640 x 480
  Start();
  Feed(0, 8, {320, 240}, 1);
  Feed(8, 8, {1280, 720}, 1);
  Finish();
  ASSERT_EQ(outcomes.size(), 1u);
  const VideoFacts facts = ReadVideo(outcomes[0].target, 1);
  EXPECT_EQ(facts.size, cv::Size(640, 480));
  EXPECT_EQ(Folded(facts.numbers), Range(0, 16));
}

TEST_F(RecorderTest, AWriterThatCannotOpenRefusesEveryStart) {
  struct Case {
    const char* name;
    Recorder::Setup setup;
    Recorder::Fault fault;
  };
  const Case cases[] = {
      {"unknown codec", {day / "temp.mp4", "XXXX", {640, 480}, 30}, Recorder::Fault::Codec},
      {"no folder known", {fs::path(), "H264", {640, 480}, 30}, Recorder::Fault::Codec},
      {"folder gone", {home.Root() / "gone" / "temp.mp4", "H264", {640, 480}, 30}, Recorder::Fault::File},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(recorder->OpenWriter(c.setup).fault, c.fault);
    EXPECT_FALSE(recorder->WriterOpen());
    Recorder::Refusal refusal;
    EXPECT_FALSE(recorder->Start(
        "take.mp4", [](const Recorder::Outcome&) { ADD_FAILURE() << "a refused take ran"; }, &refusal));
    EXPECT_EQ(refusal.fault, c.fault);
    EXPECT_FALSE(recorder->IsRecording());
    recorder->Offer(framevideo::MakeFrame(0, {640, 480}));
    EXPECT_EQ(recorder->Waiting(), 0u);
  }
  EXPECT_TRUE(Recordings(day).empty());
}

TEST_F(RecorderTest, NoFrameNoRecording) {
  ASSERT_EQ(recorder->OpenWriter(setup).fault, Recorder::Fault::None);
  Start();
  Finish();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_FALSE(outcomes[0].saved);
  EXPECT_FALSE(outcomes[0].failed);
  EXPECT_TRUE(Recordings(day).empty());
  EXPECT_TRUE(recorder->WriterOpen());
}

TEST_F(RecorderTest, ReopeningTheWriterFinishesTheTakeFirst) {
  ASSERT_EQ(recorder->OpenWriter(setup).fault, Recorder::Fault::None);
  const fs::path first = Start();
  Feed(0, 15);
  EXPECT_EQ(recorder->OpenWriter(setup).fault, Recorder::Fault::None);  // settings applied while recording
  EXPECT_FALSE(recorder->IsRecording());
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0].saved);
  EXPECT_EQ(Folded(ReadVideo(first).numbers), Range(0, 15));
  EXPECT_TRUE(recorder->WriterOpen());
  // And the next take works.
  offered = 0;
  Start();
  Feed(15, 10);
  Finish();
  EXPECT_EQ(Recordings(day).size(), 2u);
}

TEST_F(RecorderTest, AFullDiskEndsTheTakeKeepsWhatWasWrittenAndTheNextOneWorks) {
  setup.codec = "MJPG";  // large frames fill the room soon
  ASSERT_EQ(recorder->OpenWriter(setup).fault, Recorder::Fault::None);
  testenv::FileSizeLimit limit(1500 * 1000);
  const fs::path target = Start();
  // The take ends by itself once the file cannot grow.
  Feed(0, 3000);
  EXPECT_FALSE(recorder->IsRecording());
  Finish();
  limit.Lift();

  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0].failed);
  EXPECT_TRUE(outcomes[0].kept);
  EXPECT_FALSE(outcomes[0].saved);
  EXPECT_EQ(outcomes[0].target, target);
  EXPECT_NE(outcomes[0].reason.find(std::strerror(EFBIG)), std::string::npos) << outcomes[0].reason;
  EXPECT_TRUE(Logged("Recording failed: " + target.string()));
  // What was written before the disk filled plays, in order, under the take's name.
  const VideoFacts facts = ReadVideo(target);
  EXPECT_GE(facts.frames, 20);
  EXPECT_EQ(Backwards(facts.numbers), 0);

  // With the room back, the next start records again.
  Start();
  Feed(5000, 12);
  Finish();
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_TRUE(outcomes[1].saved);
  EXPECT_EQ(Folded(ReadVideo(outcomes[1].target).numbers), Range(5000, 12));
}

TEST_F(RecorderTest, ATakeThatCouldNotBeRenamedIsRecoveredByTheNextRun) {
  ASSERT_EQ(recorder->OpenWriter(setup).fault, Recorder::Fault::None);
  Start();
  // The final name lies in a folder that is gone by the time the take stops.
  recorder->SetTarget(home.Root() / "gone" / "take.mp4");
  Feed(0, 45);
  Finish();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0].renameFailed);
  EXPECT_FALSE(outcomes[0].saved);
  EXPECT_TRUE(Logged("Recording kept as " + setup.file.string()));
  const std::string kept = testenv::ReadFile(setup.file);
  ASSERT_GT(kept.size(), 1000u);
  EXPECT_FALSE(recorder->WriterOpen());  // nothing writes over the take

  // The next run moves it aside before it opens a new temp.mp4.
  recorder.reset();
  recorder = std::make_unique<Recorder>(log);
  ASSERT_EQ(recorder->OpenWriter(setup).fault, Recorder::Fault::None);
  std::vector<fs::path> recovered;
  for (const auto& entry : fs::directory_iterator(day))
    if (entry.path().filename().string().find("-recovered") != std::string::npos) recovered.push_back(entry.path());
  ASSERT_EQ(recovered.size(), 1u);
  EXPECT_EQ(testenv::ReadFile(recovered[0]), kept);
  const VideoFacts facts = ReadVideo(recovered[0]);
  EXPECT_GE(facts.frames, 40);
  EXPECT_EQ(Backwards(facts.numbers), 0);
  EXPECT_TRUE(Logged("Recovered an unfinished recording as " + recovered[0].string()));
}

TEST_F(RecorderTest, ClosingTheIdleWriterLeavesNoEmptyTemp) {
  ASSERT_EQ(recorder->OpenWriter(setup).fault, Recorder::Fault::None);
  ASSERT_TRUE(fs::exists(setup.file));
  recorder->CloseIdleWriter();
  EXPECT_FALSE(fs::exists(setup.file));
  EXPECT_FALSE(recorder->WriterOpen());
}

TEST_F(RecorderTest, ItsThreadsAreNamed) {
  ASSERT_EQ(recorder->OpenWriter(setup).fault, Recorder::Fault::None);
  Start();
  Feed(0, 3);
  EXPECT_TRUE(testenv::WaitUntil([] { return testenv::ThreadsNamed("orvik-record") == 1; }));
  // The encoder's own worker threads inherit the name.
  EXPECT_GE(testenv::ThreadsNamed("orvik-encode"), 1);
  Finish();
  EXPECT_EQ(testenv::ThreadsNamed("orvik-record"), 0);
}

// ---- The queue to the encoder ----

TEST(FrameQueue, ARepeatGivesWayToNewFramesOnceTheQueueIsHalfFull) {
  FrameQueue queue(4);
  const cv::Mat frame = framevideo::MakeFrame(0, {64, 48});
  struct Case {
    bool repeat;
    bool taken;
  };
  // A stalled encoder: repeats fill half the queue, new frames the rest.
  for (const Case c : {Case{true, true}, Case{true, true}, Case{true, false}, Case{false, true}, Case{false, true},
                       Case{false, false}, Case{true, false}})
    EXPECT_EQ(queue.Push(frame, c.repeat), c.taken) << (c.repeat ? "repeat" : "new frame");
  cv::Mat out;
  ASSERT_TRUE(queue.Pop(out));
  EXPECT_FALSE(queue.Push(frame, true)) << "three queued: still half full or more";
  EXPECT_TRUE(queue.Push(frame));
  queue.Close();
  EXPECT_FALSE(queue.Push(frame));
  int left = 0;
  while (queue.Pop(out)) ++left;
  EXPECT_EQ(left, 4);
}

// ---- The recording thread's schedule, without a writer ----

TEST(RecordingPace, EachNewFrameOnceAndARepeatOnlyWhenASlotsFrameIsOverdue) {
  using Clock = RecordingPace::Clock;
  RecordingPace pace(25);  // 40 ms slots; a frame may come 200 ms after its slot ended
  const Clock::time_point t0{};
  pace.Start(t0);
  pace.Filled();                            // the picture shown at the start: slot 0
  EXPECT_EQ(pace.Deadline(), t0 + 280ms);   // slot 1 ends at 80 ms, its frame is due by 280 ms
  EXPECT_EQ(pace.Owed(t0 + 279ms), 0);
  pace.Filled();                            // a new picture at 279 ms fills it
  EXPECT_EQ(pace.Owed(t0 + 320ms), 1);      // slot 2 ended at 120 ms, 200 ms ago, without a picture
  pace.Filled();
  EXPECT_EQ(pace.Owed(t0 + 400ms), 2);      // slots 3 and 4 ended at 160 and 200 ms
  pace.Filled();
  pace.Filled();
  EXPECT_EQ(pace.Slots(), 5);
  EXPECT_EQ(pace.Skipped(), 0);
  // Over a second behind: given up, counted, and the schedule goes on.
  EXPECT_EQ(pace.Owed(t0 + 1700ms), 0);
  EXPECT_EQ(pace.Skipped(), 32);
  EXPECT_EQ(pace.Deadline(), t0 + 1720ms);
  // At a slow rate two periods are the longer wait.
  RecordingPace slow(5);
  slow.Start(t0);
  slow.Filled();
  EXPECT_EQ(slow.Deadline(), t0 + 800ms);  // slot 1 ends at 400 ms

  // Frames at the file's rate as a frame clock samples them: now and then one comes a whole
  // period late, beside the next, and others up to just under a period late. Every frame fills
  // one slot, none is repeated, and the file lasts as long as the recording.
  RecordingPace steady(30);
  const auto period = steady.Period();
  steady.Start(t0);
  steady.Filled();
  long repeats = 0;
  for (int n = 1; n <= 300; ++n) {
    const auto lateBy = n % 7 == 0 ? period + period / 5 : n % 5 == 0 ? period * 9 / 10 : period / 10;
    const Clock::time_point arrived = t0 + n * period + lateBy;
    for (long owed = steady.Owed(arrived); owed > 0; --owed, ++repeats) steady.Filled();
    steady.Filled();
  }
  EXPECT_EQ(repeats, 0);
  EXPECT_EQ(steady.Owed(t0 + 301 * period), 0);
  // A view that stops: once overdue, one repeat per slot; a stop owes every slot up to it.
  EXPECT_EQ(steady.Owed(t0 + 303 * period + 200ms), 2);
  EXPECT_EQ(steady.OwedAtStop(t0 + 311 * period), 10);

  // A fetch held back four ticks: its frames come together afterwards, each fills its own slot
  // and nothing is repeated, so the file is no longer than the recording.
  RecordingPace held(30);
  held.Start(t0);
  held.Filled();
  const Clock::time_point together = t0 + 6 * period;  // slot 1 ended 4 periods before
  EXPECT_EQ(held.Owed(together), 0);
  for (int n = 1; n <= 5; ++n) held.Filled();
  EXPECT_EQ(held.Owed(together + 200ms), 0);
  EXPECT_EQ(held.OwedAtStop(t0 + 7 * period), 1);
}

}  // namespace
