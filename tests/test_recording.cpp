// Recording, snapshots, the folder tree and the session log of the main window: what it tells
// the coach about the recorder's work (tests/test_recorder.cpp drives the recorder alone), and
// the whole window with the test camera, its frame clock and its record button.

#include "mainwindow/MainFrame.h"

#include "uibase/WxText.h"
#include "mainwindow/TimeLine.h"
#include "platform/HiddenFiles.h"
#include "tests/support/FrameVideo.h"
#include "tests/support/LiveProbe.h"
#include "tests/support/TestEnv.h"
#include "tests/support/XInput.h"
#include "tests/support/WindowProbe.h"
#include "video/ImagePanel.h"
#include "video/CameraSource.h"
#include "video/DelayRings.h"
#include "widgets/OrvikStatic.h"

#include <gtest/gtest.h>
#include <wx/eventfilter.h>
#include <wx/log.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <ctime>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using framevideo::Backwards;
using framevideo::ReadVideo;
using framevideo::Recordings;
using framevideo::VideoFacts;

namespace {

// The program's own messages, word for word.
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

// Waits until the wall clock is early in a second, so that what follows within about half a
// second happens in one second.
void WaitForTheStartOfASecond() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto intoSecond = now.time_since_epoch() % 1s;
  std::this_thread::sleep_for(1s - intoSecond + 20ms);
}

// A bare main window with a real recorder (no camera), fed by the test as its frame clock would
// feed it; a real live view where the shown frame matters.
class Recording : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::StartToolkit();
    frame = new MainFrame("t", MainFrame::Bare{});
    probe = WindowProbe(frame);
  }

  void TearDown() override {
    probe.FinishRecording();
    testenv::PumpEvents(20);
    probe.SetLiveView(nullptr);
    probe.Close();
    testenv::PumpEvents(20);
  }

  // The main window's preparation without a camera: recorder, folders, writer.
  void Prepare() {
    liveprobe::MakeRecorder(frame);
    probe.PrepareFolders();
    probe.OpenTempWriter();
  }

  void MakeView() {
    wxGLAttributes attributes;
    attributes.PlatformDefaults().RGBA().DoubleBuffer().Depth(24).EndList();
    view = new ImagePanelGL(frame, frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, attributes);
    // The drawing panel is a second child of the frame: the view is sized as its one child would be.
    frame->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
      view->SetSize(frame->GetClientSize());
      event.Skip();
    });
    probe.SetLiveView(view);
    frame->SetClientSize(800, 600);
    frame->Show();
    testenv::WaitUntil([this] { return view->IsGlReady() || view->HasGlFailed(); });
    ASSERT_TRUE(view->IsGlReady()) << "no OpenGL 3.3 core context on this display";
  }

  // Runs a frame tick of its own for about the given time: a new numbered picture of
  // pictureSize each tick, for the recorder and the view.
  void Run(std::chrono::milliseconds duration, cv::Size pictureSize = {640, 480}) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
      const cv::Mat picture = framevideo::MakeFrame(picturesShown++, pictureSize);
      probe.Recording().Offer(picture);
      if (view) view->SetImage(picture);
      testenv::PumpEvents(std::min<int>(33, int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    end - std::chrono::steady_clock::now()).count()) + 1));
    }
  }

  // Until the view has painted a picture.
  void RunUntilShown() {
    const bool shown = testenv::WaitUntil([this] {
      if (!view->shownFrame.Latest().frame.empty()) return true;
      Run(20ms);
      return false;
    });
    if (!shown) FAIL() << "the view painted nothing";
  }

  // Stops the running recording and waits until its file is complete and reported.
  void Stop() {
    frame->ToggleRecording();
    probe.FinishRecording();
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
  WindowProbe probe;
  ImagePanelGL* view = nullptr;
  int picturesShown = 0;
};

TEST_F(Recording, AnUnknownCodecRefusesToRecordAndSaysSo) {
  probe.WritePreference("Settings", "VideoCodec", "XXXX");
  testenv::LogCapture log;
  Prepare();
  EXPECT_TRUE(log.Has(wxLOG_Message, kCodecFails)) << log.All();

  frame->ToggleRecording();
  EXPECT_TRUE(log.Has(wxLOG_Message, kCannotStart)) << log.All();
  EXPECT_FALSE(probe.RecordingNow());
  Run(200ms);
  frame->ToggleRecording();  // still nothing to stop
  EXPECT_FALSE(probe.RecordingNow());
  EXPECT_TRUE(Recordings(probe.DayFolder()).empty());
  EXPECT_EQ(FinishedLines(), 0);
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
  liveprobe::MakeRecorder(frame);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.existsBefore) fs::create_directories(c.value);
    probe.WritePreference("Settings", "VideoPath", ToWx(c.value));
    probe.PrepareFolders();

    const fs::path root = c.value.empty() ? home.Documents() : fs::path(c.value);
    EXPECT_EQ(probe.ReadPreference("Settings", "VideoPath"), root.string());
    EXPECT_EQ(probe.VideoRoot(), root);
    EXPECT_EQ(probe.ProgramFolder(), (root / "Orvikleap").string());
    EXPECT_EQ(probe.DayFolder(), DayFolderUnder(root / "Orvikleap"));
    EXPECT_TRUE(fs::is_directory(probe.DayFolder()));
    EXPECT_TRUE(fs::is_directory(root / "Orvikleap" / "Temp"));
    EXPECT_EQ(probe.RingFile(), root / "Orvikleap" / "Temp" / "Temp.osv");
  }
  // The writer goes where the folders are, with any characters.
  probe.OpenTempWriter();
  EXPECT_TRUE(fs::exists(probe.DayFolder() / "temp.mp4"));
  EXPECT_NE(probe.DayFolder().string().find("Träning åäö 日本"), std::string::npos);
}

TEST_F(Recording, SnapshotIsAPngOfTheShownFrameAndNeverReplacesOne) {
  Prepare();
  MakeView();
  auto pngs = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(probe.DayFolder()))
      if (entry.path().extension() == ".png") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
    return names;
  };
  frame->SaveSnapshot();  // nothing painted yet: nothing written
  EXPECT_TRUE(pngs().empty());
  RunUntilShown();
  const cv::Mat shown = view->shownFrame.Copy();
  WaitForTheStartOfASecond();
  frame->SaveSnapshot();
  frame->SaveSnapshot();

  const auto written2 = pngs();
  ASSERT_EQ(written2.size(), 2u);
  EXPECT_TRUE(std::regex_match(written2[0], std::regex(R"(\d{4}-\d{2}-\d{2}-\d{6}\.png)"))) << written2[0];
  EXPECT_EQ(written2[0].substr(0, 10), liveprobe::OpeningDate(frame));
  EXPECT_EQ(written2[1], written2[0].substr(0, 17) + "-2.png");
  const cv::Mat written = cv::imread((probe.DayFolder() / written2[0]).string(), cv::IMREAD_COLOR);
  ASSERT_EQ(written.size(), shown.size());
  EXPECT_EQ(cv::norm(written, shown, cv::NORM_INF), 0);

  // A snapshot that cannot be written says so.
  testenv::LogCapture log;
  probe.SetDayFolder(home.Root() / "gone");
  frame->SaveSnapshot();
  EXPECT_TRUE(log.Has(wxLOG_Error, "The snapshot could not be saved")) << log.All();
}

TEST_F(Recording, SessionLogStartsEmptyEachRunWithStampedLines) {
  testenv::WriteFile(home.Documents() / "sessionData.log", "a line of the last run\n");
  probe.WriteLog("first");
  probe.WriteLog("second with ü");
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

TEST_F(Recording, AFullDiskEndsTheRecordingSaysWhyKeepsWhatWasWrittenAndTheNextOneWorks) {
  probe.WritePreference("Settings", "VideoCodec", "MJPG");  // large frames fill the room soon
  Prepare();
  testenv::LogCapture log;
  testenv::FileSizeLimit limit(1500 * 1000);
  frame->ToggleRecording();
  ASSERT_TRUE(probe.RecordingNow());
  const fs::path file = probe.DayFolder() / probe.LastFile();
  // The recording ends by itself once the file cannot grow.
  testenv::WaitUntil([this] {
    Run(50ms, {640, 480});
    return !probe.RecordingNow();
  });
  EXPECT_FALSE(probe.RecordingNow());
  probe.FinishRecording();
  testenv::PumpEvents(50);
  limit.Lift();

  EXPECT_TRUE(log.Has(wxLOG_Error, file.string())) << log.All();
  EXPECT_TRUE(log.Has(wxLOG_Error, std::strerror(EFBIG))) << log.All();
  EXPECT_EQ(FinishedLines(), 0);
  bool failedLine = false;
  for (const auto& line : LogLines())
    failedLine |= line.find("Recording failed: " + file.string()) != std::string::npos;
  EXPECT_TRUE(failedLine);
  // What was written before the disk filled plays, in order, under the recording's name.
  const VideoFacts facts = ReadVideo(file);
  EXPECT_GE(facts.frames, 20);
  EXPECT_EQ(Backwards(facts.numbers), 0);

  // With the room back, the next press records again.
  frame->ToggleRecording();
  ASSERT_TRUE(probe.RecordingNow()) << log.All();
  const std::string next = probe.LastFile();
  Run(600ms);
  Stop();
  EXPECT_GE(ReadVideo(probe.DayFolder() / next).frames, 12);
  EXPECT_EQ(FinishedLines(), 1);
  EXPECT_FALSE(log.Has(wxLOG_Message, kCannotStart)) << log.All();
}

TEST_F(Recording, ATakeThatCouldNotBeRenamedSurvivesTheNextStart) {
  Prepare();
  testenv::LogCapture log;
  frame->ToggleRecording();
  // The final name lies in a folder that is gone by the time the recording stops.
  probe.Recording().SetTarget(home.Root() / "gone" / "take.mp4");
  Run(1500ms);
  Stop();
  EXPECT_TRUE(log.Has(wxLOG_Error, "is kept as " + (probe.DayFolder() / "temp.mp4").string())) << log.All();
  EXPECT_EQ(FinishedLines(), 0);
  const std::string kept = testenv::ReadFile(probe.DayFolder() / "temp.mp4");
  ASSERT_GT(kept.size(), 1000u);

  // The next start of the program moves it aside before it opens a new temp.mp4.
  probe.SetLiveView(nullptr);
  view = nullptr;
  probe.Close();
  testenv::PumpEvents(50);
  frame = new MainFrame("t", MainFrame::Bare{});
  probe = WindowProbe(frame);
  Prepare();
  std::vector<fs::path> recovered;
  for (const auto& entry : fs::directory_iterator(probe.DayFolder()))
    if (entry.path().filename().string().find("-recovered") != std::string::npos) recovered.push_back(entry.path());
  ASSERT_EQ(recovered.size(), 1u);
  EXPECT_TRUE(std::regex_match(recovered[0].filename().string(),
                               std::regex(R"(\d{4}-\d{2}-\d{2}-\d{6}-recovered\.mp4)")));
  EXPECT_EQ(testenv::ReadFile(recovered[0]), kept);
  const VideoFacts facts = ReadVideo(recovered[0]);
  EXPECT_GE(facts.frames, 40);
  EXPECT_EQ(Backwards(facts.numbers), 0);
  bool logged = false;
  for (const auto& line : LogLines()) logged |= line.find("Recovered") != std::string::npos;
  EXPECT_TRUE(logged);
  EXPECT_TRUE(probe.Recording().WriterOpen());
}

TEST_F(Recording, ClosingLeavesNoEmptyTempBehind) {
  Prepare();
  const fs::path temp = probe.DayFolder() / "temp.mp4";
  ASSERT_TRUE(fs::exists(temp));
  probe.Close();
  testenv::PumpEvents(50);
  frame = new MainFrame("t", MainFrame::Bare{});
  probe = WindowProbe(frame);
  EXPECT_FALSE(fs::exists(temp));
}

// ---- The whole main window: camera, frame tick, live view, recording ----

class RecordingWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::UsePrivateDisplay();
    video = home.Root() / "numbered.avi";
    ASSERT_TRUE(framevideo::WriteVideo(video, 900, {640, 480}, 30));
    ::setenv("ORVIKLEAP_TEST_CAMERA", video.c_str(), 1);
    testenv::StartToolkit();
    testenv::ServeOnAnyFreePort();
    frame = new MainFrame("OrvikLeap | Velmora Studios");
    probe = WindowProbe(frame);
    testenv::WaitUntil([this] { return Shown(); });
  }
  void TearDown() override {
    if (frame) {
      probe.Close();
      testenv::PumpEvents(100);
    }
    ::unsetenv("ORVIKLEAP_TEST_CAMERA");
  }

  bool Shown() {
    return probe.LiveView() && !probe.LiveView()->shownFrame.Latest().frame.empty();
  }
  // A click on the record button, as the coach starts or stops a recording.
  void ClickRecord() {
    const bool was = probe.RecordingNow();
    xinput::Click(probe.TimeLinePanel()->recordButton);
    ASSERT_TRUE(testenv::WaitUntil([&] { return probe.RecordingNow() != was; }));
  }
  void Stop() {
    ClickRecord();
    probe.FinishRecording();
    testenv::PumpEvents(100);
  }
  int FinishedLines() {
    std::istringstream in(testenv::ReadFile(home.Documents() / "sessionData.log"));
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.find("Recording saved: ") != std::string::npos;
    return n;
  }
  // The frames the takes say they dropped, in all.
  long DroppedTold() {
    std::istringstream in(testenv::ReadFile(home.Documents() / "sessionData.log"));
    const std::string told = "Recording fell behind; ";
    long n = 0;
    for (std::string line; std::getline(in, line);)
      if (const auto at = line.find(told); at != std::string::npos) n += std::atol(line.c_str() + at + told.size());
    return n;
  }

  testenv::TempHome home;
  fs::path video;
  MainFrame* frame = nullptr;
  WindowProbe probe;
};

TEST_F(RecordingWindow, ATakeFromTheTestCameraHoldsItsPicturesInOrderAt30Fps) {
  ASSERT_TRUE(Shown()) << "the live view shows no camera picture";
  const fs::path temp = probe.DayFolder() / "temp.mp4";
  EXPECT_TRUE(fs::exists(temp));
  EXPECT_FALSE(hidden::IsHidden(temp));  // the first of a run stays visible

  ClickRecord();
  ASSERT_TRUE(probe.RecordingNow());
  const std::string startedAs = probe.LastFile();
  // Three seconds of the file's time; how long a busy machine takes for them is not ours.
  ASSERT_TRUE(testenv::WaitUntil([&] { return probe.Recording().FramesWritten() >= 90; }));
  frame->ToggleRecording();
  probe.FinishRecording();
  testenv::PumpEvents(100);
  EXPECT_FALSE(probe.RecordingNow());

  // "<date of the camera opening>-hhmmss.mp4" in the day folder.
  EXPECT_TRUE(std::regex_match(startedAs, std::regex(R"(\d{4}-\d{2}-\d{2}-\d{6}\.mp4)"))) << startedAs;
  EXPECT_EQ(startedAs.substr(0, 10), liveprobe::OpeningDate(frame));
  EXPECT_EQ(probe.DayFolder(), DayFolderUnder(home.Documents() / "Orvikleap"));
  const fs::path file = probe.DayFolder() / startedAs;
  ASSERT_TRUE(fs::exists(file)) << file;
  EXPECT_EQ(Recordings(probe.DayFolder()), std::set<std::string>{startedAs});

  const VideoFacts facts = ReadVideo(file);
  // Every frame written reaches the file.
  EXPECT_GE(facts.frames, 90) << testenv::ReadFile(home.Documents() / "sessionData.log");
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
  EXPECT_TRUE(probe.Recording().WriterOpen());
  EXPECT_EQ(FinishedLines(), 1);
}

TEST_F(RecordingWindow, PreparingAgainDuringARecordingKeepsIt) {
  ASSERT_TRUE(Shown());
  ClickRecord();
  const std::string name = probe.LastFile();
  testenv::PumpEvents(1000);
  frame->PrepareRecord();  // what applying settings does
  EXPECT_FALSE(probe.RecordingNow());
  testenv::PumpEvents(300);

  const VideoFacts facts = ReadVideo(probe.DayFolder() / name);
  EXPECT_GE(facts.frames, 25);
  EXPECT_EQ(FinishedLines(), 1);
  EXPECT_TRUE(probe.Recording().WriterOpen());
  ClickRecord();
  EXPECT_TRUE(probe.RecordingNow());
  testenv::PumpEvents(500);
  Stop();
  EXPECT_EQ(Recordings(probe.DayFolder()).size(), 2u);
  EXPECT_EQ(FinishedLines(), 2);
}

TEST_F(RecordingWindow, ClosingTheWindowWhileRecordingFinishesTheFile) {
  ASSERT_TRUE(Shown());
  ClickRecord();
  const fs::path file = probe.DayFolder() / probe.LastFile();
  testenv::PumpEvents(700);
  probe.Close();
  frame = nullptr;
  testenv::PumpEvents(300);
  EXPECT_GE(ReadVideo(file).frames, 15);
}

// The number of each new picture a view paints, in order, collected at each paint from the
// hand-over's recent list, so none is missed however the paints fall.
class PaintedNumbers : public wxEventFilter {
 public:
  explicit PaintedNumbers(ImagePanelGL* view) : view_(view) {
    view_->shownFrame.ArmRecent(64);
    seen_ = view_->shownFrame.Latest().serial;
    wxEvtHandler::AddFilter(this);
  }
  ~PaintedNumbers() override {
    wxEvtHandler::RemoveFilter(this);
    view_->shownFrame.DisarmRecent();
  }
  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() != wxEVT_PAINT || event.GetEventObject() != view_) return Event_Skip;
    for (const auto& picture : view_->shownFrame.NewSince(seen_, std::chrono::steady_clock::now())) {
      numbers.push_back(framevideo::ReadNumber(picture.frame));
      seen_ = picture.serial;
    }
    return Event_Skip;
  }
  std::vector<int> numbers;

 private:
  ImagePanelGL* view_;
  std::uint64_t seen_ = 0;
};

class RecordingEveryFrame : public RecordingWindow, public ::testing::WithParamInterface<int> {};

TEST_P(RecordingEveryFrame, TenSecondsHoldEveryDelayedFrameOnceInOrder) {
  ASSERT_TRUE(Shown()) << "the live view shows no camera picture";
  const int delayFrames = GetParam();
  if (delayFrames > 0) {
    ASSERT_TRUE(testenv::WaitUntil([&] { return liveprobe::Rings(frame)->FramesBuffered() >= delayFrames + 30; }));
    frame->SetDelay(delayFrames);
    testenv::PumpEvents(500);
  }
  // What the view paints meanwhile, picture by picture.
  PaintedNumbers painted(probe.LiveView());
  ClickRecord();
  ASSERT_TRUE(probe.RecordingNow());
  const std::string name = probe.LastFile();
  // Ten seconds of the file's time. How many of them step by one is the machine's business (the
  // recording benchmark measures it); that nothing painted is missing and nothing goes back is
  // the program's.
  ASSERT_TRUE(testenv::WaitUntil([&] { return probe.Recording().FramesWritten() >= 300; }, 120000));
  ClickRecord();
  probe.FinishRecording();
  testenv::PumpEvents(100);

  // The file holds the delayed frames as the frame clock fetched them, each once and in order:
  // every picture the view painted, those it had no time to paint, and those the clock stepped
  // past; only a slot whose frame was overdue repeats one.
  auto fold = [](const std::vector<int>& numbers) {
    std::vector<int> runs;
    for (int n : numbers)
      if (n >= 0 && (runs.empty() || runs.back() != n)) runs.push_back(n);
    return runs;
  };
  const VideoFacts facts = ReadVideo(probe.DayFolder() / name);
  const std::vector<int> file = fold(facts.numbers);
  const std::vector<int> view = fold(painted.numbers);
  ASSERT_GT(file.size(), 30u);
  EXPECT_TRUE(std::is_sorted(file.begin(), file.end(), std::less_equal<int>())) << "frames repeat or go back";
  // The camera (a file) gives each of its frames in turn, so the take holds a run of them; a
  // recording too late for some of them says how many it dropped.
  const long dropped = DroppedTold();
  EXPECT_LE(file.back() - file.front() + 1 - long(file.size()), dropped) << "camera frames are missing from the file";
  // From the first picture painted after the take began; one the view skipped is no fault.
  const auto first = std::find_if(view.begin(), view.end(), [&](int n) { return n >= file.front(); });
  ASSERT_NE(first, view.end()) << "the file holds " << file.front() << ".." << file.back() << ", the view painted "
                               << view.size() << " pictures";
  int missing = 0;
  for (auto at = first; at != view.end() && *at <= file.back(); ++at)
    missing += !std::binary_search(file.begin(), file.end(), *at);
  EXPECT_LE(missing, 1 + dropped) << "pictures the view painted are not in the file";
  std::cout << testenv::ReadFile(home.Documents() / "sessionData.log");
  EXPECT_EQ(FinishedLines(), 1);
}

INSTANTIATE_TEST_SUITE_P(Delays, RecordingEveryFrame, ::testing::Values(0, 150),
                         [](const auto& param) { return param.param ? "FiveSecondsLate" : "Live"; });

TEST(RecordingCrash, AKilledProgramsTakeIsRecoveredAtTheNextStart) {
  testenv::UsePrivateDisplay();
  testenv::TempHome home;
  const fs::path video = home.Root() / "numbered.avi";
  ASSERT_TRUE(framevideo::WriteVideo(video, 600, {640, 480}, 30));
  const fs::path marker = home.Root() / "marker";
  const fs::path written = home.Root() / "written";

  ::setenv("ORVIKLEAP_TEST_CAMERA", video.c_str(), 1);
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl(RECORDING_CRASH_PROBE, RECORDING_CRASH_PROBE, marker.c_str(), written.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::unsetenv("ORVIKLEAP_TEST_CAMERA");
  ASSERT_GT(child, 0);
  testenv::WaitUntil([&] { return fs::exists(marker); });
  const std::string state = fs::exists(marker) ? testenv::ReadFile(marker) : "";
  // Ten seconds of the take written; the last second's fragment may not have reached the disk.
  if (state == "recording")
    testenv::WaitUntil([&] { return std::atol(testenv::ReadFile(written).c_str()) >= 10 * 30; }, 120000);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_EQ(state, "recording");
  EXPECT_TRUE(WIFSIGNALED(status));

  const fs::path day = DayFolderUnder(home.Documents() / "Orvikleap");
  ASSERT_TRUE(fs::exists(day / "temp.mp4"));
  const auto leftBytes = fs::file_size(day / "temp.mp4");

  // The next start.
  testenv::StartToolkit();
  auto* frame = new MainFrame("t", MainFrame::Bare{});
  const WindowProbe probe(frame);
  liveprobe::MakeRecorder(frame);
  probe.PrepareFolders();
  probe.OpenTempWriter();

  std::vector<fs::path> recovered;
  for (const auto& entry : fs::directory_iterator(day))
    if (entry.path().filename().string().find("-recovered.mp4") != std::string::npos) recovered.push_back(entry.path());
  ASSERT_EQ(recovered.size(), 1u);
  EXPECT_EQ(fs::file_size(recovered[0]), leftBytes);
  const VideoFacts facts = ReadVideo(recovered[0]);
  EXPECT_GE(facts.frames, 8 * 30);
  EXPECT_EQ(Backwards(facts.numbers), 0);

  probe.Close();
  testenv::PumpEvents(50);
}

}  // namespace
