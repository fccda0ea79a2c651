/*
 * Joins the window to its live pipeline: opening and releasing the camera, the frame tick, the
 * figures in the top bar and the delay. The pipeline calls back through OnTickDue, which sends the
 * window an event whose handler runs the pipeline's tick step. PrepareRecord makes the full
 * opening with folders and writer, while OnCameraSelected only reopens the camera. Both then clear
 * the old figures, call TimeLineSetFps and restart the frame clock.
 */
#include "video/ImagePanel.h"  // before anything that includes the system's GL header

#include "uibase/WxText.h"
#include "mainwindow/liveview/LiveStats.h"
#include "mainwindow/MainFrame.h"
#include "platform/Gpu.h"
#include "uibase/GuiWakeup.h"
#include "video/CameraSource.h"
#include "video/DelayRings.h"
#include "widgets/OrvikComboBox.h"
#include "widgets/OrvikStatic.h"

#include <wx/log.h>
#include <wx/timer.h>

#include <system_error>
#include <utility>

std::unique_ptr<Wakeup> MainFrame::MakeWakeup(std::function<void()> task) {
  return std::make_unique<GuiWakeup>(std::move(task));
}

// The event is handled before this returns, not queued. An exception in a handler goes to the
// application's own handling instead of up into the pipeline.
void MainFrame::OnTickDue() {
  wxCommandEvent tick(EVT_FRAME_TICK, 0);
  tick.SetEventObject(this);
  GetEventHandler()->SafelyProcessEvent(tick);
}

void MainFrame::OnFrameStepped() { TimeLineNewFrame(); }

void MainFrame::PrepareRecord() {
  // Made before the first camera opens: its capture thread tells of every frame it stores.
  live->StartFetch();
  // The fetch thread reads the rings: it waits until the camera is open again.
  const auto held = live->Hold();
  if (live->HasCamera()) {
    // A recording keeps its file: it is finished before the camera or the writer change.
    FinishRecording();
    live->StopCapture();
  } else {
    live->MakeCamera(held);
  }
  // Must come before Open, which takes the ringFile set here.
  PrepareFolders();

  const bool haveCamera = !cameras.empty();
  // Without a combo box the first camera, 0, is taken; with an empty camera list Open gets -1
  // whatever the combo box shows.
  const int selection = cameraCombo ? cameraCombo->GetSelection() : 0;
  live->Open(held, haveCamera ? selection : -1, ringFile);
  ClearCaptureStats();

  TimeLineSetFps();
  StartFrameClock();
  if (uiTimer) uiTimer->Start(1000, wxTIMER_CONTINUOUS);
  OpenTempWriter();
}

void MainFrame::StartFrameClock() {
  live->StartClock();
  // Set at each clock start, so the panel's period follows the clock when another camera changes
  // it.
  if (imagePanel) imagePanel->pointerRepaintPeriod = live->ClockPeriod();
}

// Does nothing without a camera, so a second call does no harm. The recording ends first because
// the pipeline feeds it.
void MainFrame::ReleaseRecord() {
  std::lock_guard<std::mutex> lock(recordMutex);
  if (!live->HasCamera()) return;
  FinishRecording();
  live->Release();
}

void MainFrame::OnFrameTick(wxCommandEvent&) { live->OnTick(); }

void MainFrame::OnUITimer(wxTimerEvent&) {
  try {
    const auto ticks = FormatTickStats(live->TickIntervalMs(), live->Rate());
    displayFpsLabel->SetLabel("Fps: " + ticks.rate);
    tickLabel->SetLabel(ticks.interval);
    if (const CameraSource* camera = live->Camera()) {
      // Without a result the labels keep their text, which after an opening is the "NULL" one.
      if (const auto capture = FormatCaptureStats(camera->LastIntervalMs())) {
        captureFpsLabel->SetLabel("Fps: " + capture->rate);
        captureMsLabel->SetLabel(capture->interval);
      }
    }
    if (topBar) topBar->Layout();
    RefreshTimeLine();
    TellRingFault();
  } catch (const std::exception& e) {
    wxLogError("Timer event error: %s", e.what());
  }
}

void MainFrame::ClearCaptureStats() {
  // The figures of an earlier opening say nothing about this one.
  if (captureFpsLabel) captureFpsLabel->SetLabel("Fps: NULL");
  if (captureMsLabel) captureMsLabel->SetLabel("NULL ms");
  ringFaultTold = false;
}

void MainFrame::TellRingFault() {
  const DelayRings* rings = live->Rings();
  if (!rings || ringFaultTold || rings->Fault() == DelayRings::RingFault::None) return;
  // Set before telling, so the next timer ticks stay silent until ClearCaptureStats resets it.
  ringFaultTold = true;
  // The number is read as an errno value: 28 on Linux gives the text for a full disk.
  const std::string reason = std::error_code(rings->FaultError(), std::generic_category()).message();
  WriteLog("The delay buffer " + rings->RingFile().string() + " cannot be written: " + reason);
  // The folder and the reason are put in by name, never formatted into the language file's text.
  wxString told = TranslateWx({"messages", "ringnotwritten"},
                              "The delay buffer cannot be written in {folder} ({reason}). Until it can, delays of "
                              "more than about a second show no new picture. OrvikLeap tries again as soon as there "
                              "is room, and whenever the camera is opened.");
  told.Replace("{folder}", ToWx(rings->RingFile().parent_path().string()));
  told.Replace("{reason}", ToWx(reason));
  // Passed as an argument, so a percent sign in the folder name is not read as a format.
  wxLogError("%s", told);
}

void MainFrame::FillCameraLists() { EnumerateCameras(); }

int MainFrame::EnumerateCameras() {
  cameras = camera::ListCameras();
  cameraNames.Clear();
  for (const auto& name : CameraListNames(cameras)) cameraNames.Add(ToWx(name));
  return 0;
}

void MainFrame::OnCameraSelected(wxCommandEvent&) {
  if (!live->HasCamera()) return;
  {
    // The hold covers only the reopening and ends with this block, before the clock restarts.
    const auto held = live->Hold();
    live->Open(held, cameras.empty() ? -1 : cameraCombo->GetSelection(), live->RingFile());
  }
  ClearCaptureStats();
  TimeLineSetFps();
  StartFrameClock();
}

void MainFrame::SetDelay(int frames) { live->SetDelay(frames); }

void MainFrame::OnDelayChanged(int frames) { live->SetRingDelay(frames); }

void MainFrame::DetectGpuVendor() {
  const std::string vendor = DisplayAdapterVendor();
  WriteLog("display adapter vendor: " + (vendor.empty() ? std::string("unknown") : vendor));
}
