// Start-up, the application object, the splash window, the palettes and the main window's
// preferences and language table, against real windows under the virtual display.

#include "app/App.h"
#include "uibase/Images.h"
#include "app/SplashScreen.h"
#include "uibase/UiDefinitions.h"
#include "mainwindow/Language.h"
#include "mainwindow/MainFrame.h"
#include "tests/support/FrameVideo.h"
#include "services/Crasher.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WindowProbe.h"

#include <gtest/gtest.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/display.h>
#include <wx/panel.h>
#include <wx/statbmp.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdio>
#include <sys/wait.h>
#include <thread>

namespace fs = std::filesystem;
using testenv::ReadFile;
using testenv::WriteFile;

namespace {

// The toolkit starts once a process, with the application object of that moment; a case after
// another in the same process starts its own application here.
App* StartApp() {
  testenv::ServeOnAnyFreePort();
  auto* app = new App;
  const bool started = testenv::ToolkitStarted();
  wxApp::SetInstance(app);
  if (started)
    app->CallOnInit();
  else
    testenv::StartToolkit();
  return app;
}

// Copies what the program reads at run time into a fresh folder and makes it the working
// directory while it lives; `skip` names a file to leave out.
class DataFolder {
 public:
  DataFolder(const fs::path& root, const std::string& skip) {
    const fs::path data = root / "data";
    for (const char* dir : {"Assets", "Languages"}) {
      fs::create_directories(data / dir);
      for (const auto& entry : fs::directory_iterator(testenv::SourceDir() / dir))
        if (entry.path().filename() != skip) fs::copy(entry.path(), data / dir / entry.path().filename());
    }
    fs::current_path(data);
  }
  ~DataFolder() { fs::current_path(before); }

 private:
  const fs::path before = fs::current_path();
};

TEST(Palettes, HoldTheirTablesWithOpaqueSlots) {
  EXPECT_EQ(ClassicPalette[0], wxColour(55, 55, 59));
  EXPECT_EQ(ClassicPalette[14], wxColour(75, 75, 75));
  EXPECT_EQ(LightPalette[1], wxColour(140, 255, 181));
  EXPECT_EQ(LightPalette[12], wxColour(50, 255, 60));
  EXPECT_EQ(ClassicPalette[1], ClassicPalette[5]);
  EXPECT_EQ(LightPalette[9], LightPalette[14]);
  for (int i = 0; i < 15; ++i) {
    EXPECT_EQ(ClassicPalette[i].Alpha(), 255);
    EXPECT_EQ(LightPalette[i].Alpha(), 255);
  }
}

TEST(EventTypes, AreDistinctFromEachOtherAndFromTheToolkits) {
  EXPECT_NE(EVT_SLIDER_CHANGED, EVT_FRAME_TICK);
  for (wxEventType t : {wxEventType(wxEVT_BUTTON), wxEventType(wxEVT_SLIDER), wxEventType(wxEVT_TIMER),
                        wxEventType(wxEVT_PAINT), wxEventType(wxEVT_CHECKBOX)}) {
    EXPECT_NE(EVT_SLIDER_CHANGED, t);
    EXPECT_NE(EVT_FRAME_TICK, t);
  }
}

TEST(SplashShape, CornersAreQuarterCirclesWithTheirBoundary) {
  // 700 x 500, radius 15: corner centres at (15,15), (685,15), (15,485), (685,485).
  EXPECT_FALSE(InsideRoundedRect(0, 0, 700, 500, 15));
  EXPECT_FALSE(InsideRoundedRect(699, 499, 700, 500, 15));
  EXPECT_FALSE(InsideRoundedRect(4, 4, 700, 500, 15));  // distance ~15.6 from (15,15)
  EXPECT_TRUE(InsideRoundedRect(0, 15, 700, 500, 15));  // exactly 15 from the centre
  EXPECT_TRUE(InsideRoundedRect(15, 0, 700, 500, 15));
  EXPECT_TRUE(InsideRoundedRect(685, 0, 700, 500, 15));
  EXPECT_TRUE(InsideRoundedRect(350, 0, 700, 500, 15));
  EXPECT_TRUE(InsideRoundedRect(5, 5, 700, 500, 15));   // distance ~14.1
}

TEST(Startup, SplashFirstThenOneMainWindowOnTheFirstTick) {
  testenv::UsePrivateDisplay();  // the shape check must find this test's splash, no other
  testenv::TempHome home;
  App* app = StartApp();
  // The first tick waits while the splash is examined: on a loaded machine the look at the X
  // server can take longer than one period of the start-up timer.
  app->startupTimer->Stop();
  ASSERT_NE(app->splash, nullptr);
  EXPECT_TRUE(app->splash->IsShown());
  EXPECT_EQ(app->splash->GetSize(), wxSize(700, 500));
  const wxRect screen = wxDisplay(0u).GetGeometry();
  const wxPoint pos = app->splash->GetPosition();
  EXPECT_NEAR(pos.x, screen.x + (screen.width - 700) / 2, 2);
  EXPECT_NEAR(pos.y, screen.y + (screen.height - 500) / 2, 2);
  EXPECT_EQ(app->mainFrame.get(), nullptr);
  // The corners are cut away on screen, not only in our mask: ask the X server.
  testenv::WaitUntil([] { return testenv::WindowShapeContains("splash", 0, 0) == std::optional<bool>(false); });
  EXPECT_EQ(testenv::WindowShapeContains("splash", 0, 0), false);
  EXPECT_EQ(testenv::WindowShapeContains("splash", 699, 499), false);
  EXPECT_EQ(testenv::WindowShapeContains("splash", 0, 15), true);
  EXPECT_EQ(testenv::WindowShapeContains("splash", 350, 250), true);
  ASSERT_NE(app->splash->logo, nullptr);
  EXPECT_EQ(app->splash->logo->GetSize(), wxSize(240, 50));

  app->startupTimer->Start(250, wxTIMER_CONTINUOUS);
  testenv::WaitUntil([&] { return app->mainFramesBuilt > 0; });
  EXPECT_EQ(app->mainFramesBuilt, 1);
  ASSERT_NE(app->mainFrame.get(), nullptr);
  EXPECT_TRUE(app->mainFrame->IsShown());
  EXPECT_EQ(app->splash, nullptr);
  EXPECT_FALSE(app->startupTimer->IsRunning());
  testenv::PumpEvents(600);
  EXPECT_EQ(app->mainFramesBuilt, 1);

  // A first start leaves the defaults of the main window in the file.
  const std::string prefs = ReadFile(home.PreferencesFile());
  EXPECT_NE(prefs.find("Theme=Classic"), std::string::npos);
  EXPECT_NE(prefs.find("[General]\nlanguage=en"), std::string::npos);

  // The user closes the window: the toolkit destroys it, and OnExit must not delete it again.
  app->mainFrame->Close(true);
  testenv::PumpEvents(200);
  EXPECT_EQ(app->mainFrame.get(), nullptr);
  EXPECT_EQ(app->OnExit(), 0);
}

TEST(Startup, EndingTheLoopWithTheWindowOpenDeletesItOnExit) {
  testenv::TempHome home;
  App* app = StartApp();
  testenv::WaitUntil([&] { return app->mainFrame != nullptr; });
  wxWeakRef<MainFrame> frame = app->mainFrame.get();
  ASSERT_NE(frame.get(), nullptr);
  app->OnExit();
  EXPECT_EQ(frame.get(), nullptr);
}

TEST(Startup, StandardExceptionOpensOneCrashWindowAndHidesTheMainWindow) {
  testenv::TempHome home;
  App* app = StartApp();
  testenv::WaitUntil([&] { return app->mainFrame != nullptr; });
  ASSERT_NE(app->mainFrame.get(), nullptr);

  // A throw is dealt with before the handler's call returns to the loop, so a wait that sees
  // the count has seen its handling too.
  int thrown = 0;
  wxTimer thrower;
  thrower.Bind(wxEVT_TIMER, [&thrown](wxTimerEvent&) {
    ++thrown;
    throw std::runtime_error("handler broke");
  });
  testing::internal::CaptureStderr();
  thrower.StartOnce(10);
  ASSERT_TRUE(testenv::WaitUntil([&] { return thrown == 1; }));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Exception type: std::runtime_error\nMessage: handler broke"), std::string::npos) << err;
  ASSERT_NE(app->mainFrame.get(), nullptr);
  EXPECT_FALSE(app->mainFrame->IsShown());
  auto* crasher = dynamic_cast<Crasher*>(app->crasher.get());
  ASSERT_NE(crasher, nullptr);
  EXPECT_TRUE(crasher->IsShown());
  EXPECT_EQ(crasher->crashTextCtrl->GetValue(), "Exception type: std::runtime_error\nMessage: handler broke");

  // A second exception while the window is open opens none.
  auto countCrashers = [] {
    int n = 0;
    for (wxWindow* w : wxTopLevelWindows) n += dynamic_cast<Crasher*>(w) != nullptr;
    return n;
  };
  testing::internal::CaptureStderr();
  thrower.StartOnce(10);
  const bool again = testenv::WaitUntil([&] { return thrown == 2; });
  EXPECT_NE(testing::internal::GetCapturedStderr().find("handler broke"), std::string::npos);
  ASSERT_TRUE(again);
  EXPECT_EQ(countCrashers(), 1);
  app->OnExit();
}

TEST(Startup, WithoutTheSplashPictureNoSplashIsShownAndStartUpGoesOn) {
  testenv::TempHome home;
  const DataFolder data(home.Root(), "Splash01.png");
  testing::internal::CaptureStderr();
  App* app = StartApp();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_NE(app->splash, nullptr);
  EXPECT_FALSE(app->splash->IsShown());
  std::size_t count = 0;
  for (auto at = err.find("Failed to load image! Check file path."); at != std::string::npos;
       at = err.find("Failed to load image! Check file path.", at + 1))
    ++count;
  EXPECT_EQ(count, 1u) << err;
  testenv::WaitUntil([&] { return app->mainFrame != nullptr; });
  ASSERT_NE(app->mainFrame.get(), nullptr);
  EXPECT_TRUE(app->mainFrame->IsShown());
  app->OnExit();
}

TEST(Startup, MainWindowThatCannotBeBuiltEndsTheProgramWithExitCode1) {
  testenv::TempHome home;
  // A copy of the program in a folder without Languages/: no language table can be loaded.
  const fs::path exe = home.Root() / "orvikleap";
  fs::copy_file(ORVIKLEAP_EXE, exe);
  const std::string cmd = "cd '" + home.Root().string() + "' && ORVIKLEAP_LOG_STDERR=1 timeout 60 ./orvikleap 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  const int status = ::pclose(p);
  ASSERT_TRUE(WIFEXITED(status)) << out;
  EXPECT_EQ(WEXITSTATUS(status), 1) << out;
  EXPECT_NE(out.find("Could not open file: Languages/en.json"), std::string::npos) << out;
}

// The program itself, started as a coach starts it (with the test camera), until its main
// window is up; then its close box ends it.
struct ProgramRun {
  bool windowShown = false;
  bool endedByCloseBox = false;
  int exitCode = -1;
  std::string out, err;
};

std::ostream& operator<<(std::ostream& os, const ProgramRun& run) {
  return os << "window shown " << run.windowShown << ", exit code " << run.exitCode << "\n" << run.err;
}

ProgramRun RunProgramUntilItsWindowIsUp(const testenv::TempHome& home, const std::string& configHome) {
  testenv::UsePrivateDisplay();
  const fs::path video = home.Root() / "numbered.avi";
  EXPECT_TRUE(framevideo::WriteVideo(video, 90, {320, 240}, 30));
  const fs::path out = home.Root() / "stdout.txt", err = home.Root() / "stderr.txt";
  if (configHome == home.Config()) testenv::ServeOnAnyFreePort();
  // A main window of an earlier case in this process may still be on the display until the
  // toolkit flushes its end; the window looked for below must be the program's.
  const std::string title = "OrvikLeap | Velmora Studios";
  EXPECT_TRUE(testenv::WaitUntil([&] { return !testenv::HasWindowNamed(title); }));
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("ORVIKLEAP_TEST_CAMERA", video.c_str(), 1);
    ::setenv("ORVIKLEAP_LOG_STDERR", "1", 1);
    ::setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    ::unsetenv("ORVIKLEAP_DEBUG");
    std::freopen(out.c_str(), "w", stdout);
    std::freopen(err.c_str(), "w", stderr);
    ::execl(ORVIKLEAP_EXE, ORVIKLEAP_EXE, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ProgramRun run;
  int status = 0;
  bool ended = false;
  testenv::WaitUntil([&] {
    run.windowShown = testenv::WindowShapeContains(title, 1, 1).has_value();
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
    return run.windowShown || ended;
  });
  if (run.windowShown) testenv::CloseWindowNamed(title);
  testenv::WaitUntil([&] { return ended || (ended = ::waitpid(pid, &status, WNOHANG) == pid); });
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  run.endedByCloseBox = run.windowShown && ended;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadFile(out);
  run.err = ReadFile(err);
  return run;
}

std::vector<std::string> LinesWith(const std::string& text, const std::string& part) {
  std::vector<std::string> found;
  std::size_t from = 0;
  while (from < text.size()) {
    const auto end = std::min(text.find('\n', from), text.size());
    const std::string line = text.substr(from, end - from);
    if (line.find(part) != std::string::npos) found.push_back(line);
    from = end + 1;
  }
  return found;
}

// What the program prints of its own at a normal start: nothing (developers set ORVIKLEAP_DEBUG).
TEST(Program, NormalStartPrintsNothingOnStandardOutput) {
  testenv::TempHome home;
  const ProgramRun run = RunProgramUntilItsWindowIsUp(home, home.Config().string());
  ASSERT_TRUE(run.endedByCloseBox) << run;
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_NE(ReadFile(home.PreferencesFile()).find("Theme=Classic"), std::string::npos);
}

// The configuration folder cannot be made (its parent is a file: this stops root too): the
// program runs on its defaults and says so once.
TEST(Program, ConfigurationThatCannotBeWrittenIsToldOnceAndTheProgramRuns) {
  testenv::TempHome home;
  WriteFile(home.Root() / "plainfile", "x");
  const ProgramRun run = RunProgramUntilItsWindowIsUp(home, (home.Root() / "plainfile" / "config").string());
  ASSERT_TRUE(run.endedByCloseBox) << run;
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const auto told = LinesWith(run.err, "plainfile");
  ASSERT_EQ(told.size(), 1u) << run.err;
  EXPECT_NE(told[0].find("settings cannot be saved"), std::string::npos) << told[0];
  EXPECT_EQ(LinesWith(run.err, "preferences").size(), 1u) << run.err;
  EXPECT_EQ(run.out, "");
}

class MainFramePrefs : public ::testing::Test {
 protected:
  void SetUp() override { testenv::StartToolkit(); }
  testenv::TempHome home;
};

TEST_F(MainFramePrefs, FreshStartCreatesTheHeaderOnlyFile) {
  auto* frame = new MainFrame("t", MainFrame::Bare{});
  const WindowProbe probe(frame);
  EXPECT_EQ(probe.IniPath(), home.PreferencesFile());
  fs::remove(home.PreferencesFile());
  probe.InitPreferences();
  EXPECT_EQ(ReadFile(home.PreferencesFile()), "\n[Settings]\n");
  probe.WritePreference("Settings", "VideoPath", wxString::FromUTF8("/x/Tr\xc3\xa4ning/\xe6\x97\xa5\xe6\x9c\xac"));
  EXPECT_EQ(probe.ReadPreference("settings", "videopath"), "/x/Tr\xc3\xa4ning/\xe6\x97\xa5\xe6\x9c\xac");
  probe.Close();
}

TEST_F(MainFramePrefs, UnusableLocationNeitherCrashesNorRecurses) {
  WriteFile(home.Config() / "Orvikleap", "a file where the folder should be");
  auto* frame = new MainFrame("t", MainFrame::Bare{});
  const WindowProbe probe(frame);
  EXPECT_EQ(probe.ReadPreference("Settings", "Theme"), "");
  EXPECT_EQ(probe.Palette()[0], ClassicPalette[0]);
  EXPECT_EQ(frame->Translate({"toppanel", "camera"}),
            GetTranslation(probe.EnglishLanguage(), {"toppanel", "camera"}, "?"));
  probe.Close();
}

TEST_F(MainFramePrefs, ThemeValueSelectsThePaletteAndApplyThemeRecolours) {
  fs::create_directories(home.PreferencesFile().parent_path());
  WriteFile(home.PreferencesFile(), "[Settings]\nTheme=light\n");
  auto* frame = new MainFrame("t", MainFrame::Bare{});
  const WindowProbe probe(frame);
  EXPECT_EQ(probe.Palette()[0], LightPalette[0]);

  auto* panel = new wxPanel(frame);
  frame->RegisterThemedWindow(panel);
  frame->RegisterThemedWindow(panel);  // twice is allowed
  frame->RegisterThemedWindow(nullptr);
  EXPECT_EQ(probe.ThemedWindows().size(), 2u);
  probe.WritePreference("Settings", "Theme", "Classic");
  frame->ApplyTheme();
  EXPECT_EQ(panel->GetBackgroundColour(), ClassicPalette[0]);

  // A destroyed window drops out of the list; applying the theme again is safe.
  delete panel;
  probe.WritePreference("Settings", "Theme", "purple");
  frame->ApplyTheme();
  EXPECT_EQ(probe.Palette()[0], ClassicPalette[0]);
  EXPECT_EQ(probe.ReadPreference("Settings", "Theme"), "purple");
  probe.Close();
}

// A file saved by an editor that writes a byte-order mark and CRLF lines.
TEST_F(MainFramePrefs, EditedFileWithByteOrderMarkKeepsItsSettings) {
  fs::create_directories(home.PreferencesFile().parent_path());
  WriteFile(home.PreferencesFile(), "\xEF\xBB\xBF[Settings]\r\nTheme=Light\r\n");
  auto* frame = new MainFrame("t", MainFrame::Bare{});
  const WindowProbe probe(frame);
  EXPECT_EQ(probe.Palette()[0], LightPalette[0]);
  probe.Close();
  const std::string after = ReadFile(home.PreferencesFile());
  EXPECT_EQ(after.rfind("\xEF\xBB\xBF[Settings]\r\nTheme=Light\r\n", 0), 0u) << after;
  EXPECT_EQ(after.find("[Settings]", 4), std::string::npos) << after;
}

TEST_F(MainFramePrefs, BrokenLanguageFileFallsBackToEnglish) {
  fs::create_directories(home.PreferencesFile().parent_path());
  WriteFile(home.PreferencesFile(), "[General]\nlanguage=xx\n");
  auto* frame = new MainFrame("t", MainFrame::Bare{});
  const WindowProbe probe(frame);
  EXPECT_EQ(probe.Language(), probe.EnglishLanguage());
  probe.Close();
}

TEST(Language, GetTranslationFollowsTheKeyPath) {
  const auto table = nlohmann::json::parse(R"({"menu": {"file": {"open": "Open", "num": 3, "empty": ""},
                                               "str": "x"}})");
  EXPECT_EQ(GetTranslation(table, {"menu", "file", "open"}, "d"), "Open");
  EXPECT_EQ(GetTranslation(table, {"nomenu", "file", "open"}, "d"), "d");
  EXPECT_EQ(GetTranslation(table, {"menu", "str", "open"}, "d"), "d");
  EXPECT_EQ(GetTranslation(table, {"menu", "file", "num"}, "d"), "d");
  EXPECT_EQ(GetTranslation(table, {"menu", "file", "empty"}, "d"), "");
  EXPECT_THROW(LoadLanguageTable("/nonexistent/xx.json"), std::runtime_error);
  EXPECT_TRUE(IsLanguageCode("sv"));
  EXPECT_FALSE(IsLanguageCode("../x"));
}

TEST(Images, RecolourKeepsAlphaAndReplaceWhiteOnlyTouchesWhite) {
  wxImage image(2, 1);
  image.SetRGB(0, 0, 255, 255, 255);
  image.SetRGB(1, 0, 10, 20, 30);
  image.InitAlpha();
  image.SetAlpha(1, 0, 0);
  ReplaceWhite(image, wxColour(1, 2, 3));
  EXPECT_EQ(image.GetRed(0, 0), 1);
  EXPECT_EQ(image.GetRed(1, 0), 10);
  RecolourImage(image, wxColour(9, 9, 9));
  EXPECT_EQ(image.GetGreen(0, 0), 9);
  EXPECT_EQ(image.GetGreen(1, 0), 20);  // fully transparent: untouched
  EXPECT_EQ(image.GetAlpha(1, 0), 0);
}

}  // namespace
