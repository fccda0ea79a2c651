#pragma once
// What tests want to know of a main window, and the few parts they set in it, by name: the one
// way tests and benchmarks reach the window's parts (MainFrame::ForTests). A probe is a pointer
// to the window and nothing more: copy it freely, make a new one for a new window. GUI thread.

#include "uibase/UiDefinitions.h"

#include <nlohmann/json.hpp>
#include <wx/arrstr.h>
#include <wx/string.h>
#include <wx/weakref.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class ImagePanelGL;
class LivePipeline;
class MainFrame;
class OrvikComboBox;
class OrvikIconButton;
class OrvikServer;
class OrvikStaticBitmap;
class OrvikStaticText;
class PlaybackBar;
class Recorder;
class TimeLine;
class VideoList;
class wxAuiManager;
class wxBoxSizer;
class wxButton;
class wxFrame;
class wxGauge;
class wxPanel;
class wxStaticBitmap;
class wxTimer;
class wxWindow;
namespace update {
class PackageDownload;
}

class WindowProbe {
 public:
  explicit WindowProbe(MainFrame* frame = nullptr) : window(frame) {}

  MainFrame* Window() const { return window; }
  // Destroys the window (it goes at the next idle time), as a fixture's tear-down does.
  void Close() const;

  // The views and panels. A test's own view or time line may take the window's place in a bare
  // window; null takes it out again.
  ImagePanelGL* LiveView() const;
  void SetLiveView(ImagePanelGL* view) const;
  ImagePanelGL* PlaybackView() const;
  TimeLine* TimeLinePanel() const;
  void SetTimeLinePanel(TimeLine* timeLine) const;
  PlaybackBar* PlaybackPanel() const;
  VideoList* RecordingsList() const;
  // The panel the key hook hands its keys to.
  wxWindow* ActivePanel() const;
  void SetActivePanel(wxWindow* panel) const;
  // 0 grab, 1 line, 2 rectangle, 3 grid.
  int ToolMode() const;
  void SetToolMode(int mode) const;

  // The top bar, the playback area and the window's panes.
  wxPanel* TopBar() const;
  OrvikIconButton* GrabButton() const;
  OrvikIconButton* LineButton() const;
  OrvikIconButton* SquareButton() const;
  OrvikIconButton* GridButton() const;
  OrvikStaticText* DisplayFpsLabel() const;
  OrvikStaticText* TickLabel() const;
  OrvikStaticText* CaptureFpsLabel() const;
  OrvikStaticText* CaptureMsLabel() const;
  wxStaticBitmap* FpsIcon() const;
  OrvikComboBox* CameraCombo() const;
  const wxArrayString& CameraNames() const;
  wxPanel* PlaybackArea() const;
  OrvikStaticBitmap* CloseButton() const;
  wxBoxSizer* ViewSizer() const;
  wxAuiManager& Panes() const;
  // The timer of the top bar's figures, once a second; null in a bare window.
  const wxTimer* FiguresTimer() const;

  // The live view's pipeline, the recorder and the server for phones.
  LivePipeline& Live() const;
  Recorder& Recording() const;
  OrvikServer* Server() const;
  // Stops the window's server (it stops listening before another may take its port), then
  // gives the window this one.
  void StopServer() const;
  void SetServer(std::unique_ptr<OrvikServer> server) const;

  // A take runs now.
  bool RecordingNow() const;
  // The recorder's flag set with no take running, as a window that records shows it.
  void ShowAsRecording(bool recording) const;
  // Ends a running recording and joins its thread; the file is finished.
  void FinishRecording() const;
  // The file name of the recording last started.
  std::string LastFile() const;
  // Starts a take, waits until the recorder has written `frames` frames, stops it and waits
  // until the recordings list holds it: a fatal test failure when no take starts or it is not
  // listed.
  void RecordListedTake(long frames) const;
  void WriteLog(const std::string& text) const;

  // Folders and files: today's folder, the video root, the program folder, the disk ring and
  // Preferences.ini.
  std::filesystem::path DayFolder() const;
  void SetDayFolder(const std::filesystem::path& folder) const;
  std::filesystem::path VideoRoot() const;
  std::string ProgramFolder() const;
  std::filesystem::path RingFile() const;
  std::filesystem::path IniPath() const;
  // The steps of a window's construction that a bare window lacks, or that a test runs again.
  void InitPreferences() const;
  void PrepareFolders() const;
  void OpenTempWriter() const;
  std::string ReadPreference(const wxString& section, const wxString& key) const;
  void WritePreference(const wxString& section, const wxString& key, const wxString& value) const;

  // Theme and language.
  const ThemePalette& Palette() const;
  void SetPalette(const ThemePalette& palette) const;
  const std::vector<wxWeakRef<wxWindow>>& ThemedWindows() const;
  const nlohmann::json& Language() const;
  const nlohmann::json& EnglishLanguage() const;
  // The table the texts are read from now; the menu bar takes it when it is built again.
  void SetLanguage(const nlohmann::json& table) const;
  void RebuildMenuBar() const;

  // The windows it opened: the settings windows open now, the update prompt and its parts.
  const std::vector<wxWeakRef<wxWindow>>& SettingsWindows() const;
  wxFrame* UpdatePrompt() const;
  wxButton* UpdateNowButton() const;
  wxGauge* UpdateGauge() const;
  update::PackageDownload& UpdateDownload() const;
  wxString AppVersion() const;

 private:
  MainFrame* window;
};
