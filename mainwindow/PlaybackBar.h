#pragma once
// The control strip under the playback view: play and pause, one frame back and forward
// (repeating while held), jumps to the in and out marks, the position slider with its marks,
// the speed in percent, and the exports of the marked section and of the shown frame.
//
// The file, the playback and seek threads, positions and speed live in PlaybackModel; the bar
// routes its input there, shows what it does, and hands the frames to the playback view it was
// built with. What else it needs of the window that holds it goes through PlaybackBarOwner. The
// section export runs on its own thread behind a progress dialog that can cancel.
//
// Threads: GUI thread only, except the model's sinks: frames go to ImagePanelGL::SetImage (any
// thread) and positions are queued to the GUI thread.

#include "uibase/WindowCalls.h"
#include "mainwindow/playbackmodel/PlaybackExport.h"
#include "mainwindow/playbackmodel/PlaybackModel.h"

#include <wx/event.h>
#include <wx/image.h>
#include <wx/panel.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

class ImagePanelGL;
class OrvikSlider;
class OrvikSpinCtrl;
class OrvikStaticBitmap;
class OrvikVideoSlider;
class PlaybackBarOwner;
class wxDialog;
class wxGauge;
class wxSpinDoubleEvent;
class wxTimer;
class wxTimerEvent;

class PlaybackBar : public wxPanel {
 public:
  // playbackView: where the frames are shown (not null); it must stay until the bar's playback
  // is closed (CloseVideo, or the bar's end).
  PlaybackBar(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size, PlaybackBarOwner* barOwner,
              ImagePanelGL* playbackView);
  // Cancels a running export and stops playback before the bar goes.
  ~PlaybackBar() override;

  // Opens a file and starts playing it. A file that cannot be played is told to the user.
  void OpenVideo(std::string path);
  // Stops playback and closes the file. A running export goes on: it reads the file itself.
  void CloseVideo();
  void TogglePlay();
  // Forwarded by the main window's key hook while the bar is the active panel.
  void OnKeyDown(wxKeyEvent& event);

  // What follows the two save dialogs, given the chosen path. SaveSection starts the export
  // thread and its progress dialog; both tell the user about any failure.
  void SaveSection(const std::filesystem::path& target);
  void SaveShownFrame(const std::filesystem::path& target);
  bool ExportRunning() const { return sectionExport.Running() || progressDialog != nullptr; }
  // The export's progress window (with its Cancel button), while an export runs.
  wxDialog* ExportProgress() const { return progressDialog; }
  const playback::SectionExport& SectionExport() const { return sectionExport; }

  PlaybackModel& Model() { return model; }

  PlaybackBarOwner* owner;
  // Set when the bar is built; the playback thread's sink shows its frames there.
  ImagePanelGL* const view;
  wxImage playImage, pauseImage;  // 30 x 30
  wxImage stepForwardImage, stepBackwardImage, firstFrameImage, lastFrameImage;  // 20 x 20
  OrvikStaticBitmap* playPauseButton = nullptr;
  OrvikStaticBitmap* stepForwardButton = nullptr;
  OrvikStaticBitmap* stepBackwardButton = nullptr;
  OrvikStaticBitmap* firstFrameButton = nullptr;
  OrvikStaticBitmap* lastFrameButton = nullptr;
  std::unique_ptr<wxTimer> repeatTimer;  // one shot: repeats a held step
  int repeatMs = 100;  // a held step repeats this often (plus the step's own time); GUI thread
  std::atomic<bool> stepBackwardHeld{false};
  std::atomic<bool> stepForwardHeld{false};
  OrvikVideoSlider* videoSlider = nullptr;
  OrvikSlider* speedSlider = nullptr;  // percent
  OrvikSpinCtrl* speedSpin = nullptr;  // percent
  OrvikStaticBitmap* saveVideoButton = nullptr;
  OrvikStaticBitmap* snapshotButton = nullptr;

 private:
  void OnPaint(wxPaintEvent& event);
  void OnSliderSeek(wxCommandEvent& event);
  void OnPlayClicked(wxMouseEvent& event);
  void OnStepBackwardDown(wxMouseEvent& event);
  void OnStepBackwardUp(wxMouseEvent& event);
  void OnStepForwardDown(wxMouseEvent& event);
  void OnStepForwardUp(wxMouseEvent& event);
  void OnStepCaptureLost(wxMouseCaptureLostEvent& event);
  void OnFirstFrameClicked(wxMouseEvent& event);
  void OnLastFrameClicked(wxMouseEvent& event);
  void OnRepeatTimer(wxTimerEvent& event);
  void OnSpeedSlider(wxCommandEvent& event);
  void OnSpeedSpin(wxSpinDoubleEvent& event);
  void OnSpeedSpinKey(wxKeyEvent& event);
  void OnSaveVideo(wxMouseEvent& event);
  void OnSaveSnapshot(wxMouseEvent& event);
  void OnProgressTimer(wxTimerEvent& event);
  void OnStartTimer(wxTimerEvent& event);
  bool ViewCanShow() const;
  const void* PaintedFrame() const;

  void StepForward();
  void StepBackward();
  void GoToFirstFrame();
  void GoToLastFrame();
  void Pause();
  // The play/pause button shows what the model does: the pause picture while playing.
  void ShowPlayState();
  // The slider takes the model's position without an event; at most one update is queued.
  void QueuePositionUpdate();
  void ShowSliderValue(int value);
  void OnExportFinished(const playback::ExportResult& result, const std::filesystem::path& target);
  // "<owner's export date>-<hhmmss><extension>", the default name of both save dialogs.
  std::string DefaultName(const std::string& extension) const;

  // Sees every key release of the program: a step key let go ends its repeats, even when the
  // next tap is already down when the repeat timer looks.
  class KeyReleaseFilter : public wxEventFilter {
   public:
    explicit KeyReleaseFilter(PlaybackBar* watched) : bar(watched) {}
    int FilterEvent(wxEvent& event) override;

   private:
    PlaybackBar* bar;
  };

  PlaybackModel model;
  playback::SectionExport sectionExport;
  KeyReleaseFilter keyReleases;
  bool repeatKeyReleased = true;  // GUI thread; a step key went up since the last key step
  wxDialog* progressDialog = nullptr;
  wxGauge* progressGauge = nullptr;
  std::unique_ptr<wxTimer> progressTimer;
  // An opening shows its first frame and starts playing once the view has painted it (a new
  // view can show nothing before its own first paint), looking every few milliseconds for a
  // while.
  std::unique_ptr<wxTimer> startTimer;
  int startLooks = 0;
  bool firstFrameHanded = false;
  const void* paintedAtOpen = nullptr;  // the view's shown frame when the first one was handed
  std::atomic<bool> positionUpdateQueued{false};
  // Calls back from the playback and export threads; dropped once the bar is gone.
  WindowCalls<PlaybackBar> calls;

  wxDECLARE_EVENT_TABLE();
};
