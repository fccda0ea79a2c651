#pragma once
// The program's one main window and the hub every other window is handed: it holds the theme
// palette, the language table and the preferences file, the recorder, the live view, the time
// line, the playback area, the recordings list and the server. Other windows and panels reach it
// through the owner interfaces it implements; tests reach its parts through ForTests.
//
// Its methods and members are grouped by the file that holds their code.
//
// Threads: everything here is GUI thread only unless a member says otherwise.

#include "uibase/GuiWakeup.h"
#include "uibase/UiDefinitions.h"
#include "uibase/WindowCalls.h"
#include "library/VideoListOwner.h"
#include "mainwindow/liveview/LiveOwner.h"
#include "mainwindow/liveview/LivePipeline.h"
#include "mainwindow/PlaybackBarOwner.h"
#include "mainwindow/TimeLineOwner.h"
#include "mainwindow/recorder/Recorder.h"
#include "mainwindow/recordingfiles/RecordingFiles.h"
#include "platform/Camera.h"
#include "platform/Launcher.h"
#include "platform/Preferences.h"
#include "services/PackageFetch.h"
#include "settings/SettingsOwner.h"
#include "video/ViewOwner.h"

#include <nlohmann/json.hpp>
#include <wx/aui/framemanager.h>
#include <wx/frame.h>
#include <wx/glcanvas.h>
#include <wx/weakref.h>

#include <opencv2/videoio.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ImagePanelGL;
class OrvikComboBox;
class OrvikIconButton;
class OrvikServer;
class OrvikStaticBitmap;
class OrvikStaticText;
class PlaybackBar;
class TimeLine;
class VideoList;
class wxBoxSizer;
class wxButton;
class wxGauge;
class wxPanel;
class wxStaticBitmap;
class wxTimer;
class wxTimerEvent;

// The program's own version, "0.1.4" (MainFrameUpdate.cpp).
wxString GetAppVersion();

class MainFrame : public wxFrame,
                  public LiveOwner,
                  public ViewOwner,
                  public SettingsOwner,
                  public VideoListOwner,
                  public TimeLineOwner,
                  public PlaybackBarOwner {
 public:
  // --- Construction and the end of the window (MainFrame.cpp).
  // Builds and shows the whole window. Throws when no language table can be loaded.
  explicit MainFrame(const wxString& title);
  // Only the frame, the preferences, the theme and the language table: an owner for windows
  // that tests build on their own. Not shown.
  struct Bare {};
  MainFrame(const wxString& title, Bare);
  ~MainFrame() override;
  wxWindow* OwnerWindow() override { return this; }

  // --- For tests only (MainFrame.cpp): the window's parts that tests look at and drive. The
  // program itself never calls it; tests/support/WindowProbe is its one user.
  struct Parts;
  Parts ForTests();

  // --- The top bar's drawing tools (MainFrame.cpp).
  int ToolMode() const override { return toolMode; }

  // --- Language (MainFrame.cpp).
  // The text at the key path in the current language, else in English, else the default.
  std::string Translate(const std::vector<std::string>& keyPath, const std::string& defaultText = "") const override;

  // --- Live view (MainFrameLiveView.cpp); the pipeline (live) runs it.
  // (Re)opens the camera, starts the frame clock and statistics, opens the writer.
  void PrepareRecord() override;
  // Finishes a running recording, then deletes the camera and the rings and removes the disk
  // ring.
  void ReleaseRecord() override;
  void SetDelay(int frames) override;
  void OnDelayChanged(int frames) override;
  // LiveOwner: what the pipeline needs of this window.
  std::unique_ptr<Wakeup> MakeWakeup(std::function<void()> task) override;
  void OnTickDue() override;  // sends this window EVT_FRAME_TICK
  void OnFrameStepped() override;

  // --- Recording and snapshots (MainFrameRecording.cpp).
  // Forwards to the recorder: starts or stops a recording; how the file ended comes back from
  // the recording thread through calls and is told to the coach.
  void ToggleRecording() override;
  void SaveSnapshot() override;
  bool ShowsRecordingMarkIn(const ImagePanelGL* view) const override;

  // --- The menu bar, the playback area and the commands behind them (MainFrameMenus.cpp).
  enum MenuId {
    kMenuOpen = 5000,
    kMenuQuit = 5006,
    kMenuSettings = 6000,
    kMenuFileLocation = 6001,
    kMenuMirrorHorizontally = 6002,
    kMenuMirrorVertically = 6003,
  };
  // Shows the playback area (built at the first call) and opens the file in the playback bar.
  void OpenVideo(const std::string& path) override;
  // The menus' commands.
  void OnOpenClicked(wxCommandEvent& event);
  void OnOpenFileLocation(wxCommandEvent& event);
  void OnQuit(wxCommandEvent& event);
  void OnMirrorHorizontally(wxCommandEvent& event);
  void OnMirrorVertically(wxCommandEvent& event);
  // PlaybackBarOwner, beyond the members of other groups.
  std::string ExportDate(const std::tm& now) const override;
  std::filesystem::path ExportFolder() const override;

  // --- Recordings list (MainFrameVideoList.cpp; the forwards here).
  // VideoListOwner: what the list reads of the main window.
  WidgetOwner* Widgets() override { return this; }
  OrvikServer* VideoServer() override { return server.get(); }
  cv::Mat CopyShownFrame() override;
  std::filesystem::path ProgramFolder() const override { return programFolder; }
  const Translator& Texts() const override { return *this; }
  void LayOutListRow() override;

  // --- Theme (MainFrameTheme.cpp).
  const ThemePalette& Palette() const override { return themePalette; }
  void RegisterThemedWindow(wxWindow* window) override;
  void ApplyTheme() override;

  // --- Settings windows (MainFrameSettings.cpp; the forwards to the live view here). The
  // menu's Settings entry is bound to OnSettings: each use opens another window.
  void OnSettings(wxCommandEvent& event);
  void CloseSettingsWindows() override;
  // SettingsOwner.
  WidgetOwner* KitOwner() override { return this; }
  std::optional<CameraSettings> CameraSettingsInUse() const override { return live->CameraSettingsInUse(); }
  void SetCameraControl(int property, double value) override { live->SetCameraControl(property, value); }
  void KeepCameraSettings(const CameraSettings& settings) override { live->KeepCameraSettings(settings); }

  // --- The time line and the key hook (MainFrameTimeLine.cpp). TimeLineOwner, beyond the
  // members of other groups.
  double CurrentDelay() const override;
  bool IsRecording() const override;
  std::int64_t FramesBuffered() const override;
  void SetActivePanel(wxWindow* panel) override;

 private:
  // --- Construction, the window's sizes and its clicks (MainFrame.cpp).
  void InitCommon();
  // The live view's panel, handed to the pipeline.
  void CreateLiveView();
  // The minimum size and the normal size the window restores to.
  void SetWindowSizes();
  void OnSize(wxSizeEvent& event);
  void OnLeftDown(wxMouseEvent& event);

  // --- The top bar's drawing tools (MainFrame.cpp).
  void CreateToolButtons();
  void OnGrabTool(wxCommandEvent& event);
  void OnLineTool(wxCommandEvent& event);
  void OnSquareTool(wxCommandEvent& event);
  void OnGridTool(wxCommandEvent& event);

  // --- Language (MainFrame.cpp).
  static nlohmann::json LoadJsonFile(const std::string& path);
  void LoadLanguage();
  wxString TranslateWx(const std::vector<std::string>& keyPath, const std::string& defaultText = "") const;

  // --- Preferences (MainFramePreferences.cpp): Preferences.ini in the configuration folder.
  void InitPreferences();
  void CreatePreferencesFile();
  std::string ReadPreference(const wxString& section, const wxString& key) const;
  void WritePreference(const wxString& section, const wxString& key, const wxString& value) const;

  // --- Live view (MainFrameLiveView.cpp).
  void StartFrameClock();
  // The frame tick: the pipeline's tick step.
  void OnFrameTick(wxCommandEvent& event);
  void OnUITimer(wxTimerEvent& event);
  // The capture figures go back to their "NULL" texts until the new opening has two frames.
  void ClearCaptureStats();
  // Tells the coach, once per camera opening, that the disk ring stores nothing.
  void TellRingFault();
  void FillCameraLists();
  int EnumerateCameras();
  void OnCameraSelected(wxCommandEvent& event);
  void DetectGpuVendor();

  // --- Recording, snapshots, folders and the session log (MainFrameRecording.cpp).
  // Also sets ringFile, where the next opening puts the disk ring.
  void PrepareFolders();
  // The writer on the day folder's temp.mp4, ready for the next recording; a temp.mp4 left by
  // an unfinished run is moved to a "-recovered" name first.
  void OpenTempWriter();
  // At the end of the run: closes the idle writer and removes its temp.mp4, which holds nothing.
  void CloseTempWriter();
  void WriteLog(const std::string& text);
  // Ends a running recording and joins its thread; the file is finished.
  void FinishRecording();
  // Once a recording's file is complete under its final name: the one place where the
  // recordings list and the server pick up a new recording.
  void OnRecordingFinished(const std::filesystem::path& file);

  // --- The menu bar and the playback area (MainFrameMenus.cpp).
  void CreateMenuBar();
  void ClosePlayback();
  // The playback pane at its first width (half the window at least), then at least as wide as
  // the playback bar needs.
  void LayOutPlaybackPane();
  // Ends the playback bar's threads and its export before the views they feed go.
  void StopPlayback();

  // --- Recordings list (MainFrameVideoList.cpp).
  // Creates the list on the first call, then lists the finished file at its top.
  void AddRecordingToList(const std::filesystem::path& file);

  // --- Theme (MainFrameTheme.cpp).
  void ReadTheme(bool writeDefault);

  // --- Settings windows (MainFrameSettings.cpp).
  // Destroys the open settings windows at once, telling them that this window is going.
  void DestroySettingsWindows();

  // --- The time line and the key hook (MainFrameTimeLine.cpp).
  void CreateTimeLine();
  void AddTimeLinePane();
  void MakeTimeLineActive();
  void TimeLineSetFps();
  void TimeLineNewFrame();
  void RefreshTimeLine();
  void OnKeyDown(wxKeyEvent& event);
  void OnCharHook(wxKeyEvent& event);
  bool DeleteInFocusedView(const wxKeyEvent& event);
  // Runs the enabled menu command whose shortcut the key is; whether there was one.
  bool RunMenuShortcut(const wxKeyEvent& event);

  // --- Update check over the download page (MainFrameUpdate.cpp).
  std::string CheckForUpdate();  // the newer package's link, or ""
  void ShowUpdatePrompt();
  void OnUpdateNowClicked(wxMouseEvent& event);
  void OnUpdateLaterClicked(wxMouseEvent& event);  // "Cancel" while the package downloads
  // The prompt's download: off the GUI thread, with a gauge in the prompt and "Later" as Cancel.
  void OnUpdateDownloaded(const update::PackageDownload::Result& result);
  void ShowUpdateDownloading(bool downloading);
  void DestroyUpdatePrompt();

  // Data members, by the file whose code uses them. Declared in the order of the steps that
  // depend on it: the window calls and the session log before the recorder, which outlives
  // neither.

  // --- The menu bar and the playback area (MainFrameMenus.cpp).
  launcher::DesktopOpener desktopOpener;   // "Open file location"
  std::unique_ptr<wxTimer> launcherTimer;  // collects the ended xdg-open children
  std::string openedVideoPath;
  ImagePanelGL* playbackImagePanel = nullptr;
  wxPanel* rightPanel = nullptr;
  wxPanel* playbackStrip = nullptr;
  OrvikStaticBitmap* closeButton = nullptr;
  PlaybackBar* playbackBar = nullptr;

  // --- Update check (MainFrameUpdate.cpp).
  wxFrame* updatePrompt = nullptr;
  wxString appVersion;
  std::string updateVersion;
  std::string updateLink;
  update::PackageDownload updateDownload;
  wxButton* updateNowButton = nullptr;
  wxButton* updateLaterButton = nullptr;
  wxGauge* updateGauge = nullptr;
  int updatePercent = -1;  // the download thread only

  // --- Construction, the top bar and its drawing tools (MainFrame.cpp).
  int toolMode = 0;  // 0 grab, 1 line, 2 rectangle, 3 grid
  wxGLAttributes glAttributes;
  wxPanel* topBar = nullptr;
  wxPanel* mainPanel = nullptr;
  OrvikIconButton* grabButton = nullptr;
  OrvikIconButton* lineButton = nullptr;
  OrvikIconButton* squareButton = nullptr;
  OrvikIconButton* gridButton = nullptr;
  wxStaticBitmap* timeIconBitmap = nullptr;
  wxStaticBitmap* fpsIconBitmap = nullptr;
  wxImage closeImage, grabImage, lineImage, squareImage, gridImage, timeImage, fpsImage;
  wxBoxSizer* mainSizer = nullptr;
  wxBoxSizer* viewSizer = nullptr;
  wxAuiManager auiManager;
  wxRect normalRect;            // where the window goes when it is first restored
  bool seenMaximized = false;   // the window has been shown maximized
  bool normalSizeGiven = false;

  // --- Theme (MainFrameTheme.cpp).
  ThemePalette themePalette = ClassicPalette;
  // Weak references: a destroyed window drops out by itself before the next re-theming.
  std::vector<wxWeakRef<wxWindow>> themedWindows;

  // --- Recordings list (MainFrameVideoList.cpp).
  std::unique_ptr<OrvikServer> server;
  VideoList* videoList = nullptr;

  // --- Preferences (MainFramePreferences.cpp).
  std::filesystem::path iniPath;
  PreferenceStore preferences;

  // --- Language (MainFrame.cpp).
  nlohmann::json language;
  nlohmann::json englishLanguage;  // fallback for keys the chosen language lacks

  // --- Live view (MainFrameLiveView.cpp).
  std::vector<camera::CameraEntry> cameras;  // behind cameraNames, same order
  wxArrayString cameraNames;
  OrvikComboBox* cameraCombo = nullptr;
  OrvikStaticText* tickLabel = nullptr;
  OrvikStaticText* displayFpsLabel = nullptr;
  OrvikStaticText* captureMsLabel = nullptr;
  OrvikStaticText* captureFpsLabel = nullptr;
  ImagePanelGL* imagePanel = nullptr;
  std::unique_ptr<wxTimer> uiTimer;  // statistics, once a second
  std::mutex recordMutex;            // held while the recorder is released
  bool ringFaultTold = false;        // since the last camera opening

  // --- Recording (MainFrameRecording.cpp).
  std::filesystem::path dayFolder;
  std::filesystem::path videoRoot;
  std::string programFolder;
  std::filesystem::path ringFile;  // Temp.osv of the program folder
  std::string lastFile;            // file name of the recording last started
  // Calls from worker threads (the recording thread's outcome) to this window on the GUI
  // thread; dropped once the window is gone. Made and ended on the GUI thread, and declared
  // before the recorder, so it outlives the recording thread.
  WindowCalls<MainFrame> calls{this};
  SessionLog sessionLog;  // sessionData.log in the documents folder
  // The writer, the recording and encoding threads and the take's name; fed by the live
  // pipeline's fetch.
  Recorder recorder{sessionLog};

  // --- Live view (MainFrameLiveView.cpp): the camera, the delay rings, the frame clock and the
  // fetch; made with the window, its threads ended in the window's destructor.
  std::unique_ptr<LivePipeline> live;

  // --- The time line and the key hook (MainFrameTimeLine.cpp).
  TimeLine* timeLine = nullptr;
  wxWindow* activePanel = nullptr;
  // A menu of the menu bar is open: the keys are the menu's, and GTK hands them to this
  // window's key hook before the menu sees them.
  bool menuShown = false;

  // --- Settings windows (MainFrameSettings.cpp): those open now; they have no parent, so the
  // main window closes them.
  std::vector<wxWeakRef<wxWindow>> settingsWindows;
};

// The parts of a main window that tests look at and drive, and the steps of its construction
// that tests run on a bare window. Made by MainFrame::ForTests (MainFrame.cpp); GUI thread.
// The program never uses it.
struct MainFrame::Parts {
  MainFrame& frame;
  // The views, the panels, and what runs the live view, the recording and the server.
  ImagePanelGL*& liveView;
  ImagePanelGL*& playbackView;
  TimeLine*& timeLine;
  PlaybackBar*& playbackBar;
  VideoList*& videoList;
  wxWindow*& activePanel;
  int& toolMode;
  LivePipeline& live;
  Recorder& recorder;
  std::unique_ptr<OrvikServer>& server;
  // The top bar, the playback area and the window's panes.
  wxPanel* topBar;
  OrvikIconButton* grabButton;
  OrvikIconButton* lineButton;
  OrvikIconButton* squareButton;
  OrvikIconButton* gridButton;
  OrvikStaticText* displayFpsLabel;
  OrvikStaticText* tickLabel;
  OrvikStaticText* captureFpsLabel;
  OrvikStaticText* captureMsLabel;
  wxStaticBitmap* fpsIconBitmap;
  OrvikComboBox* cameraCombo;
  const wxArrayString& cameraNames;
  wxPanel* rightPanel;
  OrvikStaticBitmap* closeButton;
  wxBoxSizer* viewSizer;
  wxAuiManager& auiManager;
  const wxTimer* uiTimer;
  // Theme and language.
  ThemePalette& themePalette;
  const std::vector<wxWeakRef<wxWindow>>& themedWindows;
  nlohmann::json& language;
  const nlohmann::json& englishLanguage;
  // Folders, files and preferences.
  std::filesystem::path& dayFolder;
  const std::filesystem::path& videoRoot;
  const std::string& programFolder;
  const std::filesystem::path& ringFile;
  const std::string& lastFile;
  const std::filesystem::path& iniPath;
  // The windows it opened.
  std::vector<wxWeakRef<wxWindow>>& settingsWindows;
  wxFrame* updatePrompt;
  wxButton* updateNowButton;
  wxGauge* updateGauge;
  update::PackageDownload& updateDownload;
  const wxString& appVersion;

  // The window's own steps: of its construction, run again or on a bare window, and of its
  // recording and preferences.
  void InitPreferences() const;
  void PrepareFolders() const;
  void OpenTempWriter() const;
  void CreateMenuBar() const;
  void FinishRecording() const;
  void WriteLog(const std::string& text) const;
  std::string ReadPreference(const wxString& section, const wxString& key) const;
  void WritePreference(const wxString& section, const wxString& key, const wxString& value) const;
};
