// The settings window as the coach uses it: opened from the real main window with the test
// camera, driven through the X server with pointer and keys, read back from Preferences.ini,
// from a newly opened window, from the recorder and from the screen.

#include "video/ImagePanel.h"  // before anything that includes the system's GL header

// Before the kit's label, whose generic header hides the toolkit's own.
#include <wx/settings.h>
#include <wx/stattext.h>

#include "mainwindow/MainFrame.h"
#include "mainwindow/TimeLine.h"
#include "platform/Camera.h"
#include "platform/Numbers.h"
#include "platform/Preferences.h"
#include "settings/RestartOrvikLeap.h"
#include "settings/SettingsOwner.h"
#include "settings/SettingsWindow.h"
#include "tests/support/FrameVideo.h"
#include "tests/support/LiveProbe.h"
#include "tests/support/TestEnv.h"
#include "tests/support/XInput.h"
#include "tests/support/WindowProbe.h"
#include "video/CameraSource.h"
#include "video/DelayRings.h"
#include "widgets/OrvikButton.h"
#include "widgets/OrvikCheckBox.h"
#include "widgets/OrvikComboBox.h"
#include "widgets/OrvikDragSpinCtrl.h"
#include "widgets/OrvikSettingsPanel.h"
#include "widgets/OrvikSlider.h"
#include "widgets/OrvikStatic.h"
#include "widgets/OrvikTextCtrl.h"

#include <gtest/gtest.h>
#include <opencv2/videoio.hpp>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/popupwin.h>
#include <wx/scrolwin.h>
#include <wx/timer.h>

#include <algorithm>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <functional>
#include <sstream>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using std::chrono::steady_clock;

namespace {

constexpr const char* kMainTitle = "OrvikLeap | Velmora Studios";

// Counts the camera preparations the settings windows and their restart prompts ask for, and
// hands every call on to the main window. It takes the place of a window's owner pointer: a
// subclass of the main window would rewrite the object's type in its own constructor while the
// frame clock, started by the main window's constructor, already queues events on it.
class CountingOwner : public SettingsOwner {
 public:
  SettingsOwner* owner = nullptr;  // the main window
  int prepared = 0;

  WidgetOwner* KitOwner() override { return owner->KitOwner(); }
  const ThemePalette& Palette() const override { return owner->Palette(); }
  std::string Translate(const std::vector<std::string>& keyPath, const std::string& defaultText) const override {
    return owner->Translate(keyPath, defaultText);
  }
  void RegisterThemedWindow(wxWindow* window) override { owner->RegisterThemedWindow(window); }
  void ApplyTheme() override { owner->ApplyTheme(); }
  std::optional<CameraSettings> CameraSettingsInUse() const override { return owner->CameraSettingsInUse(); }
  void SetCameraControl(int property, double value) override { owner->SetCameraControl(property, value); }
  void KeepCameraSettings(const CameraSettings& settings) override { owner->KeepCameraSettings(settings); }
  void PrepareRecord() override {
    ++prepared;
    owner->PrepareRecord();
  }
  void ReleaseRecord() override { owner->ReleaseRecord(); }
  void CloseSettingsWindows() override { owner->CloseSettingsWindows(); }
};

// Keeps every error and message the windows log, instead of a message box.
class CapturedLog : public wxLog {
 public:
  std::vector<std::string> lines;

 protected:
  void DoLogTextAtLevel(wxLogLevel level, const wxString& text) override {
    if (level <= wxLOG_Message) lines.push_back(text.ToStdString(wxConvUTF8));
  }
};

class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::UsePrivateDisplay();
    ASSERT_TRUE(testenv::StartWindowManager());
    video = home.Root() / "numbered.avi";
    ASSERT_TRUE(framevideo::WriteVideo(video, 300, {320, 240}, 30));
    ::setenv("ORVIKLEAP_TEST_CAMERA", video.c_str(), 1);
    testenv::StartToolkit();
    log = new CapturedLog;
    delete wxLog::SetActiveTarget(log);
  }
  void TearDown() override {
    if (frame) {
      probe.Close();
      testenv::PumpEvents(200);
    }
    delete wxLog::SetActiveTarget(new wxLogStderr);
    ::unsetenv("ORVIKLEAP_TEST_CAMERA");
  }

  MainFrame* Build() {
    testenv::ServeOnAnyFreePort();
    frame = new MainFrame(kMainTitle);
    probe = WindowProbe(frame);
    counted.owner = frame;
    testenv::PumpEvents(300);
    return frame;
  }

  // The Settings entry of the menu bar when there is one, else the handler it is bound to.
  SettingsWindow* Open() {
    auto open = [&] { return std::count_if(probe.SettingsWindows().begin(), probe.SettingsWindows().end(),
                                           [](const auto& ref) { return bool(ref); }); };
    const auto before = open();
    int item = wxNOT_FOUND;
    if (wxMenuBar* bar = frame->GetMenuBar())
      for (std::size_t i = 0; i < bar->GetMenuCount() && item == wxNOT_FOUND; ++i)
        item = bar->GetMenu(i)->FindItem("Settings");
    wxCommandEvent command(wxEVT_MENU, item);
    command.SetEventObject(frame);
    if (item != wxNOT_FOUND)
      frame->ProcessWindowEvent(command);
    else
      frame->OnSettings(command);
    EXPECT_EQ(open(), before + 1);
    auto* window = static_cast<SettingsWindow*>(probe.SettingsWindows().back().get());
    window->owner = &counted;
    EXPECT_TRUE(testenv::WaitUntil([&] { return window->IsShownOnScreen(); }));
    // Placed by the window manager: the pointer aims where its controls stay.
    testenv::WaitUntilStill(window);
    return window;
  }

  void Close(SettingsWindow* window) {
    wxWeakRef<wxWindow> ref(window);
    window->Close();
    EXPECT_TRUE(testenv::WaitUntil([&] { return !ref; }));
  }

  std::string Stored(std::string_view section, std::string_view key) const {
    return PreferenceStore(home.PreferencesFile()).Read(section, key);
  }
  // The recorder writes the rate back as a decimal ("20.000000") after each opening.
  int StoredRate() const { return settings::StoredInt(Stored("Settings", "fps"), 0); }
  void Store(std::string_view section, std::string_view key, std::string_view value) const {
    PreferenceStore(home.PreferencesFile()).Write(section, key, value);
  }
  // Takes the key's line out of the file, as if it had never been written.
  void Remove(const std::string& key) const {
    std::istringstream in(testenv::ReadFile(home.PreferencesFile()));
    std::string kept;
    for (std::string line; std::getline(in, line);)
      if (line.rfind(key + "=", 0) != 0) kept += line + "\n";
    testenv::WriteFile(home.PreferencesFile(), kept);
    ASSERT_EQ(Stored("Settings", key), "");
  }

  // The camera page is taller than the window: scrolls its page until the control is in view,
  // as the user would before reaching for it.
  static void Reveal(wxWindow* control) {
    for (wxWindow* p = control->GetParent(); p; p = p->GetParent()) {
      auto* page = dynamic_cast<wxScrolledWindow*>(p);
      if (!page) continue;
      int startX = 0, startY = 0, unitX = 1, unitY = 1;
      page->GetViewStart(&startX, &startY);
      page->GetScrollPixelsPerUnit(&unitX, &unitY);
      const int y = page->ScreenToClient(control->GetScreenPosition()).y + startY * std::max(unitY, 1);
      page->Scroll(0, std::max(0, (y - 150) / std::max(unitY, 1)));
      testenv::WaitUntilStill(control);  // where the scroll put it
      return;
    }
  }
  // Pointing first, as a user does: a box with a tip shows it before the press, not with the
  // list open.
  static void Hover(wxWindow* control, wxPoint at) {
    xinput::MoveTo(control, at);
    if (auto* w = dynamic_cast<SettingsWindow*>(wxGetTopLevelParent(control))) {
      EXPECT_TRUE(testenv::WaitUntil([w] { return w->tooltipPopup || !w->tooltipPending; }));
    }
  }
  static void Choose(OrvikComboBox* combo, int entry) {
    Reveal(combo);
    Hover(combo, wxPoint(combo->GetClientSize().x / 2, combo->GetClientSize().y / 2));
    ASSERT_TRUE(xinput::Choose(combo, entry));
  }
  static void Tick(wxWindow* box) {
    Reveal(box);
    xinput::Click(box);
    // Past the double-click time, so a next click on the same box is a click of its own.
    testenv::PumpEvents(std::max(150, wxSystemSettings::GetMetric(wxSYS_DCLICK_MSEC) + 100));
  }
  static void Page(SettingsWindow* w, OrvikSettingsButton* button, wxWindow* page) {
    xinput::Click(button);
    ASSERT_TRUE(testenv::WaitUntil([&] { return w->currentPage == page && page->IsShownOnScreen(); }));
  }
  // Clicks the slider's track where the value lies; returns the value the slider took.
  static int Slide(OrvikSlider* slider, int value) {
    Reveal(slider);
    const int w = slider->GetClientSize().x;
    const double f = double(value - slider->minValue) / double(slider->maxValue - slider->minValue);
    const int x = 10 + int(std::lround((w - 20) * f));
    const wxPoint at(x, slider->GetClientSize().y / 2);
    Hover(slider, at);
    xinput::Click(slider, at);
    testenv::WaitUntil([&] { return !slider->dragging; });
    testenv::PumpEvents(150);
    return slider->value;
  }
  // Clicks into a field, empties it and types the text.
  static void TypeInto(wxWindow* field, const wxString& current, const std::string& text) {
    Reveal(field);
    xinput::Click(field);
    xinput::Key("End");
    xinput::Key("BackSpace", int(current.length()));
    xinput::Type(text);
  }
  void Apply(SettingsWindow* w) {
    xinput::Click(w->applyButton);
    testenv::PumpEvents(300);
  }

  testenv::TempHome home;
  fs::path video;
  MainFrame* frame = nullptr;
  WindowProbe probe;
  CountingOwner counted;
  CapturedLog* log = nullptr;
};

// One row per control: what the user does, what lands in the file, and what a window opened
// afterwards shows.
TEST_F(Settings, EveryControlIsStoredAndShownByTheNextWindow) {
  Build();
  const fs::path folder = home.Root() / "Träning" / "日本";
  fs::create_directories(folder);
  struct Row {
    const char* name;
    std::function<void(SettingsWindow*)> act;
    const char* section;
    const char* key;
    std::function<std::string()> expected;
    std::function<bool(SettingsWindow*)> shows;
  };
  auto text = [](const char* t) { return [t] { return std::string(t); }; };
  int slid = 0;  // the value the last slider took
  std::vector<Row> rows = {
      {"theme light", [](SettingsWindow* w) { Choose(w->themeCombo, 1); }, "Settings", "Theme", text("Light"),
       [](SettingsWindow* w) { return w->themeCombo->GetSelection() == 1; }},
      {"theme classic", [](SettingsWindow* w) { Choose(w->themeCombo, 0); }, "Settings", "Theme", text("Classic"),
       [](SettingsWindow* w) { return w->themeCombo->GetSelection() == 0; }},
  };
  for (int i = 0; i < 3; ++i)
    rows.push_back({"codec", [i](SettingsWindow* w) { Page(w, w->cameraButton, w->cameraPage); Choose(w->codecCombo, i); },
                    "Settings", "VideoCodec", [i] { return settings::kCodecs[i]; },
                    [i](SettingsWindow* w) { return w->codecCombo->GetSelection() == i && w->codecCombo->GetValue() == settings::kCodecs[i]; }});
  for (int i = 0; i < 2; ++i)
    rows.push_back({"format", [i](SettingsWindow* w) { Page(w, w->cameraButton, w->cameraPage); Choose(w->formatCombo, i); },
                    "Settings", "CameraFormat", [i] { return settings::kFormats[i]; },
                    [i](SettingsWindow* w) { return w->formatCombo->GetValue() == settings::kFormats[i]; }});
  for (int i : {1, 2, 0})
    rows.push_back({"back end", [i](SettingsWindow* w) { Page(w, w->cameraButton, w->cameraPage); Choose(w->apiCombo, i); },
                    "Settings", "CameraApi", [i] { return std::to_string(settings::BackendId(i)); },
                    [i](SettingsWindow* w) { return w->apiCombo->GetValue() == settings::BackendNames()[i]; }});
  rows.push_back({"50 PAL",
                  [&](SettingsWindow* w) {
                    Page(w, w->cameraButton, w->cameraPage);
                    Choose(w->fpsCombo, 1);
                    Apply(w);
                  },
                  "Settings", "Fps", text("50"), [](SettingsWindow* w) { return w->fps == 50 && w->pendingFps == 0; }});
  rows.push_back({"1280x1024  5:4",
                  [&](SettingsWindow* w) {
                    Page(w, w->cameraButton, w->cameraPage);
                    Choose(w->resolutionCombo, 6);
                    Apply(w);
                    EXPECT_EQ(Stored("Settings", "ResolutionY"), "1024");
                  },
                  "Settings", "ResolutionX", text("1280"), [](SettingsWindow*) { return true; }});
  for (const char* q : {"1", "100"})
    rows.push_back({"quality",
                    [q, this](SettingsWindow* w) {
                      Page(w, w->cameraButton, w->cameraPage);
                      TypeInto(w->qualityField, w->qualityField->text, q);
                      Apply(w);
                    },
                    "Settings", "CompressionQuality", text(q),
                    [q](SettingsWindow* w) { return w->qualityField->text == q; }});
  rows.push_back({"white balance", [&](SettingsWindow* w) { Page(w, w->cameraButton, w->cameraPage); slid = Slide(w->whiteBalanceSlider, 4000); },
                  "Settings", "WhiteBalance", [&] { return std::to_string(slid); },
                  [&](SettingsWindow* w) { return w->whiteBalanceSlider->value == slid && !w->autoWhiteBalanceBox->GetValue(); }});
  rows.push_back({"automatic white balance", [](SettingsWindow* w) { Page(w, w->cameraButton, w->cameraPage); Tick(w->autoWhiteBalanceBox); },
                  "Settings", "AutoWB", text("1"), [](SettingsWindow* w) { return w->autoWhiteBalanceBox->GetValue(); }});
  rows.push_back({"exposure", [&](SettingsWindow* w) { Page(w, w->cameraButton, w->cameraPage); slid = Slide(w->exposureSlider, -9); },
                  "Settings", "Exposure", [&] { return std::to_string(slid); },
                  [&](SettingsWindow* w) { return w->exposureSlider->value == slid && !w->autoExposureBox->GetValue(); }});
  rows.push_back({"automatic exposure", [](SettingsWindow* w) { Page(w, w->cameraButton, w->cameraPage); Tick(w->autoExposureBox); },
                  "Settings", "AutoExp", text("1"), [](SettingsWindow* w) { return w->autoExposureBox->GetValue(); }});
  rows.push_back({"gain", [&](SettingsWindow* w) { Page(w, w->cameraButton, w->cameraPage); slid = Slide(w->gainSlider, 200); },
                  "Settings", "Gain", [&] { return std::to_string(slid); },
                  [&](SettingsWindow* w) { return w->gainSlider->value == slid; }});
  rows.push_back({"brightness", [&](SettingsWindow* w) { Page(w, w->cameraButton, w->cameraPage); slid = Slide(w->brightnessSlider, 60); },
                  "Settings", "Brightness", [&] { return std::to_string(slid); },
                  [&](SettingsWindow* w) { return w->brightnessSlider->value == slid; }});
  rows.push_back({"focus", [&](SettingsWindow* w) { Page(w, w->cameraButton, w->cameraPage); slid = Slide(w->focusSlider, 30); },
                  "Settings", "focus", [&] { return std::to_string(slid); },
                  [&](SettingsWindow* w) { return w->focusSlider->value == slid && !w->autoFocusBox->GetValue(); }});
  rows.push_back({"automatic focus", [](SettingsWindow* w) { Page(w, w->cameraButton, w->cameraPage); Tick(w->autoFocusBox); },
                  "Settings", "autofocus", text("1"), [](SettingsWindow* w) { return w->autoFocusBox->GetValue(); }});
  rows.push_back({"2000 MB",
                  [this](SettingsWindow* w) {
                    Page(w, w->fileButton, w->filePage);
                    TypeInto(w->spaceSpin, w->spaceSpin->text, "2000");
                    EXPECT_TRUE(testenv::WaitUntil([&] { return w->pendingSpace == 2000000000; }));
                    Apply(w);
                  },
                  "Settings", "AllowedSpaceUsage", text("2000000000"),
                  [](SettingsWindow* w) { return w->spaceSpin->GetValue() == 2000; }});
  rows.push_back({"folder typed with Enter",
                  [&](SettingsWindow* w) {
                    Page(w, w->fileButton, w->filePage);
                    TypeInto(w->folderField, w->folderField->text, folder.string());
                    EXPECT_NE(Stored("Settings", "VideoPath"), folder.string()) << "written before Enter";
                    xinput::Key("Return");
                    testenv::PumpEvents(100);
                  },
                  "Settings", "VideoPath", [&] { return folder.string(); },
                  [&](SettingsWindow* w) { return w->folderField->text == wxString::FromUTF8(folder.string()); }});

  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SettingsWindow* first = Open();
    row.act(first);
    auto same = [](const std::string& stored, const std::string& wanted) {
      const auto a = numbers::ParseDouble(stored), b = numbers::ParseDouble(wanted);
      return stored == wanted || (a && b && *a == *b);
    };
    EXPECT_TRUE(testenv::WaitUntil([&] { return same(Stored(row.section, row.key), row.expected()); }))
        << Stored(row.section, row.key) << " instead of " << row.expected();
    Close(first);
    SettingsWindow* next = Open();
    EXPECT_TRUE(row.shows(next));
    Close(next);
  }
}

// The chooser that Browse opens runs a modal loop of its own inside the click, and the click
// returns only once the chooser is gone: `drive` runs from that loop once the chooser is on
// screen and has the keyboard. A chooser still open after three minutes is cancelled as its
// close box would, and the test fails.
constexpr const char* kChooser = "Choose a suitable folder";

void DriveFolderChooser(wxWindow* browse, const std::function<void()>& drive) {
  const auto end = steady_clock::now() + std::chrono::minutes(3);
  bool driven = false;
  int unfocused = 0;  // looks that found the chooser on the display without the keyboard
  wxTimer timer;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (steady_clock::now() > end) {
      timer.Stop();
      ADD_FAILURE() << "the chooser did not come or did not close; the keyboard is at \""
                    << testenv::FocusedWindowName() << "\", the chooser "
                    << (testenv::HasWindowNamed(kChooser) ? "is" : "is not") << " on the display";
      testenv::CloseWindowNamed(kChooser);
      return;
    }
    if (driven) return;
    if (!testenv::HasFocusNamed(kChooser)) {
      // A loaded machine once had the window manager leave the keyboard elsewhere for minutes;
      // the coach would click the chooser, and the test asks for it as a taskbar would.
      if (testenv::HasWindowNamed(kChooser) && ++unfocused == 20) {
        std::fprintf(stderr, "the chooser came without the keyboard (at \"%s\"); activating it\n",
                     testenv::FocusedWindowName().c_str());
        testenv::ActivateWindowNamed(kChooser);
      }
      return;
    }
    driven = true;
    drive();
  });
  timer.Start(100);
  xinput::Click(browse);
  EXPECT_TRUE(testenv::WaitUntil([&] { return driven && !testenv::HasWindowNamed(kChooser); }, 200000));
  timer.Stop();
  EXPECT_TRUE(driven) << "the chooser never had the keyboard";
  // A chooser closes quickly: past the double-click time, so a next click on Browse is a click
  // of its own and not the second of a double click, which the button does not take.
  testenv::PumpEvents(std::max(150, wxSystemSettings::GetMetric(wxSYS_DCLICK_MSEC) + 100));
}

// Browse, then the folder typed into the chooser's location field (Ctrl+L) and Enter: the
// folder is stored character for character and the field shows it. Escape changes nothing.
TEST_F(Settings, BrowseStoresTheFolderChosenInTheChooser) {
  Build();
  const fs::path folder = home.Root() / "Träning" / "日本";
  fs::create_directories(folder);
  SettingsWindow* w = Open();
  Page(w, w->fileButton, w->filePage);
  const std::string before = Stored("Settings", "VideoPath");
  const wxString shown = w->folderField->text;

  DriveFolderChooser(w->browseButton, [] { xinput::Key("Escape"); });
  EXPECT_EQ(Stored("Settings", "VideoPath"), before);
  EXPECT_EQ(w->folderField->text, shown);

  DriveFolderChooser(w->browseButton, [&] {
    // The chooser opens on its recent files, where a typed location is not taken; its Home
    // (Alt+Home, as the side bar's entry) shows folders, and there the location is taken.
    xinput::KeyWith("Alt_L", "Home");
    xinput::KeyWith("Control_L", "l");
    xinput::Type(folder.string());
    xinput::Key("Return");
  });
  EXPECT_EQ(Stored("Settings", "VideoPath"), folder.string());
  EXPECT_EQ(w->folderField->text, wxString::FromUTF8(folder.string()));
  Close(w);
  SettingsWindow* next = Open();
  EXPECT_EQ(next->folderField->text, wxString::FromUTF8(folder.string()));
  Close(next);
}

TEST_F(Settings, ChangesWithoutApplyShowInTheNextWindowAndEveryApplyWritesAgain) {
  Build();
  SettingsWindow* first = Open();
  Page(first, first->cameraButton, first->cameraPage);
  const int gain = Slide(first->gainSlider, 40);
  Choose(first->resolutionCombo, 8);  // 640x480
  Close(first);  // no apply: the gain stays, the resolution is dropped
  SettingsWindow* next = Open();
  EXPECT_EQ(next->gainSlider->value, gain);
  EXPECT_EQ(liveprobe::CameraValues(frame).gain, gain);

  Page(next, next->cameraButton, next->cameraPage);
  Choose(next->resolutionCombo, 4);  // 1280x720
  Apply(next);
  EXPECT_EQ(Stored("Settings", "ResolutionX"), "1280");
  Store("Settings", "ResolutionX", "320");
  Apply(next);
  EXPECT_EQ(Stored("Settings", "ResolutionX"), "1280");
  Close(next);
}

TEST_F(Settings, StoredValuesThatCannotBeShownGiveTheirDefaults) {
  Build();
  const struct {
    const char* key;
    const char* value;
    std::function<bool(SettingsWindow*)> shows;
  } rows[] = {
      {"CompressionQuality", "abc", [](SettingsWindow* w) { return w->qualityField->text == "85"; }},
      {"AutoWB", "abc", [](SettingsWindow* w) { return w->autoWhiteBalanceBox->GetValue(); }},
      {"AutoExp", "abc", [](SettingsWindow* w) { return w->autoExposureBox->GetValue(); }},
      {"CameraApi", "abc", [](SettingsWindow* w) { return w->apiCombo->GetValue() == "V4L2"; }},
      {"CameraApi", "700", [](SettingsWindow* w) { return w->apiCombo->GetValue() == "V4L2"; }},
      {"WhiteBalance", "abc", [](SettingsWindow* w) { return w->whiteBalanceSlider->value == 7000; }},
      {"Theme", "Dark", [this](SettingsWindow* w) {
         return w->themeCombo->GetSelection() == 0 && Stored("Settings", "Theme") == "Classic";
       }},
      {"AllowedSpaceUsage", nullptr, [this](SettingsWindow* w) {
         return w->spaceSpin->GetValue() == 10000 && Stored("Settings", "AllowedSpaceUsage") == "10000000000";
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.key) + "=" + (row.value ? row.value : "(missing)"));
    const std::string old = Stored("Settings", row.key);
    if (row.value)
      Store("Settings", row.key, row.value);
    else
      Remove(row.key);
    SettingsWindow* w = Open();
    EXPECT_TRUE(row.shows(w));
    Close(w);
    Store("Settings", row.key, old);
  }
}

TEST_F(Settings, QualityOutsideOneToAHundredIsRefusedAndTheRestIsApplied) {
  Build();
  Store("Settings", "CompressionQuality", "70");
  SettingsWindow* w = Open();
  Page(w, w->cameraButton, w->cameraPage);
  Choose(w->fpsCombo, 7);  // 20
  for (const char* bad : {"0", "abc", "-5", "101"}) {
    SCOPED_TRACE(bad);
    log->lines.clear();
    Store("Settings", "fps", "30");
    TypeInto(w->qualityField, w->qualityField->text, bad);
    Apply(w);
    EXPECT_EQ(Stored("Settings", "CompressionQuality"), "70");
    ASSERT_EQ(log->lines.size(), 1u);
    EXPECT_NE(log->lines[0].find("1 to 100"), std::string::npos) << log->lines[0];
    EXPECT_EQ(StoredRate(), 20);
  }
  Close(w);
}

// The allowance as the coach types it: what the recorder can use is stored exactly and taken
// by it; anything else is refused with the range and leaves the file and the recorder alone.
TEST_F(Settings, SpaceAllowanceIsStoredExactlyOrRefusedWithItsRange) {
  Build();
  SettingsWindow* w = Open();
  Page(w, w->fileButton, w->filePage);
  const struct {
    const char* typed;
    const char* stored;  // null: refused
  } rows[] = {{"1", nullptr},         {"50", nullptr},   {"99", nullptr},  {"100", "100000000"},
              {"10000", "10000000000"}, {"-5", nullptr}, {"12,5", nullptr}, {"abc", nullptr}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.typed);
    const std::string before = Stored("Settings", "AllowedSpaceUsage");
    const std::int64_t quota = liveprobe::Rings(frame)->Settings().allowedSpaceUsage;
    log->lines.clear();
    TypeInto(w->spaceSpin, w->spaceSpin->text, row.typed);
    EXPECT_EQ(w->spaceSpin->text, row.typed) << "typed keys were dropped or replaced";
    Apply(w);
    if (row.stored) {
      EXPECT_EQ(Stored("Settings", "AllowedSpaceUsage"), row.stored);
      EXPECT_EQ(liveprobe::Rings(frame)->Settings().allowedSpaceUsage, *numbers::ParseInt(row.stored));
      EXPECT_TRUE(log->lines.empty()) << log->lines.front();
    } else {
      EXPECT_EQ(Stored("Settings", "AllowedSpaceUsage"), before);
      EXPECT_EQ(liveprobe::Rings(frame)->Settings().allowedSpaceUsage, quota);
      ASSERT_EQ(log->lines.size(), 1u);
      EXPECT_NE(log->lines[0].find("from 100 to 10000000"), std::string::npos) << log->lines[0];
      EXPECT_NE(log->lines[0].find("stays at " + std::to_string(quota / 1000000) + " MB"), std::string::npos)
          << log->lines[0];
    }
  }
  Close(w);
}

// A new folder typed in and applied: the old folder keeps the recordings made there and
// nothing else of this run, the new one has the disk ring and the idle temp.mp4.
TEST_F(Settings, ANewFolderTakesTheRingAndTheTempFileAndLeavesTheRecordings) {
  Build();
  const fs::path oldRing = liveprobe::Rings(frame)->RingFile();
  const fs::path oldTemp = probe.DayFolder() / "temp.mp4";
  ASSERT_TRUE(testenv::WaitUntil([&] { return liveprobe::Rings(frame)->FramesBuffered() > 30 && fs::exists(oldTemp); }));
  ASSERT_TRUE(fs::exists(oldRing));
  frame->ToggleRecording();
  ASSERT_TRUE(testenv::WaitUntil([&] { return probe.Recording().FramesWritten() > 30; }));
  frame->ToggleRecording();
  probe.FinishRecording();
  std::vector<fs::path> recordings;
  for (const auto& entry : fs::directory_iterator(probe.DayFolder()))
    if (entry.path().extension() == ".mp4" && entry.path().filename() != "temp.mp4") recordings.push_back(entry.path());
  ASSERT_EQ(recordings.size(), 1u);
  const auto recordedBytes = fs::file_size(recordings[0]);
  ASSERT_TRUE(fs::exists(oldTemp));  // the next take's, still empty

  const fs::path folder = home.Root() / "Hall B";
  fs::create_directories(folder);
  SettingsWindow* w = Open();
  Page(w, w->fileButton, w->filePage);
  TypeInto(w->folderField, w->folderField->text, folder.string());
  xinput::Key("Return");
  ASSERT_TRUE(testenv::WaitUntil([&] { return Stored("Settings", "VideoPath") == folder.string(); }));
  Apply(w);
  Close(w);

  EXPECT_FALSE(fs::exists(oldRing));
  EXPECT_FALSE(fs::exists(oldTemp));
  EXPECT_EQ(fs::file_size(recordings[0]), recordedBytes);
  const fs::path newRing = liveprobe::Rings(frame)->RingFile();
  EXPECT_EQ(newRing.string().rfind(folder.string(), 0), 0u) << newRing;
  EXPECT_TRUE(testenv::WaitUntil([&] { return fs::exists(newRing) && fs::file_size(newRing) > 0; }));
  EXPECT_TRUE(fs::exists(probe.DayFolder() / "temp.mp4"));
  EXPECT_EQ(probe.DayFolder().string().rfind(folder.string(), 0), 0u) << probe.DayFolder();
}

// The recorder takes what was applied at its next opening: the test camera's pipeline is asked
// for the stored size and rate, like a camera.
class LiveSettings : public Settings {
 protected:
  void SetUp() override {
    Settings::SetUp();
    ::setenv("ORVIKLEAP_TEST_CAMERA",
             "videotestsrc is-live=true pattern=black ! video/x-raw,format=BGR,width={width},height={height},"
             "framerate={fps}/1 ! appsink",
             1);
  }
  // The rate the camera's pipeline was opened with, as the capture reports it.
  double OpenedRate() { return liveprobe::Camera(frame)->GetCaptureProperty(cv::CAP_PROP_FPS); }
  static cv::Size Shown(ImagePanelGL* view) {
    return view->shownFrame.Latest().frame.size();
  }
};

// The rate box offers no 15: a coach who wants it puts it into Preferences.ini, and the next
// apply opens the camera with it. A rate chosen in the box reaches the camera the same way.
TEST_F(LiveSettings, AppliedSizeAndRateReachTheRecorderTheViewAndTheWriter) {
  Build();
  ASSERT_EQ(liveprobe::CameraValues(frame).frameSize, cv::Size(640, 480));
  ASSERT_EQ(liveprobe::Camera(frame)->Rate(), 30.0f);
  Store("Settings", "Fps", "15");
  SettingsWindow* w = Open();
  Page(w, w->cameraButton, w->cameraPage);
  Choose(w->resolutionCombo, 4);  // 1280x720
  Apply(w);
  EXPECT_EQ(counted.prepared, 1);
  EXPECT_EQ(liveprobe::CameraValues(frame).frameSize, cv::Size(1280, 720));
  EXPECT_TRUE(testenv::WaitUntil([&] { return Shown(probe.LiveView()) == cv::Size(1280, 720); }));
  EXPECT_EQ(probe.Recording().CurrentSetup().size, cv::Size(1280, 720));
  EXPECT_DOUBLE_EQ(probe.Recording().CurrentSetup().fps, 15.0);
  EXPECT_EQ(liveprobe::Camera(frame)->Rate(), 15.0f);
  EXPECT_DOUBLE_EQ(OpenedRate(), 15.0);
  Close(w);
  // A window opened now has the rate the camera runs at, which no entry of the box names.
  w = Open();
  EXPECT_EQ(w->fps, 15);
  EXPECT_TRUE(w->fpsCombo->GetValue().empty()) << w->fpsCombo->GetValue();

  Page(w, w->cameraButton, w->cameraPage);
  Choose(w->fpsCombo, 7);  // 20
  Apply(w);
  EXPECT_EQ(counted.prepared, 2);
  EXPECT_EQ(liveprobe::Camera(frame)->Rate(), 20.0f);
  EXPECT_EQ(liveprobe::CameraValues(frame).frameSize, cv::Size(1280, 720));
  EXPECT_DOUBLE_EQ(OpenedRate(), 20.0);
  Close(w);
}

// Started with the record button, as the coach does; the apply finishes the file before the
// camera changes size, and the button offers to record again.
TEST_F(LiveSettings, ApplyDuringARecordingFinishesTheFileFirst) {
  Build();
  TimeLine* bar = probe.TimeLinePanel();
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(testenv::WaitUntil([&] { return bar->recordButton->IsShownOnScreen() && liveprobe::Rings(frame)->FramesBuffered() > 0; }));
  xinput::Click(bar->recordButton);
  ASSERT_TRUE(testenv::WaitUntil([&] { return probe.RecordingNow() && bar->isRecording; }));
  // Some frames in the file before the apply finishes it; a busy machine writes them later.
  ASSERT_TRUE(testenv::WaitUntil([&] { return probe.Recording().FramesWritten() >= 10; }));
  SettingsWindow* w = Open();
  Page(w, w->cameraButton, w->cameraPage);
  Choose(w->resolutionCombo, 4);
  Apply(w);
  EXPECT_FALSE(probe.RecordingNow());
  EXPECT_TRUE(testenv::WaitUntil([&] { return !bar->isRecording; })) << "the button still shows a recording";
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(probe.DayFolder()))
    if (entry.path().extension() == ".mp4" && entry.path().filename() != "temp.mp4") files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u);
  cv::VideoCapture check(files[0].string());
  ASSERT_TRUE(check.isOpened());
  // Every frame the file's index announces can be read, all of the size recorded.
  const int announced = int(check.get(cv::CAP_PROP_FRAME_COUNT));
  int frames = 0;
  for (cv::Mat picture; check.read(picture); ++frames) ASSERT_EQ(picture.size(), cv::Size(640, 480)) << frames;
  EXPECT_GE(frames, 10);
  EXPECT_EQ(frames, announced);
  EXPECT_EQ(liveprobe::CameraValues(frame).frameSize, cv::Size(1280, 720));
  Close(w);
}

TEST_F(LiveSettings, CameraCardReachesTheCameraAndTheRecorder) {
  Build();
  std::vector<std::pair<int, double>> sent;
  liveprobe::Camera(frame)->propertyWatch = [&](int p, double v) { sent.emplace_back(p, v); };
  using P = std::vector<std::pair<int, double>>;
  namespace prop = camera::prop;
  SettingsWindow* w = Open();
  Page(w, w->cameraButton, w->cameraPage);
  ASSERT_TRUE(w->autoExposureBox->GetValue());  // the stored default 0.25
  ASSERT_TRUE(w->autoWhiteBalanceBox->GetValue());
  // The camera's own values, as it holds them now.
  auto cameraValues = [this] { return liveprobe::CameraValues(frame); };

  const int before = cameraValues().exposure;
  int e = Slide(w->exposureSlider, -10);
  EXPECT_EQ(sent, (P{{prop::kAutoExposure, 0}, {prop::kExposure, before}, {prop::kExposure, e}}));
  EXPECT_EQ(Stored("Settings", "AutoExp"), "0");
  EXPECT_FALSE(w->autoExposureBox->GetValue());
  EXPECT_EQ(cameraValues().exposure, e);
  sent.clear();
  e = Slide(w->exposureSlider, -3);
  EXPECT_EQ(sent, (P{{prop::kExposure, e}}));

  sent.clear();
  Store("Settings", "WhiteBalance", "5100");
  Tick(w->autoWhiteBalanceBox);
  EXPECT_EQ(sent, (P{{prop::kAutoWb, 0}, {prop::kWhiteBalanceBlueU, 5100}}));
  EXPECT_EQ(Stored("Settings", "AutoWB"), "0");

  const struct {
    const char* name;
    OrvikSlider* slider;
    int target;
    int property;
    int CameraSettings::*field;
  } sliders[] = {{"white balance", w->whiteBalanceSlider, 3500, prop::kWhiteBalanceBlueU, &CameraSettings::whiteBalance},
                 {"gain", w->gainSlider, 90, prop::kGain, &CameraSettings::gain},
                 {"brightness", w->brightnessSlider, 170, prop::kBrightness, &CameraSettings::brightness},
                 {"focus", w->focusSlider, 12, prop::kFocus, &CameraSettings::focus}};
  for (const auto& s : sliders) {
    SCOPED_TRACE(s.name);
    sent.clear();
    const int v = Slide(s.slider, s.target);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), std::make_pair(s.property, double(v)));
    EXPECT_EQ(cameraValues().*s.field, v);
  }
  // Each white-balance move switches the automatic mode off again; the focus move did too.
  EXPECT_EQ(Stored("Settings", "AutoWB"), "0");
  EXPECT_EQ(cameraValues().autofocus, 0);

  // The automatic boxes switch the camera's modes; unticking exposure returns to the
  // recorder's manual value.
  sent.clear();
  Tick(w->autoWhiteBalanceBox);
  EXPECT_EQ(sent, (P{{prop::kAutoWb, 1}}));
  EXPECT_EQ(Stored("Settings", "AutoWB"), "1");
  EXPECT_EQ(cameraValues().autoWhiteBalance, 1);
  sent.clear();
  Tick(w->autoExposureBox);
  EXPECT_EQ(sent, (P{{prop::kAutoExposure, 1}}));
  EXPECT_EQ(Stored("Settings", "AutoExp"), "1");
  EXPECT_EQ(cameraValues().autoExposure, 1.0f);
  sent.clear();
  Tick(w->autoExposureBox);
  EXPECT_EQ(sent, (P{{prop::kAutoExposure, 0}, {prop::kExposure, e}}));
  EXPECT_EQ(Stored("Settings", "AutoExp"), "0");
  EXPECT_EQ(cameraValues().autoExposure, 0.0f);

  sent.clear();
  Tick(w->autoFocusBox);  // only the file: the camera follows at its next opening
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(Stored("Settings", "autofocus"), "1");
  Close(w);
}

TEST_F(Settings, LightRecoloursTheMainWindowAndTheLeftColumnAtOnce) {
  Build();
  SettingsWindow* w = Open();
  auto colourAt = [](wxWindow* window) {
    const wxImage image = testenv::RenderWindow(window);
    return wxColour(image.GetRed(2, image.GetHeight() - 3), image.GetGreen(2, image.GetHeight() - 3),
                    image.GetBlue(2, image.GetHeight() - 3));
  };
  auto rgb = [](const wxColour& c) { return wxColour(c.Red(), c.Green(), c.Blue()); };
  // The fields of the other pages too: the middle of each body, away from its text.
  auto fillOf = [](wxWindow* field) {
    const wxImage image = testenv::RenderWindow(field);
    const int x = image.GetWidth() - 8, y = image.GetHeight() / 2;
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
  };
  for (const ThemePalette* palette : {&LightPalette, &ClassicPalette}) {
    Page(w, w->generalButton, w->generalPage);
    Choose(w->themeCombo, palette == &LightPalette ? 1 : 0);
    const ThemePalette& p = *palette;
    EXPECT_EQ(colourAt(probe.TopBar()), rgb(p[0]));
    EXPECT_EQ(colourAt(w->leftPanel), rgb(p[0]));
    Page(w, w->fileButton, w->filePage);
    EXPECT_EQ(fillOf(w->spaceSpin), rgb(p[1])) << "the space field";
    EXPECT_EQ(fillOf(w->browseButton), rgb(p[1])) << "the browse button";
  }
  Close(w);
}

class Restart : public Settings {
 protected:
  // Svenska, then Apply: the prompt opens, the camera stays as it is.
  RestartOrvikLeap* AskForSwedish(SettingsWindow* w) {
    const auto thread = liveprobe::Camera(frame)->CaptureThreadId();
    Choose(w->languageCombo, 1);
    Apply(w);
    EXPECT_EQ(Stored("General", "language"), "sv");
    EXPECT_TRUE(testenv::WaitUntil([&] { return w->restartPrompt && w->restartPrompt->IsShownOnScreen(); }));
    EXPECT_EQ(counted.prepared, 0);
    EXPECT_EQ(liveprobe::Camera(frame)->CaptureThreadId(), thread);
    return w->restartPrompt;
  }
};

TEST_F(Restart, NoClosesTheSettingsWindowAndPreparesTheCameraOnce) {
  Build();
  SettingsWindow* w = Open();
  wxWeakRef<wxWindow> settingsRef(w);
  RestartOrvikLeap* prompt = AskForSwedish(w);
  ASSERT_NE(prompt, nullptr);
  const std::string question = prompt->message->GetLabel().ToStdString(wxConvUTF8);
  EXPECT_EQ(question, "OrvikLeap needs to be restarted for the settings to take effect. \n Do you want to restart now?");
  xinput::Click(prompt->noButton);
  EXPECT_TRUE(testenv::WaitUntil([&] { return !settingsRef; }));
  testenv::PumpEvents(300);
  EXPECT_EQ(counted.prepared, 1);
  EXPECT_NE(liveprobe::Camera(frame), nullptr);
  EXPECT_EQ(frame->Translate({"toppanel", "camera"}), "Camera:");  // the old language until the next start
}

TEST_F(Restart, ClosingTheSettingsWindowUnderThePromptDoesTheSame) {
  Build();
  SettingsWindow* w = Open();
  wxWeakRef<wxWindow> settingsRef(w);
  wxWeakRef<wxWindow> promptRef(AskForSwedish(w));
  ASSERT_TRUE(promptRef);
  xinput::CloseBox(w);
  EXPECT_TRUE(testenv::WaitUntil([&] { return !settingsRef && !promptRef; }));
  testenv::PumpEvents(300);
  EXPECT_EQ(counted.prepared, 1);
}

TEST_F(Settings, ClosingTheMainWindowClosesEverySettingsWindow) {
  Build();
  wxWeakRef<wxWindow> one(Open());
  wxWeakRef<wxWindow> two(Open());
  wxWeakRef<wxWindow> main(frame);
  xinput::CloseBox(frame);
  EXPECT_TRUE(testenv::WaitUntil([&] { return !main && !one && !two; }));
  frame = nullptr;
}

TEST_F(Settings, TipsShowAQuarterSecondAfterEnteringTheirControl) {
  Build();
  SettingsWindow* w = Open();
  Page(w, w->cameraButton, w->cameraPage);
  auto tipText = [&]() -> std::string {
    if (!w->tooltipPopup) return "";
    for (wxWindow* child : w->tooltipPopup->GetChildren())
      if (auto* label = dynamic_cast<OrvikStaticText*>(child)) {
        wxString text = label->GetLabel();
        text.Replace("\n", " ");  // wrapped
        return text.ToStdString(wxConvUTF8);
      }
    return "";
  };
  Reveal(w->exposureSlider);
  xinput::MoveTo(w->exposureSlider);
  ASSERT_TRUE(testenv::WaitUntil([&] { return w->tooltipPopup != nullptr; }));
  EXPECT_EQ(tipText(), frame->Translate({"settings", "video", "whitebalancetip"}));
  xinput::MoveTo(w->cameraPage, wxPoint(5, 5));
  EXPECT_TRUE(testenv::WaitUntil([&] { return w->tooltipPopup == nullptr; }));

  Reveal(w->codecCombo);
  xinput::MoveTo(w->codecCombo);
  // Not at the move itself (handled when the move returns): the tip comes after a rest.
  xinput::MoveTo(w->formatCombo);
  EXPECT_EQ(w->tooltipPopup, nullptr);
  ASSERT_TRUE(testenv::WaitUntil([&] { return w->tooltipPopup != nullptr; }));
  EXPECT_EQ(tipText(), frame->Translate({"settings", "video", "cameraformattip"}));
  Close(w);
}

TEST_F(Settings, TipsWrapAndStayOnTheScreenAtItsRightEdge) {
  Build();
  SettingsWindow* w = Open();
  Page(w, w->cameraButton, w->cameraPage);
  // The window's right part off the screen, so the box's middle is near the screen's edge.
  const wxRect screen = wxDisplay(0u).GetClientArea();
  Reveal(w->codecCombo);
  const wxRect box = w->codecCombo->GetScreenRect();
  xinput::MoveResize(w, w->GetScreenPosition().x + screen.GetRight() - box.x - box.width / 2 - 20,
                     w->GetScreenPosition().y, w->GetSize().x, w->GetSize().y);
  testenv::WaitUntilStill(w);
  xinput::MoveTo(w->codecCombo);
  ASSERT_TRUE(testenv::WaitUntil([&] { return w->tooltipPopup != nullptr; }));
  auto* label = dynamic_cast<OrvikStaticText*>(w->tooltipPopup->GetChildren().front());
  ASSERT_NE(label, nullptr);
  wxString joined = label->GetLabel();
  joined.Replace("\n", " ");
  EXPECT_EQ(joined.utf8_string(), frame->Translate({"settings", "video", "videocodectip"}));
  const wxRect tip = w->tooltipPopup->GetScreenRect();
  EXPECT_TRUE(screen.Contains(tip)) << tip.x << "," << tip.y << " " << tip.width << "x" << tip.height;
  EXPECT_LE(tip.width, 420);
  for (const wxString& line : wxSplit(label->GetLabel(), '\n', 0))
    EXPECT_LE(label->GetTextExtent(line).x, label->GetSize().x) << line;
  Close(w);
}

TEST_F(Settings, EveryControlOfEveryCardShowsWholeInBothLanguages) {
  for (const char* language : {"en", "sv"}) {
    SCOPED_TRACE(language);
    Store("General", "language", language);
    Build();
    SettingsWindow* w = Open();
    const std::vector<std::tuple<OrvikSettingsButton*, wxWindow*, const char*>> pages = {
        {w->generalButton, w->generalPage, "general"},
        {w->cameraButton, w->cameraPage, "camera"},
        {w->fileButton, w->filePage, "file"}};
    for (const auto& [button, page, name] : pages) {
      SCOPED_TRACE(name);
      Page(w, button, page);
      const wxRect shown(wxPoint(0, 0), page->GetClientSize());
      for (wxWindow* card : page->GetChildren()) {
        EXPECT_GE(card->GetPosition().x, 0);
        EXPECT_LE(card->GetRect().GetRight(), shown.GetRight()) << "the card runs off its page";
        for (wxWindow* control : card->GetChildren()) {
          const wxString label = control->GetLabel();
          SCOPED_TRACE(label.utf8_string());
          EXPECT_LE(control->GetRect().GetRight(), card->GetClientSize().x - 1) << "cut at the card's edge";
          if (!label.empty() && (dynamic_cast<OrvikStaticText*>(control) || dynamic_cast<OrvikButton*>(control))) {
            EXPECT_LE(control->GetTextExtent(label).x, control->GetSize().x);
          }
        }
      }
    }
    Close(w);
    probe.Close();
    testenv::PumpEvents(200);
    frame = nullptr;
  }
}

// A tip that stays after its box's list was used hides the next window and the page's controls.
TEST_F(Settings, NoTipStaysAfterAListWasUsed) {
  Build();
  SettingsWindow* w = Open();
  struct Step {
    const char* name;
    std::function<OrvikComboBox*()> box;
    std::function<void()> then;
  };
  const std::vector<Step> steps = {
      {"the pointer moves away", [&] { return w->codecCombo; }, [&] { xinput::MoveTo(w->cameraPage, wxPoint(5, 5)); }},
      {"the page changes", [&] { return w->formatCombo; }, [&] { Page(w, w->generalButton, w->generalPage); }},
      {"another window comes to the front", [&] { return w->apiCombo; },
       [&] {
         auto* other = new wxFrame(nullptr, wxID_ANY, "other", wxPoint(0, 0), wxSize(200, 100));
         other->Show();
         EXPECT_TRUE(testenv::WaitUntil([&] { return !w->IsActive(); }));
         other->Destroy();
       }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    Page(w, w->cameraButton, w->cameraPage);
    OrvikComboBox* box = step.box();
    const int other = box->GetSelection() == 0 ? 1 : 0;
    Choose(box, other);
    step.then();
    EXPECT_TRUE(testenv::WaitUntil([&] { return w->tooltipPopup == nullptr && !w->tooltipPending; }));
  }
  Close(w);
}

}  // namespace

namespace {

class RestartedProgram : public Settings {
 protected:
  // Runs a probe program in a child process on this display and returns its report.
  std::string Run(const fs::path& program, const fs::path& report, const char* mode) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::execl(program.c_str(), program.c_str(), report.c_str(), mode, "two words", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    if (!testenv::WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) != 0; }, 120000)) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "the probe did not end";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << testenv::ReadFile(report);
    return testenv::ReadFile(report);
  }
};

TEST_F(RestartedProgram, YesRunsTheSameProgramAgainInSwedish) {
  const fs::path report = home.Root() / "report.txt";
  const std::string text = Run(RESTART_PROBE, report, "yes");
  const std::string cwd = fs::current_path().string();
  EXPECT_NE(text.find("recorder released 1"), std::string::npos) << text;
  EXPECT_NE(text.find("second run, cwd " + cwd + ", args [" RESTART_PROBE "] [" + report.string() +
                      "] [yes] [two words]"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("first ring removed"), std::string::npos) << text;
  EXPECT_NE(text.find("camera label Kamera:"), std::string::npos) << text;
}

TEST_F(RestartedProgram, AProgramThatCannotStartAgainSaysSoAndKeepsTheCamera) {
  const fs::path folder = home.Root() / "copy";
  fs::create_directories(folder);
  const fs::path program = folder / "restart_probe";
  fs::copy_file(RESTART_PROBE, program);
  const std::string text = Run(program, folder / "report.txt", "cannot");
  EXPECT_NE(text.find("OrvikLeap cannot restart by itself"), std::string::npos) << text;
  EXPECT_NE(text.find("restart requested 0"), std::string::npos) << text;
  EXPECT_NE(text.find("camera running 1"), std::string::npos) << text;
  EXPECT_EQ(text.find("second run"), std::string::npos) << text;
}

}  // namespace
