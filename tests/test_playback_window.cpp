// The playback area of the real main window under a window manager, with the test camera on the
// live view: clicks, keys and menu choices as real X events, and what the playback view paints
// read back from the numbered frames.

#include "video/ImagePanel.h"  // before anything that includes the system's GL header

#include "uibase/WxText.h"
#include "mainwindow/Language.h"
#include "mainwindow/MainFrame.h"
#include "mainwindow/PlaybackBar.h"
#include "mainwindow/TimeLine.h"
#include "tests/support/FrameVideo.h"
#include "tests/support/LiveProbe.h"
#include "tests/support/TestEnv.h"
#include "tests/support/XInput.h"
#include "tests/support/WindowProbe.h"
#include "video/CameraSource.h"
#include "video/DelayRings.h"
#include "widgets/OrvikSlider.h"
#include "widgets/OrvikSpinCtrl.h"
#include "widgets/OrvikStatic.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>
#include <wx/aui/framemanager.h>
#include <wx/dialog.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

class PlaybackWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::UsePrivateDisplay();
    testenv::StartWindowManager();
    const fs::path camera = home.Root() / "camera.avi";
    ASSERT_TRUE(framevideo::WriteVideo(camera, 1800, {320, 240}, 30));
    ::setenv("ORVIKLEAP_TEST_CAMERA", camera.c_str(), 1);
    video = home.Root() / "landing.mp4";
    ASSERT_TRUE(framevideo::WriteRecording(video, kFrames, {320, 240}, 30, "mp4v"));
    testenv::StartToolkit();
  }
  void TearDown() override {
    if (frame) {
      probe.Close();
      testenv::PumpEvents(100);
    }
    ::unsetenv("ORVIKLEAP_TEST_CAMERA");
  }

  void Build() {
    testenv::ServeOnAnyFreePort();
    frame = new MainFrame("OrvikLeap | Velmora Studios");
    probe = WindowProbe(frame);
    ASSERT_TRUE(testenv::WaitUntil([&] { return liveprobe::NumberShown(frame) >= 0; }));
  }
  // Opens the file and waits for the playback view to paint its frames.
  void Open(const fs::path& file) {
    frame->OpenVideo(file.string());
    ASSERT_NE(probe.PlaybackPanel(), nullptr);
    ASSERT_TRUE(testenv::WaitUntil([&] { return Shown() >= 0; }));
  }
  int Shown() { return liveprobe::NumberShown(probe.PlaybackView()); }
  PlaybackModel& Model() { return probe.PlaybackPanel()->Model(); }
  // Pauses with the space bar, once the video plays on from the frame its opening showed, and
  // waits until the picture stands.
  void PauseWithSpace() {
    ASSERT_TRUE(testenv::WaitUntil([&] { return Shown() > 0; }));
    xinput::Key(XK_space);
    ASSERT_TRUE(testenv::WaitUntil([&] { return !Model().Playing(); }));
    // The last frame read before the pause may still be on its way to the screen; the position
    // is the frame after it.
    EXPECT_TRUE(testenv::WaitUntil([&] { return Shown() == Model().PlayPosition() - 1; }))
        << Shown() << " shown at position " << Model().PlayPosition();
  }
  // The slider's x for a value, as the slider turns a pointer position into one.
  int SliderX(int value) {
    OrvikVideoSlider* slider = probe.PlaybackPanel()->videoSlider;
    const int width = slider->GetClientSize().x - 20;
    for (int x = 10; x <= width + 10; ++x) {
      const float v = float(slider->minValue) + float(slider->maxValue - slider->minValue) * (float(x - 10) / float(width));
      if (int(v) == value) return x;
    }
    return -1;
  }
  void ClickSlider(int value) {
    const int x = SliderX(value);
    ASSERT_GT(x, 0);
    xinput::Click(probe.PlaybackPanel()->videoSlider, wxPoint(x, 7));
    ASSERT_EQ(probe.PlaybackPanel()->videoSlider->value, value);
  }

  // From here on, the numbers of the frames the playback hands its view, as it hands them: a
  // busy machine may paint fewer than it is given, but the order given is the program's own.
  void FollowHanded() {
    probe.PlaybackView()->frameHanded = [this](const cv::Mat& picture) {
      const int n = picture.empty() ? -1 : framevideo::ReadNumber(picture);
      std::lock_guard<std::mutex> lock(handedMutex);
      handed.push_back(n);
      lastHanded = n;
    };
  }
  // After a held step is let go: the repeats have ended and the view shows the last frame it
  // was given. Needs FollowHanded.
  bool PictureStands() {
    if (probe.PlaybackPanel()->repeatTimer->IsRunning()) return false;
    std::lock_guard<std::mutex> lock(handedMutex);
    return lastHanded == Shown();
  }
  // The numbers handed since the last call, oldest first.
  std::vector<int> TakeHanded() {
    std::lock_guard<std::mutex> lock(handedMutex);
    return std::exchange(handed, {});
  }
  std::mutex handedMutex;
  std::vector<int> handed;
  int lastHanded = -2;
  void ClickField(OrvikSpinCtrl* field) {
    xinput::Click(field, wxPoint(10, field->GetClientSize().y / 2));
    ASSERT_TRUE(testenv::WaitUntil([field] { return wxWindow::FindFocus() == field; }))
        << "the field did not take the focus";
  }
  void TypeSpeed(const std::string& percent) {
    ClickField(probe.PlaybackPanel()->speedSpin);
    xinput::Key(XK_BackSpace, 8);
    for (char c : percent) xinput::Key(static_cast<unsigned long>(static_cast<unsigned char>(c)));
    xinput::Key(XK_Return);
  }
  static constexpr int kFrames = 150;
  testenv::TempHome home;
  fs::path video;
  MainFrame* frame = nullptr;
  WindowProbe probe;
};

// ---- opening, keys, buttons and the slider --------------------------------------------------

TEST_F(PlaybackWindow, OpeningPaintsFrameZeroThenInOrderAndKeysStepWhileTheBarIsActive) {
  Build();
  frame->OpenVideo(video.string());
  std::vector<int> seen;
  testenv::WaitUntil([&] {
    const int n = Shown();
    if (n >= 0 && (seen.empty() || seen.back() != n)) seen.push_back(n);
    return seen.size() >= 20;
  });
  ASSERT_GE(seen.size(), 20u);
  EXPECT_EQ(seen.front(), 0);
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]) << "in order";
  // The first opening leaves the keys with the time line.
  EXPECT_EQ(probe.ActivePanel(), probe.TimeLinePanel());

  xinput::Click(probe.PlaybackView());
  EXPECT_EQ(probe.ActivePanel(), probe.PlaybackPanel());
  PauseWithSpace();
  const int n = Shown();
  xinput::Key(XK_Right);
  EXPECT_TRUE(testenv::WaitUntil([&] { return Shown() == n + 1; })) << Shown();
  xinput::Key(XK_Left);
  EXPECT_TRUE(testenv::WaitUntil([&] { return Shown() == n; })) << Shown();
  xinput::Key(XK_Left);
  EXPECT_TRUE(testenv::WaitUntil([&] { return Shown() == n - 1; })) << Shown();
  EXPECT_EQ(probe.PlaybackPanel()->videoSlider->value, n - 1);
  xinput::Key(XK_Down);
  EXPECT_TRUE(testenv::WaitUntil([&] { return Shown() == kFrames - 1; })) << Shown();
  EXPECT_EQ(probe.PlaybackPanel()->videoSlider->value, kFrames);
  xinput::Key(XK_Up);
  EXPECT_TRUE(testenv::WaitUntil([&] { return Shown() == 0; })) << Shown();
  EXPECT_FALSE(Model().Playing());
  xinput::Key(XK_space);
  EXPECT_TRUE(testenv::WaitUntil([&] { return Shown() > 5; }));
  EXPECT_TRUE(Model().Playing());
  // The time line did not take the space bar as a recording.
  EXPECT_FALSE(probe.RecordingNow());
}

TEST_F(PlaybackWindow, SliderClicksShowTheFrameBeforeTheValuePausedOrPlaying) {
  Build();
  Open(video);
  // A click into the playback picture makes the bar the active panel.
  xinput::Click(probe.PlaybackView());
  ASSERT_EQ(probe.ActivePanel(), probe.PlaybackPanel());
  PauseWithSpace();
  for (int value : {61, 30, 100}) {
    ClickSlider(value);
    EXPECT_TRUE(testenv::WaitUntil([&] { return Shown() == value - 1; })) << value << ": " << Shown();
  }
  xinput::Key(XK_space);
  ASSERT_TRUE(Model().Playing());
  xinput::Click(probe.PlaybackPanel()->videoSlider, wxPoint(SliderX(81), 7));
  EXPECT_TRUE(testenv::WaitUntil([&] { return Shown() >= 80 && Shown() < 90; })) << Shown();
  // While playing the slider shows the frame after the one shown.
  PauseWithSpace();
  EXPECT_EQ(probe.PlaybackPanel()->videoSlider->value, Shown() + 1);
}

TEST_F(PlaybackWindow, TransportButtonsStepJumpAndRepeatWhileHeld) {
  Build();
  Open(video);
  PlaybackBar* bar = probe.PlaybackPanel();
  // Paused while it plays, past the frame the opening showed.
  ASSERT_TRUE(testenv::WaitUntil([&] { return Shown() > 0; }));
  xinput::Click(bar->playPauseButton);
  ASSERT_TRUE(testenv::WaitUntil([&] { return !Model().Playing(); }));
  // The last frame read before the pause may still be on its way to the screen.
  ASSERT_TRUE(testenv::WaitUntil([&] { return Shown() == Model().PlayPosition() - 1; })) << Shown();
  const int n = Shown();
  xinput::Click(bar->stepForwardButton);
  EXPECT_TRUE(testenv::WaitUntil([&] { return Shown() == n + 1; })) << Shown();
  xinput::Click(bar->stepBackwardButton);
  EXPECT_TRUE(testenv::WaitUntil([&] { return Shown() == n; })) << Shown();
  FollowHanded();
  xinput::Click(bar->lastFrameButton);
  EXPECT_TRUE(testenv::WaitUntil([&] { return Shown() == kFrames - 1; })) << Shown();

  // Held: one step at the press, then more until the release.
  xinput::MoveTo(bar->stepBackwardButton);
  xinput::Press();
  // How many repeats a hold gives is the clock's business; that it repeats and stops is ours.
  EXPECT_TRUE(testenv::WaitUntil([&] { return kFrames - 1 - Shown() >= 2; })) << Shown();
  xinput::Release();
  ASSERT_TRUE(testenv::WaitUntil([&] { return PictureStands(); }));
  const int after = Shown();
  testenv::PumpEvents(300);
  EXPECT_EQ(Shown(), after) << "the release ends the repeats";

  xinput::Click(bar->firstFrameButton);
  EXPECT_TRUE(testenv::WaitUntil([&] { return Shown() == 0; })) << Shown();
  xinput::Click(bar->playPauseButton);
  EXPECT_TRUE(testenv::WaitUntil([&] { return Shown() > 3; }));
}

TEST_F(PlaybackWindow, QuickTapsStepOnceEachAndAHeldKeyRepeats) {
  Build();
  Open(video);
  xinput::Click(probe.PlaybackView());
  PauseWithSpace();
  ClickSlider(41);
  ASSERT_TRUE(testenv::WaitUntil([&] { return Shown() == 40; })) << Shown();
  // A tap, then a busy spell longer than the repeat period, then the next press: the repeat
  // timer is due while that press is down, but the key was let go since its step, so only the
  // press steps. Read as soon as the press has arrived: a press held for the repeat period would
  // step again, as it should, so the period is long enough here that a busy machine reads first.
  PlaybackBar* bar = probe.PlaybackPanel();
  bar->repeatMs = 1000;
  int expected = 40;
  for (const auto& [key, step] : {std::pair<unsigned long, int>{XK_Right, 1}, {XK_Left, -1}}) {
    for (int round = 0; round < 5; ++round) {
      xinput::Key(key);
      wxMilliSleep(bar->repeatMs + 50);
      xinput::KeyDown(key);
      // Each step shows the frame after (or before) the one shown.
      expected += 2 * step;
      const int value = bar->videoSlider->value;
      xinput::KeyUp(key);
      EXPECT_EQ(value, expected) << "round " << round;
    }
  }

  // Held: a step at the press and more while it stays down.
  bar->repeatMs = 100;
  FollowHanded();
  const int before = Shown();
  xinput::KeyDown(XK_Right);
  EXPECT_TRUE(testenv::WaitUntil([&] { return Shown() - before >= 2; })) << Shown();
  xinput::KeyUp(XK_Right);
  ASSERT_TRUE(testenv::WaitUntil([&] { return PictureStands(); }));
  const int after = Shown();
  testenv::PumpEvents(300);
  EXPECT_EQ(Shown(), after) << "the release ends the repeats";
}

TEST_F(PlaybackWindow, CloseHidesTheAreaAndReopeningShowsItWholeWithTheBarActive) {
  Build();
  Open(video);
  ASSERT_TRUE(testenv::WaitUntilStill(probe.PlaybackView()));
  const int firstWidth = probe.PlaybackArea()->GetSize().x;
  // The keys are in the picture when the area closes.
  xinput::Click(probe.PlaybackView());
  ASSERT_EQ(probe.ActivePanel(), probe.PlaybackPanel());
  xinput::Click(probe.CloseButton());
  ASSERT_TRUE(testenv::WaitUntil([&] { return !probe.Panes().GetPane("RightPanel").IsShown(); }));
  EXPECT_EQ(probe.ActivePanel(), probe.TimeLinePanel());
  EXPECT_TRUE(testenv::WaitUntil([&] {
    wxWindow* focus = wxWindow::FindFocus();
    return focus && (focus == probe.TimeLinePanel() || probe.TimeLinePanel()->IsDescendant(focus));
  }));
  EXPECT_FALSE(Model().IsOpen());
  // The live view goes on.
  const int live = liveprobe::NumberShown(frame);
  EXPECT_TRUE(testenv::WaitUntil([&] { return liveprobe::NumberShown(frame) > live + 10; }));

  frame->OpenVideo(video.string());
  EXPECT_TRUE(probe.Panes().GetPane("RightPanel").IsShown());
  EXPECT_EQ(probe.ActivePanel(), probe.PlaybackPanel());
  ASSERT_TRUE(testenv::WaitUntil([&] { return Model().Playing(); }));
  EXPECT_EQ(probe.PlaybackArea()->GetSize().x, firstWidth);
  // Every control of the bar whole, inside the window.
  const wxRect window = frame->GetScreenRect();
  PlaybackBar* bar = probe.PlaybackPanel();
  for (wxWindow* control : {static_cast<wxWindow*>(bar->saveVideoButton), static_cast<wxWindow*>(bar->snapshotButton),
                            static_cast<wxWindow*>(bar->speedSpin), static_cast<wxWindow*>(bar->lastFrameButton)}) {
    EXPECT_TRUE(control->IsShownOnScreen());
    EXPECT_TRUE(window.Contains(control->GetScreenRect())) << control->GetScreenRect().x << " in " << window.x << "+"
                                                           << window.width;
    EXPECT_TRUE(bar->GetScreenRect().Contains(control->GetScreenRect()));
  }
  // The keys work at once, without a click into the area (once it plays: a pause before the
  // first played frame leaves the opening's picture at position 0).
  ASSERT_TRUE(testenv::WaitUntil([&] { return Shown() > 0; })) << Shown();
  PauseWithSpace();
  const int n = Shown();
  xinput::Key(XK_Right);
  EXPECT_TRUE(testenv::WaitUntil([&] { return Shown() == n + 1; })) << Shown();
}

// Each row: the loop's marks; at every speed the frames handed to the view are in..out-1 over
// and over, none left out and none twice.
TEST_F(PlaybackWindow, LoopHandsEveryFrameFromInToOutMinusOneOnceAtEverySpeed) {
  Build();
  Open(video);
  PlaybackBar* bar = probe.PlaybackPanel();
  xinput::Click(probe.PlaybackView());
  PauseWithSpace();
  FollowHanded();
  const struct {
    int in, out;
  } marks[] = {{100, 150}, {10, 12}};
  constexpr int kWraps = 10;
  for (const char* speed : {"200", "100", "50"}) {
    TypeSpeed(speed);
    ASSERT_TRUE(testenv::WaitUntil([&] { return Model().Speed() == std::stof(speed); })) << Model().Speed();
    for (const auto& m : marks) {
      SCOPED_TRACE(std::to_string(m.in) + ".." + std::to_string(m.out) + " at " + speed + " %");
      bar->videoSlider->inFrame = m.in;
      bar->videoSlider->outFrame = m.out;
      // The speed field gave the keys back to the bar: Up jumps to the in mark.
      xinput::Key(XK_Up);
      ASSERT_TRUE(testenv::WaitUntil([&] { return Shown() == m.in; })) << Shown();
      TakeHanded();
      xinput::Key(XK_space);
      ASSERT_TRUE(Model().Playing());
      // From the first frame after the in mark on (the jump showed the in mark itself).
      std::vector<int> given;
      const std::size_t wanted = std::size_t(kWraps * (m.out - m.in));
      ASSERT_TRUE(testenv::WaitUntil(
          [&] {
            for (int n : TakeHanded())
              if (!given.empty() || n == m.in + 1) given.push_back(n);
            return given.size() >= wanted;
          },
          120000));
      xinput::Key(XK_space);
      ASSERT_TRUE(testenv::WaitUntil([&] { return !Model().Playing(); }));
      given.resize(wanted);
      std::vector<int> expected;
      for (int i = 0; expected.size() < wanted; ++i) expected.push_back(m.in + (1 + i) % (m.out - m.in));
      EXPECT_EQ(given, expected);
    }
  }
}

// ---- menus ---------------------------------------------------------------------------------

wxMenuItem* Item(MainFrame* frame, int id) { return frame->GetMenuBar()->FindItem(id); }

TEST_F(PlaybackWindow, MenuLabelsComeFromTheLanguageWithTheirShortcuts) {
  Build();
  wxMenuBar* bar = frame->GetMenuBar();
  ASSERT_EQ(bar->GetMenuCount(), 3u);
  EXPECT_EQ(bar->GetMenuLabelText(0), "File");
  EXPECT_EQ(bar->GetMenuLabelText(1), "Image");
  EXPECT_EQ(bar->GetMenuLabelText(2), "Settings");
  EXPECT_EQ(Item(frame, MainFrame::kMenuOpen)->GetItemLabelText(), "Open Video");
  ASSERT_NE(Item(frame, MainFrame::kMenuOpen)->GetAccel(), nullptr);
  EXPECT_EQ(Item(frame, MainFrame::kMenuOpen)->GetAccel()->GetKeyCode(), 'O');
  EXPECT_EQ(Item(frame, MainFrame::kMenuMirrorVertically)->GetItemLabelText(), "Mirror Image Vertically");
  EXPECT_TRUE(Item(frame, MainFrame::kMenuSettings)->IsEnabled());

  // A translation without the tab drops the shortcut; a missing key falls back to English.
  probe.SetLanguage(nlohmann::json::parse(R"({"menu": {"file": {"head": "Arkiv", "open": "Öppna video"}}})"));
  probe.RebuildMenuBar();
  EXPECT_EQ(frame->GetMenuBar()->GetMenuLabelText(0), ToWx("Arkiv"));
  EXPECT_EQ(Item(frame, MainFrame::kMenuOpen)->GetItemLabelText(), ToWx("Öppna video"));
  EXPECT_EQ(Item(frame, MainFrame::kMenuOpen)->GetAccel(), nullptr);
  EXPECT_EQ(Item(frame, MainFrame::kMenuQuit)->GetItemLabelText(), "Quit program");
  ASSERT_NE(Item(frame, MainFrame::kMenuQuit)->GetAccel(), nullptr);

  // The Swedish table translates every item and keeps the shortcuts.
  probe.SetLanguage(LoadLanguageTable((testenv::SourceDir() / "Languages" / "sv.json").string()));
  probe.RebuildMenuBar();
  for (int id : {MainFrame::kMenuOpen, MainFrame::kMenuFileLocation, MainFrame::kMenuQuit,
                 MainFrame::kMenuMirrorHorizontally, MainFrame::kMenuMirrorVertically, MainFrame::kMenuSettings}) {
    const wxString swedish = Item(frame, id)->GetItemLabel();
    probe.SetLanguage(probe.EnglishLanguage());
    probe.RebuildMenuBar();
    EXPECT_NE(Item(frame, id)->GetItemLabel(), swedish) << id;
    probe.SetLanguage(LoadLanguageTable((testenv::SourceDir() / "Languages" / "sv.json").string()));
    probe.RebuildMenuBar();
  }
  EXPECT_NE(Item(frame, MainFrame::kMenuQuit)->GetAccel(), nullptr);
}

// Opens menu `menu` (0 File, 1 Image) from the keyboard and activates its item `item`.
// Each key returns once the menu bar or its open menu has handled it, so the item's command has
// run when this returns.
void ChooseFromMenu(int menu, int item) {
  xinput::Key(XK_F10);
  for (int i = 0; i < menu; ++i) xinput::Key(XK_Right);
  for (int i = 0; i <= item; ++i) xinput::Key(XK_Down);
  xinput::Key(XK_Return);
}

TEST_F(PlaybackWindow, MirrorFromTheMenuActsOnTheLiveViewOnlyWhileTheTimeLineIsActive) {
  Build();
  // A still camera picture, so painted pixels can be compared.
  liveprobe::Camera(frame)->StopCapture();
  testenv::PumpEvents(300);
  auto shown = [&] { return probe.LiveView()->shownFrame.Copy(); };
  const cv::Mat plain = shown();
  ASSERT_FALSE(plain.empty());
  cv::Mat flipped;
  cv::flip(plain, flipped, 1);

  ChooseFromMenu(1, 0);
  EXPECT_TRUE(testenv::WaitUntil([&] { return cv::norm(shown(), flipped, cv::NORM_INF) == 0; }));
  ChooseFromMenu(1, 0);
  EXPECT_TRUE(testenv::WaitUntil([&] { return cv::norm(shown(), plain, cv::NORM_INF) == 0; }));
  ChooseFromMenu(1, 1);
  cv::Mat upsideDown;
  cv::flip(plain, upsideDown, 0);
  EXPECT_TRUE(testenv::WaitUntil([&] { return cv::norm(shown(), upsideDown, cv::NORM_INF) == 0; }));
  ChooseFromMenu(1, 1);
  EXPECT_TRUE(testenv::WaitUntil([&] { return cv::norm(shown(), plain, cv::NORM_INF) == 0; }));

  // While the playback bar is active the keys move in the menu, not in the video, and the Image
  // menu's command does nothing: the live view paints on as it was.
  Open(video);
  xinput::Click(probe.PlaybackView());
  ASSERT_EQ(probe.ActivePanel(), probe.PlaybackPanel());
  struct Commands : wxEventFilter {
    explicit Commands(int watched) : id(watched) { wxEvtHandler::AddFilter(this); }
    ~Commands() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& event) override {
      if (event.GetEventType() == wxEVT_MENU && event.GetId() == id) ++count;
      return Event_Skip;
    }
    int id, count = 0;
  } mirrorCommands(frame->GetMenuBar()->GetMenu(1)->FindItemByPosition(0)->GetId());
  ChooseFromMenu(1, 0);
  EXPECT_EQ(mirrorCommands.count, 1);
  // A fetch after the command has run, and what it handed over (a mirrored frame, had the
  // command mirrored the live view; nothing, from a still camera, had it not) is painted.
  ASSERT_TRUE(liveprobe::WaitForTicks(frame, 3));
  ASSERT_TRUE(testenv::WaitUntil([&] { return !probe.LiveView()->HasUnpaintedFrame(); }));
  EXPECT_EQ(cv::norm(shown(), plain, cv::NORM_INF), 0);
}

TEST_F(PlaybackWindow, OpenFileLocationHandsTheFolderToXdgOpenAsOneArgument) {
  // A stub first on PATH writes each argument it gets on a line of its own.
  const fs::path bin = home.Root() / "bin";
  fs::create_directories(bin);
  const fs::path record = home.Root() / "argv.txt";
  testenv::WriteFile(bin / "xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                           record.string() + "'\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::string oldPath = std::getenv("PATH");
  ::setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
  const fs::path videos = home.Root() / "Träning \"A\" $(touch pwned); 'B' 😀";
  fs::create_directories(videos);
  fs::create_directories(home.Config() / "Orvikleap");
  testenv::WriteFile(home.PreferencesFile(), "[Settings]\nVideoPath=" + videos.string() + "\n");

  Build();
  ChooseFromMenu(0, 1);
  EXPECT_TRUE(testenv::WaitUntil([&] { return fs::exists(record) && !testenv::ReadFile(record).empty(); }));
  EXPECT_EQ(testenv::ReadFile(record), (videos / "Orvikleap").string() + "\n");
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
  EXPECT_FALSE(fs::exists(home.Root() / "pwned"));

  // A failing xdg-open is told.
  testenv::LogCapture log;
  testenv::WriteFile(bin / "xdg-open", "#!/bin/sh\nexit 4\n");
  ChooseFromMenu(0, 1);
  EXPECT_TRUE(testenv::WaitUntil([&] { return log.Has("could not be opened"); })) << log.All();
  ::setenv("PATH", oldPath.c_str(), 1);
}

TEST_F(PlaybackWindow, QuitDuringARecordingLeavesAFinishedPlayableFile) {
  Build();
  frame->ToggleRecording();
  ASSERT_TRUE(probe.RecordingNow());
  testenv::PumpEvents(1500);
  const fs::path day = probe.DayFolder();
  wxWeakRef<MainFrame> alive(frame);
  // The window takes the focus; the live view would keep every key but Delete to itself.
  xinput::Click(probe.TimeLinePanel(), wxPoint(20, 20));
  xinput::KeyWith({XK_Control_L}, XK_q);
  ASSERT_TRUE(testenv::WaitUntil([&] { return !alive; }));
  frame = nullptr;
  int recordings = 0;
  for (const auto& entry : fs::directory_iterator(day)) {
    if (entry.path().extension() != ".mp4" || entry.path().filename() == "temp.mp4") continue;
    ++recordings;
    cv::VideoCapture capture(entry.path().string(), cv::CAP_FFMPEG);
    ASSERT_TRUE(capture.isOpened()) << entry.path();
    int frames = 0;
    cv::Mat picture;
    while (capture.read(picture)) ++frames;
    EXPECT_GE(frames, 20) << entry.path();
  }
  EXPECT_EQ(recordings, 1);
}

// ---- exports and bad files -----------------------------------------------------------------

std::vector<int> NumbersIn(const fs::path& file) {
  cv::VideoCapture capture(file.string(), cv::CAP_FFMPEG);
  std::vector<int> numbers;
  cv::Mat picture;
  while (capture.read(picture)) numbers.push_back(framevideo::ReadNumber(picture));
  return numbers;
}

TEST_F(PlaybackWindow, SectionExportRunsBesideTheLiveViewAndCancelLeavesNoFile) {
  Build();
  Open(video);
  PlaybackBar* bar = probe.PlaybackPanel();
  bar->videoSlider->inFrame = 10;
  bar->videoSlider->outFrame = 50;
  const fs::path section = home.Root() / "section.mkv";
  const int live = liveprobe::NumberShown(frame);
  bar->SaveSection(section);
  ASSERT_TRUE(testenv::WaitUntil([&] { return !bar->ExportRunning(); }));
  EXPECT_GT(liveprobe::NumberShown(frame), live);
  std::vector<int> expected;
  for (int i = 10; i <= 50; ++i) expected.push_back(i);
  EXPECT_EQ(NumbersIn(section), expected);

  // A long section, cancelled halfway from its dialog.
  const fs::path longVideo = home.Root() / "long.mp4";
  ASSERT_TRUE(framevideo::WriteRecording(longVideo, 1500, {640, 480}, 30, "mp4v", 40));
  Open(longVideo);
  testenv::LogCapture log;
  const fs::path cancelled = home.Root() / "cancelled.mp4";
  bar->SaveSection(cancelled);
  ASSERT_NE(bar->ExportProgress(), nullptr);
  ASSERT_TRUE(testenv::WaitUntil([&] { return bar->SectionExport().FramesDone() > 20; }));
  const int liveBefore = liveprobe::NumberShown(frame);
  wxWindow* cancel = bar->ExportProgress()->FindWindow(wxID_CANCEL);
  ASSERT_NE(cancel, nullptr);
  xinput::Click(cancel);
  ASSERT_TRUE(testenv::WaitUntil([&] { return !bar->ExportRunning(); }));
  EXPECT_FALSE(fs::exists(cancelled));
  EXPECT_TRUE(log.Has("cancelled")) << log.All();
  // The camera's file may have wrapped round meanwhile: a new frame is what counts.
  EXPECT_TRUE(testenv::WaitUntil([&] { return liveprobe::NumberShown(frame) != liveBefore; }));
  for (const auto& entry : fs::directory_iterator(home.Root()))
    EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path();
}

TEST_F(PlaybackWindow, FrameExportIsPixelEqualToTheShownFrame) {
  Build();
  Open(video);
  xinput::Click(probe.PlaybackView());
  PauseWithSpace();
  const cv::Mat painted = probe.PlaybackView()->shownFrame.Copy();
  const fs::path png = home.Root() / "frame.png";
  probe.PlaybackPanel()->SaveShownFrame(png);
  const cv::Mat back = cv::imread(png.string(), cv::IMREAD_COLOR);
  ASSERT_FALSE(back.empty());
  EXPECT_EQ(cv::norm(back, painted, cv::NORM_INF), 0);

  testenv::LogCapture log;
  probe.PlaybackPanel()->SaveShownFrame(video);
  EXPECT_TRUE(log.Has("video being played")) << log.All();
  probe.PlaybackPanel()->SaveSection(video);
  EXPECT_TRUE(log.Has("video being played")) << log.All();
}

TEST_F(PlaybackWindow, OneAndTwoFrameVideosShowTheirFramesAndAFailedOpeningEmptiesTheArea) {
  Build();
  const fs::path text = home.Root() / "broken.mp4";
  testenv::WriteFile(text, "plain text\n");
  for (int count : {1, 2}) {
    SCOPED_TRACE(count);
    const fs::path tiny = home.Root() / ("tiny-" + std::to_string(count) + ".mp4");
    ASSERT_TRUE(framevideo::WriteRecording(tiny, count, {320, 240}, 30, "H264"));
    // After another video, so a kept picture would show.
    Open(video);
    ASSERT_TRUE(testenv::WaitUntil([&] { return Shown() > 5; }));
    testenv::LogCapture log;
    FollowHanded();
    TakeHanded();
    frame->OpenVideo(tiny.string());
    std::vector<int> given;
    ASSERT_TRUE(testenv::WaitUntil([&] {
      for (int n : TakeHanded()) given.push_back(n);
      return std::count(given.begin(), given.end(), count - 1) >= 2;
    })) << ::testing::PrintToString(given);
    for (int n = 0; n < count; ++n) EXPECT_NE(std::find(given.begin(), given.end(), n), given.end()) << n;
    EXPECT_EQ(probe.PlaybackPanel()->videoSlider->maxValue, count);
    EXPECT_FALSE(log.Has("ends after")) << log.All();
  }

  // A good video, then one that cannot be played: nothing of the first stays.
  Open(video);
  ASSERT_TRUE(testenv::WaitUntil([&] { return Shown() > 5; }));
  testenv::LogCapture log;
  frame->OpenVideo(text.string());
  EXPECT_TRUE(log.Has("cannot be played")) << log.All();
  EXPECT_FALSE(Model().Playing());
  // The view holds no picture any more.
  EXPECT_TRUE(testenv::WaitUntil([&] { return Shown() == -1; }));
  PlaybackBar* bar = probe.PlaybackPanel();
  {
    const wxImage shownButton = bar->playPauseButton->GetBitmap().ConvertToImage();
    ASSERT_EQ(shownButton.GetSize(), bar->playImage.GetSize());
    EXPECT_EQ(std::memcmp(shownButton.GetData(), bar->playImage.GetData(),
                          std::size_t(shownButton.GetWidth() * shownButton.GetHeight() * 3)),
              0)
        << "the button shows play";
  }
  // Both exports refuse, with a message and no dialog.
  for (wxWindow* button : {static_cast<wxWindow*>(bar->snapshotButton), static_cast<wxWindow*>(bar->saveVideoButton)}) {
    testenv::LogCapture refused;
    xinput::Click(button);
    EXPECT_TRUE(refused.Has("No video is open")) << refused.All();
  }
  EXPECT_FALSE(bar->ExportRunning());
}

TEST_F(PlaybackWindow, BadFilesAreToldWhileTheLiveViewGoesOnAndTheNextGoodFilePlays) {
  const fs::path text = home.Root() / "text.mp4";
  testenv::WriteFile(text, "plain text\n");
  const fs::path empty = home.Root() / "empty.mp4";
  testenv::WriteFile(empty, "");
  // Recordings are fragmented: one cut in half still plays its whole fragments.
  const fs::path half = home.Root() / "half.mp4";
  ASSERT_TRUE(framevideo::WriteRecording(half, 90, {320, 240}, 30, "H264"));
  fs::resize_file(half, fs::file_size(half) / 2);
  const fs::path unicode = home.Root() / "Landning på mattan ✓.mp4";
  ASSERT_TRUE(framevideo::WriteRecording(unicode, 60, {320, 240}, 30, "H264"));

  Build();
  const struct {
    fs::path path;
    const char* told;  // "" when it plays
  } cases[] = {{text, "cannot be played"},
               {empty, "cannot be played"},
               {half, ""},
               {home.Root() / "missing.mp4", "File Unable to be opened!"},
               {unicode, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.filename().string());
    testenv::LogCapture log;
    frame->OpenVideo(c.path.string());
    if (*c.told) {
      EXPECT_TRUE(log.Has(c.told)) << log.All();
    } else {
      EXPECT_TRUE(testenv::WaitUntil([&] { return Shown() > 5; }));
      EXPECT_EQ(log.Count(), 0u) << log.All();
    }
    // The live view goes on (its rate is measured by the benchmark).
    const int live = liveprobe::NumberShown(frame);
    EXPECT_TRUE(testenv::WaitUntil([&] { return liveprobe::NumberShown(frame) > live + 10; }));
    frame->OpenVideo(video.string());
    EXPECT_TRUE(testenv::WaitUntil([&] { return Shown() >= 0 && Shown() < 10; }));
    EXPECT_TRUE(testenv::WaitUntil([&] { return Shown() >= 10; }));
  }
}

}  // namespace
