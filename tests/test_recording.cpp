// Recording, snapshots, the folder tree and the session log of the main window, with a real
// recorder, a real live view under the virtual display and FFmpeg's writer.

#include "mainwindow/MainFrame.h"

#include "app/WxText.h"
#include "mainwindow/RecordingPace.h"
#include "platform/HiddenFiles.h"
#include "tests/support/FrameVideo.h"
#include "tests/support/TestEnv.h"
#include "video/ImagePanel.h"
#include "video/Record.h"

#include <gtest/gtest.h>
#include <wx/log.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <chrono>
#include <ctime>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Every entry of the toolkit's log while it lives.
class LogCapture : public wxLog {
 public:
  LogCapture() : previous_(wxLog::SetActiveTarget(this)) {}
  ~LogCapture() override { wxLog::SetActiveTarget(previous_); }
  bool Has(wxLogLevel level, const std::string& text) const {
    for (const auto& [l, t] : entries_)
      if (l == level && t.find(text) != std::string::npos) return true;
    return false;
  }
  std::string All() const {
    std::string all;
    for (const auto& e : entries_) all += e.second + "\n";
    return all;
  }

 protected:
  void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo&) override {
    entries_.emplace_back(level, ToUtf8(message));
  }

 private:
  wxLog* previous_;
  std::vector<std::pair<wxLogLevel, std::string>> entries_;
};

const char kCodecFails[] =
    "Video recording functionality will not work using the selected codec. Please try a different Video Codec in "
    "Settings.";
const char kCannotStart[] =
    "Video recording could not be started using the selected codec. Please try a different Video Codec in Settings.";

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char b[16];
  std::strftime(b, sizeof b, "%Y-%m-%d", &t);
  return b;
}

fs::path DayFolderUnder(const fs::path& programFolder) {
  const std::string d = Today();
  return programFolder / d.substr(0, 4) / d.substr(0, 7) / d;
}

struct VideoFacts {
  int frames = 0;
  cv::Size size;
  double fps = 0;
  std::vector<int> numbers;  // the number each frame carries, -1 where none can be read
};

VideoFacts ReadVideo(const fs::path& file) {
  VideoFacts facts;
  cv::VideoCapture in(file.string(), cv::CAP_FFMPEG);
  if (!in.isOpened()) return facts;
  facts.fps = in.get(cv::CAP_PROP_FPS);
  cv::Mat m;
  while (in.read(m) && !m.empty()) {
    ++facts.frames;
    facts.size = m.size();
    facts.numbers.push_back(framevideo::ReadNumber(m));
  }
  return facts;
}

// The recordings in a folder: every .mp4 but temp.mp4.
std::set<std::string> Recordings(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".mp4" && name != "temp.mp4") names.insert(name);
  }
  return names;
}

// Waits until the wall clock is early in a second, so that what follows within about half a
// second happens in one second.
void WaitForTheStartOfASecond() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto intoSecond = now.time_since_epoch() % 1s;
  std::this_thread::sleep_for(1s - intoSecond + 20ms);
}

// A bare main window with a real recorder (no camera) and a real live view, fed by the test.
class Recording : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::StartToolkit();
    frame = new MainFrame("t", MainFrame::Bare{});
  }

  void TearDown() override {
    frame->FinishRecording();
    testenv::PumpEvents(20);
    frame->record = nullptr;
    frame->imagePanel = nullptr;
    frame->Destroy();
    testenv::PumpEvents(20);
    record.reset();
  }

  // The main window's preparation without a camera: recorder, folders, writer.
  void Prepare() {
    if (!record) {
      record = std::make_unique<Record>(frame);
      frame->record = record.get();
    }
    frame->PrepareFolders();
    record->SetVideoFolder(frame->dayFolder);
    frame->OpenTempWriter();
  }

  void MakeView() {
    wxGLAttributes attributes;
    attributes.PlatformDefaults().RGBA().DoubleBuffer().Depth(24).EndList();
    view = new ImagePanelGL(frame, frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, attributes);
    frame->imagePanel = view;
    frame->SetClientSize(800, 600);
    frame->Show();
    for (int waited = 0; waited < 5000 && !view->IsGlReady() && !view->HasGlFailed(); waited += 20)
      testenv::PumpEvents(20);
    ASSERT_TRUE(view->IsGlReady()) << "no OpenGL 3.3 core context on this display";
  }

  // Runs a frame tick of its own for about the given time: a new numbered picture of
  // pictureSize each tick.
  void Run(std::chrono::milliseconds duration, cv::Size pictureSize = {640, 480}) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
      view->SetImage(framevideo::MakeFrame(picturesShown++, pictureSize));
      testenv::PumpEvents(std::min<int>(33, int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    end - std::chrono::steady_clock::now()).count()) + 1));
    }
  }

  // Until the view has painted a picture.
  void RunUntilShown() {
    for (int i = 0; i < 200; ++i) {
      {
        std::lock_guard<std::mutex> lock(view->shownFrameMutex);
        if (!view->shownFrame.empty()) return;
      }
      Run(20ms);
    }
    FAIL() << "the view painted nothing";
  }

  // Stops the running recording and waits until its file is complete and reported.
  void Stop() {
    frame->ToggleRecording();
    frame->FinishRecording();
    testenv::PumpEvents(50);
  }

  std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    std::istringstream in(testenv::ReadFile(home.Documents() / "sessionData.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  int FinishedLines() {
    int n = 0;
    for (const auto& line : LogLines()) n += line.find("Recording saved: ") != std::string::npos;
    return n;
  }

  testenv::TempHome home;
  MainFrame* frame = nullptr;
  std::unique_ptr<Record> record;
  ImagePanelGL* view = nullptr;
  int picturesShown = 0;
};

TEST_F(Recording, TwoRecordingsInOneSecondBothSurviveAndNothingIsReplaced) {
  Prepare();
  MakeView();
  RunUntilShown();
  // A file that already carries the name the first recording will want.
  WaitForTheStartOfASecond();
  const std::string wanted = record->date + "-" + [] {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char b[16];
    std::strftime(b, sizeof b, "%H%M%S", &t);
    return std::string(b);
  }() + ".mp4";
  testenv::WriteFile(frame->dayFolder / wanted, "not a recording of ours");

  frame->ToggleRecording();
  const std::string first = record->lastFile;
  Run(400ms);
  // Stop and start again at once: the first file is finished before the second gets a name.
  frame->ToggleRecording();
  frame->ToggleRecording();
  const std::string second = record->lastFile;
  Run(400ms);
  Stop();

  ASSERT_EQ(first.substr(0, 17), wanted.substr(0, 17)) << "the test left its second";
  const std::string stem = wanted.substr(0, wanted.size() - 4);
  EXPECT_EQ(first, stem + "-2.mp4");
  EXPECT_EQ(second, stem + "-3.mp4");
  EXPECT_EQ(testenv::ReadFile(frame->dayFolder / wanted), "not a recording of ours");
  EXPECT_EQ(Recordings(frame->dayFolder), (std::set<std::string>{wanted, first, second}));
  for (const std::string& name : {first, second}) {
    const VideoFacts facts = ReadVideo(frame->dayFolder / name);
    EXPECT_GE(facts.frames, 10) << name;
    EXPECT_LE(facts.frames, 14) << name;
  }
  EXPECT_EQ(FinishedLines(), 2);
}

TEST_F(Recording, PreparingAgainFinishesTheRecordingFirst) {
  Prepare();
  MakeView();
  RunUntilShown();
  frame->ToggleRecording();
  const std::string name = record->lastFile;
  Run(600ms);
  Prepare();  // settings applied while recording
  EXPECT_FALSE(frame->isRecording);
  EXPECT_FALSE(frame->recordingThread.joinable());
  testenv::PumpEvents(50);

  const VideoFacts facts = ReadVideo(frame->dayFolder / name);
  EXPECT_GE(facts.frames, 15);
  EXPECT_EQ(FinishedLines(), 1);
  EXPECT_EQ(Recordings(frame->dayFolder), std::set<std::string>{name});
  {
    std::lock_guard<std::mutex> lock(frame->videoWriterMutex);
    EXPECT_TRUE(frame->videoWriter.isOpened());
  }
  // And the next recording works.
  frame->ToggleRecording();
  EXPECT_TRUE(frame->isRecording);
  Run(400ms);
  Stop();
  EXPECT_EQ(Recordings(frame->dayFolder).size(), 2u);
}

TEST_F(Recording, FramesOfAnotherSizeAreScaledToTheWriters) {
  Prepare();  // the writer takes the recorder's 640 x 480
  MakeView();
  Run(200ms, {320, 240});
  RunUntilShown();
  frame->ToggleRecording();
  const std::string name = record->lastFile;
  Run(300ms, {320, 240});
  Run(300ms, {1280, 720});
  Stop();
  const VideoFacts facts = ReadVideo(frame->dayFolder / name);
  EXPECT_GE(facts.frames, 15);
  EXPECT_EQ(facts.size, cv::Size(640, 480));
}

TEST_F(Recording, AnUnknownCodecRefusesToRecordAndSaysSo) {
  frame->WritePreference("Settings", "VideoCodec", "XXXX");
  LogCapture log;
  Prepare();
  EXPECT_TRUE(log.Has(wxLOG_Message, kCodecFails)) << log.All();
  MakeView();
  RunUntilShown();

  frame->ToggleRecording();
  EXPECT_TRUE(log.Has(wxLOG_Message, kCannotStart)) << log.All();
  EXPECT_FALSE(frame->isRecording);
  EXPECT_FALSE(frame->recordingThread.joinable());
  Run(200ms);
  frame->ToggleRecording();  // still nothing to stop
  EXPECT_FALSE(frame->isRecording);
  EXPECT_TRUE(Recordings(frame->dayFolder).empty());
  EXPECT_EQ(FinishedLines(), 0);
}

TEST_F(Recording, NoRecordingBeforeTheViewHasPaintedAFrame) {
  Prepare();
  MakeView();
  frame->ToggleRecording();
  testenv::PumpEvents(300);  // no picture handed to the view
  Stop();
  EXPECT_TRUE(Recordings(frame->dayFolder).empty());
  EXPECT_EQ(FinishedLines(), 0);
  std::lock_guard<std::mutex> lock(frame->videoWriterMutex);
  EXPECT_TRUE(frame->videoWriter.isOpened());
}

TEST_F(Recording, PrepareFoldersForEveryKindOfVideoPath) {
  struct Case {
    const char* name;
    std::string value;  // Settings/VideoPath; "" for none
    bool existsBefore;
  };
  const Case cases[] = {
      {"empty: the documents folder", "", false},
      {"existing", (home.Root() / "videos").string(), true},
      {"nested, not there yet", (home.Root() / "a" / "b" / "c").string(), false},
      {"non-ASCII", (home.Root() / "Träning åäö 日本" / "ü").string(), false},
  };
  record = std::make_unique<Record>(frame);
  frame->record = record.get();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.existsBefore) fs::create_directories(c.value);
    frame->WritePreference("Settings", "VideoPath", ToWx(c.value));
    frame->PrepareFolders();

    const fs::path root = c.value.empty() ? home.Documents() : fs::path(c.value);
    EXPECT_EQ(frame->ReadPreference("Settings", "VideoPath"), root.string());
    EXPECT_EQ(frame->videoRoot, root);
    EXPECT_EQ(frame->programFolder, (root / "Orvikleap").string());
    EXPECT_EQ(frame->dayFolder, DayFolderUnder(root / "Orvikleap"));
    EXPECT_TRUE(fs::is_directory(frame->dayFolder));
    EXPECT_TRUE(fs::is_directory(root / "Orvikleap" / "Temp"));
    EXPECT_EQ(record->bufferPath, root / "Orvikleap" / "Temp" / "Temp.osv");
  }
  // The writer goes where the folders are, with any characters.
  frame->OpenTempWriter();
  EXPECT_TRUE(fs::exists(frame->dayFolder / "temp.mp4"));
  EXPECT_NE(frame->dayFolder.string().find("Träning åäö 日本"), std::string::npos);
}

TEST_F(Recording, SnapshotIsAPngOfTheShownFrameAndNeverReplacesOne) {
  Prepare();
  MakeView();
  auto pngs = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(frame->dayFolder))
      if (entry.path().extension() == ".png") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
    return names;
  };
  frame->SaveSnapshot();  // nothing painted yet: nothing written
  EXPECT_TRUE(pngs().empty());
  RunUntilShown();
  cv::Mat shown;
  {
    std::lock_guard<std::mutex> lock(view->shownFrameMutex);
    shown = view->shownFrame.clone();
  }
  WaitForTheStartOfASecond();
  frame->SaveSnapshot();
  frame->SaveSnapshot();

  const auto written2 = pngs();
  ASSERT_EQ(written2.size(), 2u);
  EXPECT_TRUE(std::regex_match(written2[0], std::regex(R"(\d{4}-\d{2}-\d{2}-\d{6}\.png)"))) << written2[0];
  EXPECT_EQ(written2[0].substr(0, 10), record->date);
  EXPECT_EQ(written2[1], written2[0].substr(0, 17) + "-2.png");
  const cv::Mat written = cv::imread((frame->dayFolder / written2[0]).string(), cv::IMREAD_COLOR);
  ASSERT_EQ(written.size(), shown.size());
  EXPECT_EQ(cv::norm(written, shown, cv::NORM_INF), 0);

  // A snapshot that cannot be written says so.
  LogCapture log;
  frame->dayFolder = home.Root() / "gone";
  frame->SaveSnapshot();
  EXPECT_TRUE(log.Has(wxLOG_Error, "The snapshot could not be saved")) << log.All();
}

TEST_F(Recording, SessionLogStartsEmptyEachRunWithStampedLines) {
  testenv::WriteFile(home.Documents() / "sessionData.log", "a line of the last run\n");
  frame->WriteLog("first");
  frame->WriteLog("second with ü");
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 2u);
  const std::regex stamp(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] (.*))");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, stamp)) << lines[0];
  EXPECT_EQ(m[1], "first");
  ASSERT_TRUE(std::regex_match(lines[1], m, stamp)) << lines[1];
  EXPECT_EQ(m[1], "second with ü");
  EXPECT_EQ(lines[0].substr(1, 10), Today());
}

// ---- The whole main window: camera, frame tick, live view, recording ----

class RecordingWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::UsePrivateDisplay();
    video = home.Root() / "numbered.avi";
    ASSERT_TRUE(framevideo::WriteVideo(video, 600, {640, 480}, 30));
    ::setenv("ORVIKLEAP_TEST_CAMERA", video.c_str(), 1);
    testenv::StartToolkit();
    frame = new MainFrame("OrvikLeap | Velmora Studios");
    for (int i = 0; i < 100 && !Shown(); ++i) testenv::PumpEvents(50);
  }
  void TearDown() override {
    if (frame) {
      frame->Destroy();
      testenv::PumpEvents(100);
    }
    ::unsetenv("ORVIKLEAP_TEST_CAMERA");
  }

  bool Shown() {
    if (!frame->imagePanel) return false;
    std::lock_guard<std::mutex> lock(frame->imagePanel->shownFrameMutex);
    return !frame->imagePanel->shownFrame.empty();
  }
  void Stop() {
    frame->ToggleRecording();
    frame->FinishRecording();
    testenv::PumpEvents(100);
  }
  int FinishedLines() {
    std::istringstream in(testenv::ReadFile(home.Documents() / "sessionData.log"));
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.find("Recording saved: ") != std::string::npos;
    return n;
  }

  testenv::TempHome home;
  fs::path video;
  MainFrame* frame = nullptr;
};

TEST_F(RecordingWindow, ThreeSecondsAt30FpsFromTheTestCamera) {
  ASSERT_TRUE(Shown()) << "the live view shows no camera picture";
  Record* record = frame->record;
  const fs::path temp = frame->dayFolder / "temp.mp4";
  EXPECT_TRUE(fs::exists(temp));
  EXPECT_FALSE(hidden::IsHidden(temp));  // the first of a run stays visible

  frame->ToggleRecording();
  ASSERT_TRUE(frame->isRecording);
  const std::string startedAs = record->lastFile;
  testenv::PumpEvents(3000);
  Stop();
  EXPECT_FALSE(frame->isRecording);

  // "<date of the camera opening>-hhmmss.mp4" in the day folder.
  EXPECT_TRUE(std::regex_match(startedAs, std::regex(R"(\d{4}-\d{2}-\d{2}-\d{6}\.mp4)"))) << startedAs;
  EXPECT_EQ(startedAs.substr(0, 10), record->date);
  EXPECT_EQ(frame->dayFolder, DayFolderUnder(home.Documents() / "Orvikleap"));
  const fs::path file = frame->dayFolder / startedAs;
  ASSERT_TRUE(fs::exists(file)) << file;
  EXPECT_EQ(Recordings(frame->dayFolder), std::set<std::string>{startedAs});

  const VideoFacts facts = ReadVideo(file);
  EXPECT_NEAR(facts.frames, 90, 4.5);
  EXPECT_EQ(facts.size, cv::Size(640, 480));
  EXPECT_NEAR(facts.fps, 30, 0.01);
  // The camera's pictures, in the order they were shown.
  int carried = 0, backwards = 0, last = -1;
  for (int n : facts.numbers) {
    if (n < 0) continue;
    ++carried;
    if (n < last) ++backwards;
    last = n;
  }
  EXPECT_GT(carried, facts.frames * 9 / 10);
  EXPECT_EQ(backwards, 0);

  // Ready for the next one: temp.mp4 open again and hidden; the recording reported once.
  EXPECT_TRUE(fs::exists(temp));
  EXPECT_TRUE(hidden::IsHidden(temp));
  EXPECT_FALSE(hidden::IsHidden(file));
  {
    std::lock_guard<std::mutex> lock(frame->videoWriterMutex);
    EXPECT_TRUE(frame->videoWriter.isOpened());
  }
  EXPECT_EQ(FinishedLines(), 1);
}

TEST_F(RecordingWindow, PreparingAgainDuringARecordingKeepsIt) {
  ASSERT_TRUE(Shown());
  frame->ToggleRecording();
  const std::string name = frame->record->lastFile;
  testenv::PumpEvents(1000);
  frame->PrepareRecord();  // what applying settings does
  EXPECT_FALSE(frame->isRecording);
  testenv::PumpEvents(300);

  const VideoFacts facts = ReadVideo(frame->dayFolder / name);
  EXPECT_GE(facts.frames, 25);
  EXPECT_EQ(FinishedLines(), 1);
  {
    std::lock_guard<std::mutex> lock(frame->videoWriterMutex);
    EXPECT_TRUE(frame->videoWriter.isOpened());
  }
  frame->ToggleRecording();
  EXPECT_TRUE(frame->isRecording);
  testenv::PumpEvents(500);
  Stop();
  EXPECT_EQ(Recordings(frame->dayFolder).size(), 2u);
  EXPECT_EQ(FinishedLines(), 2);
}

TEST_F(RecordingWindow, ClosingTheWindowWhileRecordingFinishesTheFile) {
  ASSERT_TRUE(Shown());
  frame->ToggleRecording();
  const fs::path file = frame->dayFolder / frame->record->lastFile;
  testenv::PumpEvents(700);
  frame->Destroy();
  frame = nullptr;
  testenv::PumpEvents(300);
  EXPECT_GE(ReadVideo(file).frames, 15);
}

// ---- The recording thread's schedule, without a writer ----

TEST(RecordingPace, LateWritesOweTheMissedSlotsAndAHopelessBacklogIsDropped) {
  using Clock = RecordingPace::Clock;
  RecordingPace pace(25);  // 40 ms slots
  const Clock::time_point t0{};
  pace.Start(t0);
  EXPECT_EQ(pace.Written(t0 + 10ms), 0);  // on time
  EXPECT_EQ(pace.Next(), t0 + 40ms);
  // Written at 130 ms: the slots of 80 and 120 ms have passed.
  EXPECT_EQ(pace.Written(t0 + 130ms), 2);
  EXPECT_EQ(pace.Next(), t0 + 160ms);
  EXPECT_EQ(pace.Written(t0 + 200ms), 1);  // a deadline reached exactly counts as passed
  EXPECT_EQ(pace.Next(), t0 + 240ms);
  // Over a second behind: given up, counted, and the schedule goes on from now.
  EXPECT_EQ(pace.Written(t0 + 1500ms), 0);
  EXPECT_EQ(pace.Skipped(), 31);  // 280 ... 1480 ms
  EXPECT_EQ(pace.Next(), t0 + 1540ms);
  // Stopped at 1600 ms: the slot of 1540 has passed, the one of 1580 too; 1620 has not.
  EXPECT_EQ(pace.OwedAtStop(t0 + 1600ms), 2);
  EXPECT_EQ(pace.OwedAtStop(t0 + 1620ms), 0);  // exactly at a deadline: not yet that slot's

  // Every slot of ten seconds is filled, fresh or repeated, however the writes fall.
  RecordingPace steady(30);
  steady.Start(t0);
  long slots = 0;
  Clock::time_point now = t0;
  for (int i = 0; now < t0 + 10s; ++i) {
    now = std::max(now, steady.Next());     // the thread sleeps until the deadline
    now += i % 7 == 0 ? 90ms : 5ms;         // a write that overruns now and then
    const long owed = steady.Written(now);
    slots += 1 + owed;
    now += owed * 2ms;                      // the repeats
  }
  slots += steady.OwedAtStop(now);
  EXPECT_NEAR(double(slots), double((now - t0) / 1ms) / 1000 * 30, 1.5);
  EXPECT_EQ(steady.Skipped(), 0);
}

}  // namespace
