/*
 * Reaches into a main window for tests: each accessor fetches the window's parts afresh through Of
 * and reads, sets or calls one of them. The probe holds only a raw pointer, so it must not be used
 * after its window is gone. Setters write through the fetched parts and rely on these referring to
 * the window's own fields. RecordListedTake is the one longer sequence, combining recorder,
 * recordings list and the polling wait.
 */
#include "video/ImagePanel.h"  // before anything that includes the system's GL header

#include "tests/support/WindowProbe.h"

#include "library/OrvikServer.h"
#include "library/VideoList.h"
#include "mainwindow/MainFrame.h"
#include "tests/support/RecorderProbe.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

// The frame must not be null: a probe made without one can be copied and asked for Window(), but
// every other call needs a real window.
MainFrame::Parts Of(MainFrame* frame) { return frame->ForTests(); }

}  // namespace

// Destroy defers the deletion, so the pointer still works right after this call but dangles once
// the toolkit has deleted the window.
void WindowProbe::Close() const { window->Destroy(); }

ImagePanelGL* WindowProbe::LiveView() const { return Of(window).liveView; }
void WindowProbe::SetLiveView(ImagePanelGL* view) const { Of(window).liveView = view; }
ImagePanelGL* WindowProbe::PlaybackView() const { return Of(window).playbackView; }
TimeLine* WindowProbe::TimeLinePanel() const { return Of(window).timeLine; }
void WindowProbe::SetTimeLinePanel(TimeLine* timeLine) const { Of(window).timeLine = timeLine; }
PlaybackBar* WindowProbe::PlaybackPanel() const { return Of(window).playbackBar; }
VideoList* WindowProbe::RecordingsList() const { return Of(window).videoList; }
wxWindow* WindowProbe::ActivePanel() const { return Of(window).activePanel; }
void WindowProbe::SetActivePanel(wxWindow* panel) const { Of(window).activePanel = panel; }
int WindowProbe::ToolMode() const { return Of(window).toolMode; }
void WindowProbe::SetToolMode(int mode) const { Of(window).toolMode = mode; }

wxPanel* WindowProbe::TopBar() const { return Of(window).topBar; }
OrvikIconButton* WindowProbe::GrabButton() const { return Of(window).grabButton; }
OrvikIconButton* WindowProbe::LineButton() const { return Of(window).lineButton; }
OrvikIconButton* WindowProbe::SquareButton() const { return Of(window).squareButton; }
OrvikIconButton* WindowProbe::GridButton() const { return Of(window).gridButton; }
OrvikStaticText* WindowProbe::DisplayFpsLabel() const { return Of(window).displayFpsLabel; }
OrvikStaticText* WindowProbe::TickLabel() const { return Of(window).tickLabel; }
OrvikStaticText* WindowProbe::CaptureFpsLabel() const { return Of(window).captureFpsLabel; }
OrvikStaticText* WindowProbe::CaptureMsLabel() const { return Of(window).captureMsLabel; }
wxStaticBitmap* WindowProbe::FpsIcon() const { return Of(window).fpsIconBitmap; }
OrvikComboBox* WindowProbe::CameraCombo() const { return Of(window).cameraCombo; }
// Returns a reference into the window, not a copy: later changes show through it, and it must not
// be kept beyond the window's life.
const wxArrayString& WindowProbe::CameraNames() const { return Of(window).cameraNames; }
wxPanel* WindowProbe::PlaybackArea() const { return Of(window).rightPanel; }
OrvikStaticBitmap* WindowProbe::CloseButton() const { return Of(window).closeButton; }
wxBoxSizer* WindowProbe::ViewSizer() const { return Of(window).viewSizer; }
wxAuiManager& WindowProbe::Panes() const { return Of(window).auiManager; }
const wxTimer* WindowProbe::FiguresTimer() const { return Of(window).uiTimer; }

LivePipeline& WindowProbe::Live() const { return Of(window).live; }
Recorder& WindowProbe::Recording() const { return Of(window).recorder; }
// The window keeps ownership; the pointer is no longer valid after StopServer or SetServer.
OrvikServer* WindowProbe::Server() const { return Of(window).server.get(); }
// The server is destroyed before this returns, and Server() gives null from then on.
void WindowProbe::StopServer() const { Of(window).server.reset(); }
// The new server already exists when the old one is destroyed by this assignment, so call
// StopServer before building one that needs the same port.
void WindowProbe::SetServer(std::unique_ptr<OrvikServer> server) const { Of(window).server = std::move(server); }

bool WindowProbe::RecordingNow() const { return Of(window).recorder.IsRecording(); }
void WindowProbe::ShowAsRecording(bool recording) const {
  RecorderProbe::SetRecording(Of(window).recorder, recording);
}
void WindowProbe::FinishRecording() const { Of(window).FinishRecording(); }
std::string WindowProbe::LastFile() const { return Of(window).lastFile; }

// A failed ASSERT returns from this method only, not from the test that called it; a caller that
// must not go on has to check HasFatalFailure itself.
void WindowProbe::RecordListedTake(long frames) const {
  // Looks the list up again at each call and counts a window without one as zero, so the polling
  // below never follows a null pointer.
  const auto listed = [this] { return RecordingsList() ? RecordingsList()->videos.size() : 0; };
  // Taken before the take starts, as the last wait compares against it: with 3 recordings listed
  // it waits for exactly 4, so nothing else may add or remove entries meanwhile.
  const std::size_t before = listed();
  window->ToggleRecording();
  // Checked without waiting, so the recorder has to report the take by the time ToggleRecording
  // returns.
  ASSERT_TRUE(RecordingNow());
  // The frames in the file, however long a busy machine takes for them.
  ASSERT_TRUE(testenv::WaitUntil([&] { return Recording().FramesWritten() >= frames; }));
  // The same call that started the take now stops it. The wait after it handles window events only
  // through the pump given to SetWaitPump; the default one just sleeps.
  window->ToggleRecording();
  ASSERT_TRUE(testenv::WaitUntil([&] { return listed() == before + 1; })) << "the recording was not listed";
}
void WindowProbe::WriteLog(const std::string& text) const { Of(window).WriteLog(text); }

// Returned by value, so a path kept by a test does not follow a later SetDayFolder.
std::filesystem::path WindowProbe::DayFolder() const { return Of(window).dayFolder; }
void WindowProbe::SetDayFolder(const std::filesystem::path& folder) const { Of(window).dayFolder = folder; }
std::filesystem::path WindowProbe::VideoRoot() const { return Of(window).videoRoot; }
std::string WindowProbe::ProgramFolder() const { return Of(window).programFolder; }
std::filesystem::path WindowProbe::RingFile() const { return Of(window).ringFile; }
std::filesystem::path WindowProbe::IniPath() const { return Of(window).iniPath; }
void WindowProbe::InitPreferences() const { Of(window).InitPreferences(); }
void WindowProbe::PrepareFolders() const { Of(window).PrepareFolders(); }
void WindowProbe::OpenTempWriter() const { Of(window).OpenTempWriter(); }
std::string WindowProbe::ReadPreference(const wxString& section, const wxString& key) const {
  return Of(window).ReadPreference(section, key);
}
void WindowProbe::WritePreference(const wxString& section, const wxString& key, const wxString& value) const {
  Of(window).WritePreference(section, key, value);
}

const ThemePalette& WindowProbe::Palette() const { return Of(window).themePalette; }
// Only stores the palette; unlike TestOwner::ApplyTheme, nothing here recolours the registered
// windows.
void WindowProbe::SetPalette(const ThemePalette& palette) const { Of(window).themePalette = palette; }
const std::vector<wxWeakRef<wxWindow>>& WindowProbe::ThemedWindows() const { return Of(window).themedWindows; }
const nlohmann::json& WindowProbe::Language() const { return Of(window).language; }
const nlohmann::json& WindowProbe::EnglishLanguage() const { return Of(window).englishLanguage; }
// The table is copied, so the caller's own may change or go away afterwards.
void WindowProbe::SetLanguage(const nlohmann::json& table) const { Of(window).language = table; }
void WindowProbe::RebuildMenuBar() const { Of(window).CreateMenuBar(); }

// An entry turns null when its window is destroyed, so test each one before using it; the size of
// the vector alone does not tell how many are open.
const std::vector<wxWeakRef<wxWindow>>& WindowProbe::SettingsWindows() const { return Of(window).settingsWindows; }
wxFrame* WindowProbe::UpdatePrompt() const { return Of(window).updatePrompt; }
wxButton* WindowProbe::UpdateNowButton() const { return Of(window).updateNowButton; }
wxGauge* WindowProbe::UpdateGauge() const { return Of(window).updateGauge; }
update::PackageDownload& WindowProbe::UpdateDownload() const { return Of(window).updateDownload; }
wxString WindowProbe::AppVersion() const { return Of(window).appVersion; }
