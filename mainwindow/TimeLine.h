#pragma once
// The panel along the bottom of the main window that controls the live replay: a strip of the
// buffered frames (newest at the right) with ticks, the loop region and the playhead, the delay
// slider and field, the record and snapshot buttons, and the replay speed controls.
//
// The arithmetic (delay, speed, loop, zoom, geometry) lives in TimeLineModel; this panel draws
// what the model computes, routes input through it and carries out the Reaction it returns.
// Every delay change is handed to its owner's SetDelay; whatever else it needs of the window
// that holds it goes through TimeLineOwner.
//
// Threads: GUI thread only. The capture thread never calls in: the main window queues
// OnNewFrame to the GUI thread once per captured frame.

#include "uibase/UiDefinitions.h"
#include "mainwindow/timelinemodel/TimeLineModel.h"

#include <wx/image.h>
#include <wx/panel.h>

#include <memory>
#include <vector>

class OrvikSlider;
class OrvikSpinCtrl;
class OrvikStaticBitmap;
class OrvikStaticText;
class TimeLineOwner;
class wxBoxSizer;
class wxDC;
class wxGraphicsContext;
class wxScrollBar;
class wxScrollEvent;
class wxSpinDoubleEvent;
class wxTimer;
class wxTimerEvent;

class TimeLine : public wxPanel {
 public:
  TimeLine(wxWindow* parentWindow, int id, const wxPoint& pos, const wxSize& size, TimeLineOwner* timeLineOwner);
  ~TimeLine() override;

  void SetFps(int fps);
  // Ignored while the frame rate is 0; else shows the delay in seconds and passes the whole
  // frames on to the owner. Does not move the delay slider.
  void SetDelay(float frames);
  // The per-frame step: advances the delay by the speed and plays the loop. Queued by the main
  // window once per captured frame; only invalidates the panel, so paints coalesce.
  void OnNewFrame();
  // Forwarded by the main window's key hook while the time line is the active panel: the space
  // bar starts or stops a recording. The event is always skipped.
  void OnKeyDown(wxKeyEvent& event);
  // Asks the owner to start or stop a recording, then shows what it actually does.
  void ToggleRecording();

  // The whole panel (background, strip, playhead, shading) drawn into dc, which is as large as
  // the panel's client area; also puts the scroll bar where the view is. The paint handler
  // draws through it.
  void Render(wxDC& dc);

  const TimeLineModel& Model() const { return model; }

  OrvikSlider* delaySlider = nullptr;  // frames
  OrvikSlider* speedSlider = nullptr;  // percent
  OrvikSpinCtrl* delaySpin = nullptr;  // seconds
  OrvikSpinCtrl* speedSpin = nullptr;  // percent
  wxWindow* parent;
  TimeLineOwner* owner;
  OrvikStaticText* secondsLabel = nullptr;
  // Button pictures as loaded, 20 x 20; the tinted copies go on the buttons.
  wxImage recordImage, snapshotImage, pauseImage, playImage;
  OrvikStaticBitmap* recordButton = nullptr;
  OrvikStaticBitmap* snapshotButton = nullptr;
  OrvikStaticBitmap* playPauseButton = nullptr;
  const ThemePalette* palette;  // the owner's, read at every paint
  std::unique_ptr<wxTimer> layoutTimer;  // one shot, one second after construction
  wxScrollBar* scrollBar = nullptr;
  wxBoxSizer* topSizer = nullptr;
  wxBoxSizer* mainSizer = nullptr;
  // The record button shows the stop picture: follows the owner's IsRecording.
  bool isRecording = false;
  // The 5-second ticks of the strip, rebuilt when the size, zoom or scroll position change.
  std::vector<TimeLineModel::Tick> ticks;

 private:
  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnRightDown(wxMouseEvent& event);
  void OnRightUp(wxMouseEvent& event);
  void OnLeftDClick(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnMouseWheel(wxMouseEvent& event);
  // The wheel over a slider moves that slider, as a press on it would; the strip keeps its zoom.
  void OnSliderWheel(OrvikSlider* slider, int step, WheelNotches& notches, wxMouseEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
  void OnDelaySlider(wxCommandEvent& event);
  void OnSpeedSlider(wxCommandEvent& event);
  void OnDelaySpin(wxSpinDoubleEvent& event);
  void OnSpeedSpin(wxSpinDoubleEvent& event);
  void OnScroll(wxScrollEvent& event);
  void OnTimer(wxTimerEvent& event);
  void OnRecordClicked(wxMouseEvent& event);
  void OnSnapshotClicked(wxMouseEvent& event);
  void OnPlayPauseClicked(wxMouseEvent& event);

  // Carries out what the model asked for after an input.
  void Apply(const TimeLineModel::Reaction& reaction);
  void UpdateTicks();
  void UpdateScrollBar();
  void ShowSpeedImage();
  // The record button's picture from the owner's recording state.
  void SyncRecordButton();
  void Draw(wxGraphicsContext* gc, double width, double stripTop, std::int64_t buffered);

  TimeLineModel model;
  TimeLineModel::ScrollState shownScroll;  // what the scroll bar was last given
  bool syncQueued = false;                 // a record button update is queued after a paint
  WheelNotches delayWheel, speedWheel;     // wheel turns over the two sliders

  wxDECLARE_EVENT_TABLE();
};
