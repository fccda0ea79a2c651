// The main window as the coach sees it: built in full with the test camera, showing the frame
// that lies the chosen delay back, re-themed, and closed through its close box.

#include "video/ImagePanel.h"  // before anything that includes the system's GL header

#include "mainwindow/Language.h"
#include "mainwindow/liveview/LiveStats.h"
#include "mainwindow/MainFrame.h"
#include "tests/support/FrameVideo.h"
#include "tests/support/LiveProbe.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WindowProbe.h"
#include "uibase/Tell.h"
#include "video/CameraSource.h"
#include "video/DelayRings.h"
#include "widgets/OrvikComboBox.h"
#include "widgets/OrvikStatic.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <wx/panel.h>
#include <wx/weakref.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

namespace {

class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::UsePrivateDisplay();
    video = home.Root() / "numbered.avi";
    ASSERT_TRUE(framevideo::WriteVideo(video, 1200, {320, 240}, 30));
    ::setenv("ORVIKLEAP_TEST_CAMERA", video.c_str(), 1);
    testenv::StartToolkit();
  }
  void TearDown() override { ::unsetenv("ORVIKLEAP_TEST_CAMERA"); }

  MainFrame* Build() {
    testenv::ServeOnAnyFreePort();
    auto* frame = new MainFrame("OrvikLeap | Velmora Studios");
    testenv::PumpEvents(200);
    return frame;
  }

  testenv::TempHome home;
  fs::path video;
};

TEST_F(MainWindow, LiveViewShowsTheFrameThatLiesTheDelayBack) {
  MainFrame* frame = Build();
  const WindowProbe probe(frame);
  ASSERT_NE(probe.LiveView(), nullptr);
  ASSERT_NE(liveprobe::Rings(frame), nullptr);
  EXPECT_EQ(probe.CameraNames()[0], "Camera 1:  Test camera");
  // About 90 frames: both rings hold some.
  ASSERT_TRUE(testenv::WaitUntil([&] { return liveprobe::NewestStored(frame) >= 90; }));

  // Freeze the capture so "newest" stands still, then let the ticks show each delay.
  liveprobe::Camera(frame)->StopCapture();
  const int newest = liveprobe::NewestStored(frame);
  ASSERT_GT(newest, 60);
  for (int delay : {0, 1, 27, 29, 45}) {  // memory ring and disk ring
    frame->SetDelay(delay);
    testenv::WaitUntil([&] { return liveprobe::NumberShown(frame) == newest - delay; });
    EXPECT_EQ(liveprobe::NumberShown(frame), newest - delay) << "delay " << delay;
  }
  probe.Close();
  testenv::PumpEvents(100);
}

// The live view follows the camera: each frame it shows is newer than the one before.
TEST_F(MainWindow, LiveViewShowsTheCameraFramesInTheirOrder) {
  MainFrame* frame = Build();
  const WindowProbe probe(frame);
  std::vector<int> shown;
  ASSERT_TRUE(testenv::WaitUntil([&] {
    const int n = liveprobe::NumberShown(frame);
    if (n >= 0 && (shown.empty() || n != shown.back())) shown.push_back(n);
    return shown.size() >= 30;
  }));
  for (std::size_t i = 1; i < shown.size(); ++i) EXPECT_GT(shown[i], shown[i - 1]) << "at " << i;
  probe.Close();
  testenv::PumpEvents(100);
}

// The live view is handed a frame only when there is a new one to show: each frame the camera
// stores once, in its order, and with the camera stopped nothing at all until the delay or the
// mirroring changes. The clock runs at the camera's rate, so a tick that came just before a
// frame used to hand the one before over again.
TEST_F(MainWindow, TheLiveViewIsHandedEachNewFrameOnce) {
  MainFrame* frame = Build();
  const WindowProbe probe(frame);
  std::mutex mutex;
  std::vector<int> handed;
  {
    const auto held = liveprobe::HoldFetch(frame);  // no fetch runs while the hook is set
    probe.LiveView()->frameHanded = [&](const cv::Mat& picture) {
      const int n = framevideo::ReadNumber(picture);
      std::lock_guard<std::mutex> lock(mutex);
      handed.push_back(n);
    };
  }
  const auto taken = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(handed, {});
  };
  std::vector<int> running;
  ASSERT_TRUE(testenv::WaitUntil([&] {
    const std::vector<int> more = taken();
    running.insert(running.end(), more.begin(), more.end());
    return running.size() >= 60;
  }));
  for (std::size_t i = 1; i < running.size(); ++i) EXPECT_GT(running[i], running[i - 1]) << "at " << i;

  liveprobe::Camera(frame)->StopCapture();
  ASSERT_TRUE(testenv::WaitUntil([&] { return liveprobe::FramesStepped(frame) == liveprobe::Rings(frame)->FramesStored(); }));
  const int newest = liveprobe::NewestStored(frame);
  ASSERT_TRUE(liveprobe::WaitForTicks(frame, 3));  // the fetches of the last frames are done
  taken();
  ASSERT_TRUE(liveprobe::WaitForTicks(frame, 5));
  EXPECT_EQ(taken(), std::vector<int>{}) << "handed over with nothing new";
  frame->SetDelay(1);
  ASSERT_TRUE(liveprobe::WaitForTicks(frame, 5));
  EXPECT_EQ(taken(), std::vector<int>{newest - 1});
  probe.LiveView()->MirrorImage(wxHORIZONTAL);
  ASSERT_TRUE(liveprobe::WaitForTicks(frame, 5));
  EXPECT_EQ(taken().size(), 1u) << "the mirrored picture";
  {
    const auto held = liveprobe::HoldFetch(frame);
    probe.LiveView()->frameHanded = nullptr;
  }
  const wxWeakRef<MainFrame> gone(frame);
  probe.Close();
  ASSERT_TRUE(testenv::WaitUntil([&] { return !gone; }));
}

TEST_F(MainWindow, ThemeOfThePreferencesIsAppliedToEveryRegisteredWindow) {
  fs::create_directories(home.PreferencesFile().parent_path());
  testenv::WriteFile(home.PreferencesFile(), "[Settings]\nTheme=Light\n");
  MainFrame* frame = Build();
  const WindowProbe probe(frame);
  EXPECT_EQ(probe.TopBar()->GetBackgroundColour(), LightPalette[0]);
  EXPECT_EQ(probe.TickLabel()->GetForegroundColour(), LightPalette[4]);

  probe.WritePreference("Settings", "Theme", "Classic");
  frame->ApplyTheme();
  EXPECT_EQ(probe.TopBar()->GetBackgroundColour(), ClassicPalette[0]);
  EXPECT_EQ(probe.DisplayFpsLabel()->GetForegroundColour(), ClassicPalette[4]);
  EXPECT_EQ(probe.DisplayFpsLabel()->GetBackgroundColour(), ClassicPalette[0]);
  // The tinted icons take slot 2 of the new palette.
  const wxImage icon = probe.FpsIcon()->GetBitmap().ConvertToImage();
  bool found = false;
  for (int y = 0; y < icon.GetHeight() && !found; ++y)
    for (int x = 0; x < icon.GetWidth() && !found; ++x)
      found = icon.GetAlpha(x, y) == 255 && icon.GetRed(x, y) == ClassicPalette[2].Red() &&
              icon.GetBlue(x, y) == ClassicPalette[2].Blue();
  EXPECT_TRUE(found);
  probe.Close();
  testenv::PumpEvents(100);
}

TEST_F(MainWindow, LanguageWithoutAKeyShowsTheEnglishText) {
  // A copy of the data files whose Swedish table lacks the camera label.
  const fs::path data = home.Root() / "data";
  fs::create_directories(data);
  fs::copy(testenv::SourceDir() / "Assets", data / "Assets", fs::copy_options::recursive);
  fs::create_directories(data / "Languages");
  fs::copy(testenv::SourceDir() / "Languages" / "en.json", data / "Languages" / "en.json");
  testenv::WriteFile(data / "Languages" / "sv.json", R"({"toppanel": {}})");
  fs::current_path(data);
  fs::create_directories(home.PreferencesFile().parent_path());
  testenv::WriteFile(home.PreferencesFile(), "[General]\nlanguage=sv\n");
  auto* frame = new MainFrame("t", MainFrame::Bare{});
  const WindowProbe probe(frame);
  EXPECT_EQ(frame->Translate({"toppanel", "camera"}, "x"),
            GetTranslation(probe.EnglishLanguage(), {"toppanel", "camera"}, "y"));
  EXPECT_NE(frame->Translate({"toppanel", "camera"}, "x"), "x");
  probe.Close();
  fs::current_path(testenv::SourceDir());
}

// What the program tells is read from the table of the language in use, with its values put in
// by name; a text the table lacks is the English the caller gives.
TEST(Tell, TextsComeFromTheLanguageInUseWithTheirValuesByName) {
  testenv::UsePrivateDisplay();
  testenv::TempHome home;
  testenv::StartToolkit();
  fs::create_directories(home.PreferencesFile().parent_path());
  testenv::WriteFile(home.PreferencesFile(), "[General]\nlanguage=sv\n");
  auto* frame = new MainFrame("t", MainFrame::Bare{});
  const WindowProbe probe(frame);
  const tell::Wording missing{
      {"messages", "filelocation", "missing"}, "The folder {folder} does not exist.", {{"folder", "/v/{status} 100%"}}};
  {
    testenv::LogCapture log;
    tell::Error(*frame, missing);
    tell::Message(*frame, {"messages", "nosuchgroup", "nosuchkey"}, "{n} frames", {{"n", "7"}});
    EXPECT_TRUE(log.Has(wxLOG_Error, "Mappen /v/{status} 100% finns inte.")) << log.All();
    EXPECT_TRUE(log.Has(wxLOG_Message, "7 frames")) << log.All();
    EXPECT_EQ(log.Count(), 2u) << log.All();
  }
  EXPECT_EQ(tell::Text(*frame, missing), "Mappen /v/{status} 100% finns inte.");
  EXPECT_EQ(tell::Text(EnglishOnly(), missing), "The folder /v/{status} 100% does not exist.");
  probe.Close();
}

// Every text of a table by its key path ("messages/update/mismatch").
void CollectTexts(const nlohmann::json& node, const std::string& path, std::map<std::string, std::string>& texts) {
  if (node.is_string()) texts[path] = node.get<std::string>();
  if (node.is_object())
    for (const auto& [key, value] : node.items()) CollectTexts(value, path.empty() ? key : path + "/" + key, texts);
}

std::set<std::string> NamedValues(const std::string& text) {
  static const std::regex name("\\{[a-z]+\\}");
  return {std::sregex_token_iterator(text.begin(), text.end(), name), std::sregex_token_iterator()};
}

// A Swedish text that lost a "{file}" would show without it, and one under a misspelt key would
// never be read: both tables hold the same key paths, each text with the same named values.
TEST(LanguageFiles, SwedishHasEveryEnglishTextWithTheSameNamedValues) {
  std::map<std::string, std::string> english, swedish;
  CollectTexts(LoadLanguageTable(testenv::SourceDir() / "Languages" / "en.json"), "", english);
  CollectTexts(LoadLanguageTable(testenv::SourceDir() / "Languages" / "sv.json"), "", swedish);
  ASSERT_TRUE(english.count("toppanel/camera"));
  for (const auto& [path, text] : english) {
    const auto it = swedish.find(path);
    if (it == swedish.end()) {
      ADD_FAILURE() << "sv.json lacks " << path;
      continue;
    }
    EXPECT_EQ(NamedValues(it->second), NamedValues(text)) << path << ": " << it->second;
  }
  for (const auto& [path, text] : swedish) EXPECT_TRUE(english.count(path)) << "en.json lacks " << path;
}

TEST(CameraList, EntriesAreNumberedFromOneWithTwoBlanks) {
  std::vector<camera::CameraEntry> two(2);
  two[0].name = "USB Camera";
  two[1].name = "Gym cam \xc3\xb6";
  EXPECT_EQ(CameraListNames(two), (std::vector<std::string>{"Camera 1:  USB Camera", "Camera 2:  Gym cam \xc3\xb6"}));
  EXPECT_EQ(CameraListNames({}), (std::vector<std::string>{"No cameras  found"}));
}

TEST(MainWindowNoCamera, ShowsTheNoInputPicture) {
  testenv::UsePrivateDisplay();
  testenv::TempHome home;
  ::unsetenv("ORVIKLEAP_TEST_CAMERA");
  testenv::StartToolkit();
  testenv::ServeOnAnyFreePort();
  auto* frame = new MainFrame("t");
  const WindowProbe probe(frame);
  if (!camera::ListCameras().empty()) GTEST_SKIP() << "this machine has a camera";
  EXPECT_EQ(probe.CameraNames()[0], "No cameras  found");
  EXPECT_EQ(probe.CameraCombo()->GetString(0), "No cameras  found");
  const cv::Mat noInput = cv::imread((testenv::SourceDir() / "Assets" / "NoInput.png").string());
  ASSERT_FALSE(noInput.empty());
  testenv::WaitUntil([&] { return !probe.LiveView()->shownFrame.Latest().frame.empty(); });
  EXPECT_EQ(probe.LiveView()->shownFrame.Latest().frame.size(), noInput.size());
  // The picture is one frame: the capture figures keep their "NULL" texts, whole, once the
  // statistics have been laid out again.
  EXPECT_TRUE(testenv::WaitUntil([&] { return probe.DisplayFpsLabel()->GetLabel() != "Fps: NULL"; }));
  for (OrvikStaticText* label :
       {probe.DisplayFpsLabel(), probe.TickLabel(), probe.CaptureFpsLabel(), probe.CaptureMsLabel()}) {
    SCOPED_TRACE(label->GetLabel().ToStdString());
    EXPECT_GE(label->GetSize().x, label->GetTextExtent(label->GetLabel()).x);
  }
  EXPECT_EQ(probe.CaptureFpsLabel()->GetLabel(), "Fps: NULL");
  probe.Close();
  testenv::PumpEvents(100);
}

// The program as a coach starts it: with the test camera, then the close box.
TEST(Program, RunsWithTheTestCameraAndQuitsThroughItsCloseBox) {
  testenv::UsePrivateDisplay();
  testenv::TempHome home;
  const fs::path video = home.Root() / "numbered.avi";
  ASSERT_TRUE(framevideo::WriteVideo(video, 300, {640, 480}, 30));
  const fs::path log = home.Root() / "out.log";
  testenv::ServeOnAnyFreePort();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("ORVIKLEAP_TEST_CAMERA", video.c_str(), 1);
    ::setenv("ORVIKLEAP_LOG_STDERR", "1", 1);
    std::freopen(log.c_str(), "w", stderr);
    ::execl(ORVIKLEAP_EXE, ORVIKLEAP_EXE, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Ten seconds once the main window is up; starting it may take long on a loaded machine.
  const std::string title = "OrvikLeap | Velmora Studios";
  EXPECT_TRUE(testenv::WaitUntil([&] { return testenv::HasWindowNamed(title); }));
  // Running: the picture on the screen moves on.
  const cv::Mat first = testenv::GrabScreen();
  cv::Mat screen;
  EXPECT_TRUE(testenv::WaitUntil([&] {
    screen = testenv::GrabScreen();
    return !first.empty() && !screen.empty() && cv::norm(first, screen, cv::NORM_INF) > 0;
  }));
  if (!screen.empty()) cv::imwrite(ORVIK_BUILD_DIR "/tests/mainwindow.png", screen);
  EXPECT_TRUE(testenv::CloseWindowNamed(title));
  int status = 0;
  bool ended = false;
  testenv::WaitUntil([&] { return (ended = ::waitpid(pid, &status, WNOHANG) == pid); });
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "the program did not end after its close box\n" << testenv::ReadFile(log);
  }
  ASSERT_TRUE(WIFEXITED(status)) << testenv::ReadFile(log);
  EXPECT_EQ(WEXITSTATUS(status), 0) << testenv::ReadFile(log);
  EXPECT_FALSE(screen.empty());
}

}  // namespace
