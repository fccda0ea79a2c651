// Keys and top-level windows as a coach meets them, in the real main window under openbox:
// menu shortcuts wherever the focus is, keys typed into another window staying there, and the
// windows the program opens standing above the main window, placed on it, at start and later.
// Keys and clicks go through the X server; stacking and frames are read as the window manager
// reports them.

#include "video/ImagePanel.h"  // before anything that includes the system's GL header

#include "library/VideoList.h"
#include "mainwindow/MainFrame.h"
#include "mainwindow/PlaybackBar.h"
#include "mainwindow/playbackmodel/PlaybackModel.h"
#include "mainwindow/TimeLine.h"
#include "services/Updater.h"
#include "tests/support/FrameVideo.h"
#include "tests/support/LiveProbe.h"
#include "tests/support/LoopbackTls.h"
#include "tests/support/TestEnv.h"
#include "tests/support/XInput.h"
#include "tests/support/WindowProbe.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/scrolwin.h>
#include <wx/textctrl.h>

#include <X11/keysym.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kMainTitle = "OrvikLeap | Velmora Studios";

// Counts the file dialogs the program opens and answers each with Cancel at once, so the key
// that opened one returns to the test.
struct FileDialogs : wxModalDialogHook {
  int opened = 0;
  FileDialogs() { Register(); }
  ~FileDialogs() override { Unregister(); }
  int Enter(wxDialog* dialog) override {
    if (!dynamic_cast<wxFileDialog*>(dialog)) return wxID_NONE;
    ++opened;
    return wxID_CANCEL;
  }
  void Exit(wxDialog*) override {}
};

// How many times a repeated case runs: a few here; scripts/measure-windows.sh asks for more.
int Repeats(const char* variable, int fallback) {
  const char* v = std::getenv(variable);
  const int n = v ? std::atoi(v) : 0;
  return n > 0 ? n : fallback;
}

bool Within(const wxWindow* window, const wxWindow* place) {
  for (; window; window = window->GetParent())
    if (window == place) return true;
  return false;
}

// The managed window with this title; its frame is empty when there is none.
testenv::ManagedWindow Managed(const std::string& title) {
  for (const auto& w : testenv::ManagedWindowsBottomToTop())
    if (w.title == title) return w;
  return {};
}

// Where in the stack (0 at the bottom); -1 when not managed.
int StackIndex(const std::string& title) {
  const auto windows = testenv::ManagedWindowsBottomToTop();
  for (std::size_t i = 0; i < windows.size(); ++i)
    if (windows[i].title == title) return int(i);
  return -1;
}

class KeysWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testenv::UsePrivateDisplayWithWindowManager());
    const fs::path camera = home.Root() / "camera.avi";
    ASSERT_TRUE(framevideo::WriteVideo(camera, 1800, {320, 240}, 30));
    ::setenv("ORVIKLEAP_TEST_CAMERA", camera.c_str(), 1);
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

  void Build() {
    testenv::ServeOnAnyFreePort();
    frame = new MainFrame(kMainTitle);
    probe = WindowProbe(frame);
    ASSERT_TRUE(testenv::WaitUntil([&] { return liveprobe::NumberShown(frame) >= 0; }));
    ASSERT_TRUE(testenv::WaitUntil([&] { return xinput::IsMaximized(frame); }));
    testenv::WaitUntilStill(frame);
  }
  // A recording of a few frames, listed.
  void RecordOne() { probe.RecordListedTake(12); }
  std::size_t Listed() const { return probe.RecordingsList() ? probe.RecordingsList()->videos.size() : 0; }

  testenv::TempHome home;
  MainFrame* frame = nullptr;
  WindowProbe probe;
};

}  // namespace

// ---- keys ------------------------------------------------------------------------------------

// Every place the focus can be in the main window, each with the four keys a coach reaches for:
// the menu's shortcuts act everywhere, the space bar and Left act on the active bottom panel.
TEST_F(KeysWindows, ShortcutsActWhereverTheFocusIsAndPanelKeysGoToTheActivePanel) {
  ASSERT_NO_FATAL_FAILURE(Build());
  ASSERT_NO_FATAL_FAILURE(RecordOne());
  const fs::path landing = home.Root() / "landing.mp4";
  ASSERT_TRUE(framevideo::WriteRecording(landing, 300, {320, 240}, 30, "mp4v"));
  frame->OpenVideo(landing.string());
  ASSERT_NE(probe.PlaybackPanel(), nullptr);
  PlaybackModel& playback = probe.PlaybackPanel()->Model();
  ASSERT_TRUE(testenv::WaitUntil([&] { return playback.PlayPosition() > 30; }));
  testenv::WaitUntilStill(probe.PlaybackPanel());

  auto Shown = [&] { return liveprobe::NumberShown(probe.PlaybackView()); };
  FileDialogs dialogs;
  int quits = 0;
  // Bound after the window's own handlers, so it comes first; the window stays.
  frame->Bind(wxEVT_CLOSE_WINDOW, [&](wxCloseEvent& event) {
    ++quits;
    event.Veto();
  });

  enum class Action { OpenDialog, Quit, Records, PlayToggles, StepsBack, Nothing };
  struct Place {
    const char* name;
    std::function<wxWindow*()> window;
    wxPoint at;  // client point clicked; (-1, -1) the centre
    bool playbackActive;  // which bottom panel the click makes active
  };
  const std::vector<Place> places = {
      {"live picture", [&] { return static_cast<wxWindow*>(probe.LiveView()); }, {-1, -1}, false},
      {"playback picture", [&] { return static_cast<wxWindow*>(probe.PlaybackView()); }, {-1, -1}, true},
      {"playback bar", [&] { return static_cast<wxWindow*>(probe.PlaybackPanel()); }, {4, 4}, true},
      {"time line", [&] { return static_cast<wxWindow*>(probe.TimeLinePanel()); }, {4, 4}, false},
      // The list keeps the active panel as it is: the time line's, from the row before.
      {"recordings list", [&] { return static_cast<wxWindow*>(probe.RecordingsList()->list); }, {4, 4}, false},
  };
  struct Press {
    const char* name;
    std::function<void()> key;
  };
  const std::vector<Press> presses = {
      {"Ctrl+O", [] { xinput::KeyWith({XK_Control_L}, 'o'); }},
      {"Space", [] { xinput::Key(XK_space); }},
      {"Left", [] { xinput::Key(XK_Left); }},
      {"Ctrl+Q", [] { xinput::KeyWith({XK_Control_L}, 'q'); }},  // last: it lets the camera go
  };

  for (const Place& place : places) {
    for (const Press& press : presses) {
      SCOPED_TRACE(std::string(place.name) + " + " + press.name);
      wxWindow* target = place.window();
      ASSERT_NE(target, nullptr);
      // The playback stands still on a frame of its own, so a step shows as one frame.
      playback.StepForward();
      ASSERT_TRUE(testenv::WaitUntil([&] { return Shown() == playback.PlayPosition(); }));
      if (place.at.x < 0)
        xinput::Click(target);
      else
        xinput::Click(target, place.at);
      ASSERT_TRUE(testenv::WaitUntil([&] { return Within(wxWindow::FindFocus(), target); }))
          << "the click left the focus elsewhere";
      ASSERT_EQ(probe.ActivePanel() == probe.PlaybackPanel(), place.playbackActive);

      const int opened = dialogs.opened, quitsBefore = quits, shown = Shown();
      press.key();
      Action expected = Action::Nothing;
      if (press.name == std::string("Ctrl+O")) expected = Action::OpenDialog;
      if (press.name == std::string("Ctrl+Q")) expected = Action::Quit;
      if (press.name == std::string("Space")) expected = place.playbackActive ? Action::PlayToggles : Action::Records;
      if (press.name == std::string("Left")) expected = place.playbackActive ? Action::StepsBack : Action::Nothing;

      switch (expected) {
        case Action::OpenDialog: EXPECT_TRUE(testenv::WaitUntil([&] { return dialogs.opened == opened + 1; })); break;
        case Action::Quit:
          EXPECT_TRUE(testenv::WaitUntil([&] { return quits == quitsBefore + 1; }));
          frame->PrepareRecord();  // the camera back for the next place
          break;
        case Action::Records:
          EXPECT_TRUE(testenv::WaitUntil([&] { return probe.RecordingNow(); }));
          frame->ToggleRecording();
          EXPECT_TRUE(testenv::WaitUntil([&] { return !probe.RecordingNow(); }));
          break;
        case Action::PlayToggles: EXPECT_TRUE(testenv::WaitUntil([&] { return playback.Playing(); })); break;
        case Action::StepsBack:
          EXPECT_TRUE(testenv::WaitUntil([&] { return Shown() == shown - 1; })) << shown << " -> " << Shown();
          break;
        case Action::Nothing: break;
      }
      // Each key did its one thing and nothing else.
      EXPECT_EQ(dialogs.opened - opened, expected == Action::OpenDialog ? 1 : 0);
      EXPECT_EQ(quits - quitsBefore, expected == Action::Quit ? 1 : 0);
      if (expected != Action::Records) {
        EXPECT_FALSE(probe.RecordingNow());
      }
      if (expected != Action::PlayToggles) {
        EXPECT_FALSE(playback.Playing());
      }
      if (expected == Action::Nothing || expected == Action::OpenDialog) {
        EXPECT_EQ(Shown(), shown);
      }
    }
  }
}

// Spaces typed into the new collection's name are the name's: no recording starts, and the
// collection is made with the name as typed.
TEST_F(KeysWindows, SpacesTypedIntoTheCollectionNameStayInItsWindow) {
  ASSERT_NO_FATAL_FAILURE(Build());
  ASSERT_NO_FATAL_FAILURE(RecordOne());
  xinput::Click(probe.TimeLinePanel(), {4, 4});  // the space bar would record from here
  Video* video = probe.RecordingsList()->videos[0];
  wxCommandEvent choose(wxEVT_MENU, Video::kNewCollection);
  choose.SetEventObject(video);
  video->HandleWindowEvent(choose);

  wxFrame* window = nullptr;
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* f = dynamic_cast<wxFrame*>(w); f && f->GetTitle() == "Create new collection") window = f;
  ASSERT_NE(window, nullptr);
  wxWeakRef<wxFrame> open(window);
  ASSERT_TRUE(testenv::WaitUntil([&] { return window->IsShownOnScreen(); }));
  testenv::WaitUntilStill(window);
  // Above the main window and on it.
  EXPECT_GT(StackIndex("Create new collection"), StackIndex(kMainTitle));
  auto* field = dynamic_cast<wxTextCtrl*>(window->FindWindow("text"));
  auto* button = dynamic_cast<wxButton*>(window->FindWindow("button"));
  ASSERT_TRUE(field && button);
  xinput::Click(field);
  ASSERT_TRUE(testenv::WaitUntil([&] { return wxWindow::FindFocus() == field; }));

  const std::size_t listed = Listed();
  xinput::Type("A B  C");
  EXPECT_EQ(field->GetValue(), "A B  C");
  EXPECT_FALSE(probe.RecordingNow());
  xinput::Click(button);
  EXPECT_TRUE(testenv::WaitUntil([&] { return !open; })) << "the window stayed open";
  EXPECT_TRUE(fs::is_directory(fs::path(probe.ProgramFolder()) / "Collections" / "A B  C"));
  EXPECT_FALSE(probe.RecordingNow());
  EXPECT_EQ(Listed(), listed) << "a take was recorded";
}

// ---- windows ---------------------------------------------------------------------------------

namespace {

// The update page (plain HTTP) offers a newer package and the version document (HTTPS, a
// certificate of the test's own) another version; one server each, as the program asks both of
// the maker's site at start.
struct UpdateServers {
  testenv::TestCertificate cert;
  std::unique_ptr<testenv::Running<httplib::Server>> page;
  std::unique_ptr<testenv::Running<httplib::SSLServer>> document;
  UpdateServers() {
    auto raw = std::make_unique<httplib::Server>();
    raw->Get("/orvikleapupdate", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><a href=\"http://127.0.0.1:9/wp-content/orvikleap-v0.1.5.deb\">get</a></html>", "text/html");
    });
    page = std::make_unique<testenv::Running<httplib::Server>>(std::move(raw));
    auto https = std::make_unique<httplib::SSLServer>(cert.cert.c_str(), cert.key.c_str());
    https->Get("/Appversions/OrvikLeap.json", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"orvikleap":{"stable":{"latest_version":"0.1.5","changelog":["one"]}}})",
                      "application/json");
    });
    document = std::make_unique<testenv::Running<httplib::SSLServer>>(std::move(https));
  }
};

}  // namespace

// What the start-up does: the main window is built (it asks the page and makes the prompt) and
// the update dialog right after, both before the window manager has mapped the maximized main
// window. Each start, both end above the main window, inside its frame, below its menu bar.
TEST_F(KeysWindows, UpdatePromptAndDialogAtStartStandAboveTheMainWindowOnIt) {
  UpdateServers servers;
  // The hosts come from Preferences.ini, read when first needed; read again here, since an
  // earlier case in the same process may have needed them already.
  fs::create_directories(home.PreferencesFile().parent_path());
  testenv::WriteFile(home.PreferencesFile(), "[Services]\nMakerHost=127.0.0.1:" + std::to_string(servers.page->port) + "\n");
  update::Setup().hosts = ReadServiceHosts();
  update::ServiceSetup dialogSetup = update::Setup();
  ASSERT_EQ(dialogSetup.hosts.makerHost, "127.0.0.1:" + std::to_string(servers.page->port));
  dialogSetup.hosts.makerHost = "127.0.0.1:" + std::to_string(servers.document->port);
  dialogSetup.limits.caBundle = servers.cert.cert.string();

  const int kStarts = Repeats("ORVIK_TEST_STARTS", 3);
  for (int start = 0; start < kStarts; ++start) {
    SCOPED_TRACE("start " + std::to_string(start + 1));
    testenv::ServeOnAnyFreePort();
    frame = new MainFrame(kMainTitle);
    probe = WindowProbe(frame);
    ASSERT_NE(probe.UpdatePrompt(), nullptr);
    new Updater(frame, frame, *frame, dialogSetup);
    Updater* dialog = nullptr;
    ASSERT_TRUE(testenv::WaitUntil([&] {
      for (wxWindow* w : wxTopLevelWindows)
        if (auto* u = dynamic_cast<Updater*>(w); u && u->IsShownOnScreen()) dialog = u;
      return dialog && probe.UpdatePrompt() && probe.UpdatePrompt()->IsShownOnScreen() && xinput::IsMaximized(frame);
    }));
    testenv::WaitUntilStill(frame);
    testenv::WaitUntilStill(dialog);
    testenv::WaitUntilStill(probe.UpdatePrompt());

    const int mainIndex = StackIndex(kMainTitle);
    ASSERT_GE(mainIndex, 0);
    const cv::Rect main = Managed(kMainTitle).frame;
    // The client area starts below the menu bar.
    const int belowMenu = frame->ClientToScreen(wxPoint(0, 0)).y;
    for (const char* title : {"Update orvikleap", "Update Orvikleap"}) {
      SCOPED_TRACE(title);
      EXPECT_GT(StackIndex(title), mainIndex);
      const cv::Rect window = Managed(title).frame;
      ASSERT_FALSE(window.empty());
      EXPECT_EQ(window & main, window) << "outside the main window " << window << " in " << main;
      EXPECT_GE(window.y, belowMenu) << "over the menu bar";
    }
    dialog->Destroy();
    probe.Close();
    frame = nullptr;
    ASSERT_TRUE(testenv::WaitUntil([] { return !testenv::HasWindowNamed(kMainTitle); }));
  }
}

// The settings window, opened with its shortcut a few times, is centred on the screen each time,
// from the moment it shows.
TEST_F(KeysWindows, SettingsWindowOpensCentredEveryTime) {
  ASSERT_NO_FATAL_FAILURE(Build());
  const wxRect area = wxDisplay(0u).GetClientArea();
  const cv::Point centre(area.x + area.width / 2, area.y + area.height / 2);
  const int kOpenings = Repeats("ORVIK_TEST_OPENINGS", 3);
  for (int opening = 0; opening < kOpenings; ++opening) {
    SCOPED_TRACE("opening " + std::to_string(opening + 1));
    xinput::Click(probe.TimeLinePanel(), {4, 4});
    xinput::KeyWith({XK_Control_L}, 's');
    ASSERT_TRUE(testenv::WaitUntil([] { return !Managed("Settings").frame.empty(); }));
    ASSERT_EQ(probe.SettingsWindows().size(), 1u);
    wxWindow* settings = probe.SettingsWindows().back().get();
    ASSERT_NE(settings, nullptr);
    testenv::WaitUntilStill(settings);
    const cv::Rect shown = Managed("Settings").frame;
    const cv::Point middle(shown.x + shown.width / 2, shown.y + shown.height / 2);
    EXPECT_LE(std::abs(middle.x - centre.x), 2) << shown;
    EXPECT_LE(std::abs(middle.y - centre.y), 2) << shown;
    EXPECT_GT(StackIndex("Settings"), StackIndex(kMainTitle));
    ASSERT_TRUE(testenv::CloseWindowNamed("Settings"));
    ASSERT_TRUE(testenv::WaitUntil([] { return Managed("Settings").frame.empty(); }));
    testenv::PumpEvents(50);
  }
}
