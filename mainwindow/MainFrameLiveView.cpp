#include "video/ImagePanel.h"  // before anything that includes the system's GL header

#include "uibase/WxText.h"
#include "mainwindow/liveview/LiveStats.h"
#include "mainwindow/MainFrame.h"
#include "platform/Gpu.h"
#include "video/PixelHolders.h"
#include "video/Record.h"
#include "widgets/OrvikComboBox.h"
#include "widgets/OrvikStatic.h"

#include <wx/log.h>
#include <wx/timer.h>

#include <opencv2/videoio.hpp>

#include <algorithm>
#include <system_error>

namespace {

// The view's mirroring as the recorder applies it, so the file shows what the coach sees.
int MirrorFlip(const ImagePanelGL& view) {
  if (!view.video) return Recorder::kNoFlip;
  const bool h = view.video->mirrorHorizontal, v = view.video->mirrorVertical;
  return h ? (v ? -1 : 1) : (v ? 0 : Recorder::kNoFlip);
}

}  // namespace

void MainFrame::PrepareRecord() {
  // Made before the first camera opens: its capture thread tells of every frame it stores.
  if (!liveFetch) {
    // A tick goes ahead of the toolkit's idle-time work: queued as an event, it would wait
    // behind every pointer move and paint of a drag. So does a frame's arrival.
    tickWakeup = std::make_unique<GuiWakeup>([this] {
      wxCommandEvent tick(EVT_FRAME_TICK, 0);
      tick.SetEventObject(this);
      GetEventHandler()->SafelyProcessEvent(tick);
    });
    arrivalWakeup = std::make_unique<GuiWakeup>([this] { OnFrameArrived(); });
    liveFetch = std::make_unique<LiveFetch>([this](std::int64_t counted, int flip) { FetchLiveFrame(counted, flip); });
  }
  // The fetch thread reads the recorder's rings: it waits until the camera is open again.
  const auto held = HoldLiveFetch();
  if (record) {
    // A recording keeps its file: it is finished before the camera or the writer change.
    FinishRecording();
    record->StopCapture();
  } else {
    record = new Record(this);
    // A new recorder counts its frames from 0.
    framesTold = 0;
    framesStepped = 0;
    lastHandedCount = -1;
  }
  PrepareFolders();
  record->SetVideoFolder(dayFolder);

  const bool haveCamera = !cameras.empty();
  const int selection = cameraCombo ? cameraCombo->GetSelection() : 0;
  record->OpenCamera(haveCamera ? selection : -1);
  ClearCaptureStats();

  fps = record->GetFps();
  TimeLineSetFps();
  StartFrameClock();
  if (uiTimer) uiTimer->Start(1000, wxTIMER_CONTINUOUS);
  OpenTempWriter();
}

void MainFrame::StartFrameClock() {
  // One clock thread; a new preparation or camera only changes its rate.
  frameClock.Start(fps, [this] { tickWakeup->Post(); });
  if (imagePanel) imagePanel->pointerRepaintPeriod = frameClock.Period();
}

void MainFrame::ReleaseRecord() {
  std::lock_guard<std::mutex> lock(recordMutex);
  if (!record) return;
  FinishRecording();
  const std::filesystem::path ring = record->bufferPath;
  {
    const auto held = HoldLiveFetch();
    delete record;  // joins the capture thread
    record = nullptr;
  }
  // The disk ring goes with its recorder: a program started again opens its own.
  std::error_code ignored;
  if (!ring.empty()) std::filesystem::remove(ring, ignored);
}

void MainFrame::OnFrameTick(wxCommandEvent&) {
  const auto now = std::chrono::steady_clock::now();
  if (lastTick.time_since_epoch().count() != 0)
    tickIntervalMs = std::chrono::duration<double, std::milli>(now - lastTick).count();
  lastTick = now;
  // The frames stored so far move the time line first, so the picture is the one its delay
  // names now.
  StepTimeLine();
  // The fetch counts back from the frame the time line names now; the clock waits for it.
  if (RequestLiveFrame()) return;
  // Only now may the clock queue the next tick: a busy GUI thread never collects a backlog.
  frameClock.TickHandled();
}

void MainFrame::OnFrameArrived() {
  // The clock samples the camera at the same rate, so a tick that comes just before a frame
  // finds nothing new and the next finds two: each frame is fetched as it arrives instead, and
  // a tick between two of them hands nothing over (FetchLiveFrame).
  StepTimeLine();
  RequestLiveFrame();
}

bool MainFrame::RequestLiveFrame() {
  if (!record || !imagePanel || !liveFetch) return false;
  liveFetch->Request(framesStepped, MirrorFlip(*imagePanel));
  return true;
}

void MainFrame::FetchLiveFrame(std::int64_t counted, int flip) {
  const float wantedDelay = record ? record->delay.load() : 0.0f;
  // No frame stepped and no other delay or mirroring since the last hand-over: the view shows
  // what this fetch would give (a tick between two of the camera's frames, or a frame's arrival
  // and a tick that both found it).
  const bool nothingNew = counted == lastHandedCount && wantedDelay == lastHandedDelay && flip == lastHandedFlip;
  if (record && imagePanel && !nothingNew) {
    // Frames may be stepped together (the GUI thread came late to an arrival), and a tick is
    // skipped while a fetch runs. The recording still takes each delayed frame once, in order.
    // A fetch held up for longer than a couple of seconds gives up the oldest of those.
    constexpr auto kCatchUpLimit = std::int64_t(Recorder::kOfferedLimit) - 1;  // and the frame of now
    if (recorder.IsRecording() && counted > lastFetchedCount + 1) {
      for (std::int64_t n = std::max(lastFetchedCount + 1, counted - kCatchUpLimit); n < counted; ++n) {
        Frame passed = record->GetFrameCountedFrom(n);
        recorder.Offer(passed, flip);
        pixels::LetGo(passed);
      }
    }
    // A late frame that the view had no time to paint is replaced anyway: the new one is read
    // into its pixels, so two frames read back from the disk ring are never held at once.
    // A frame the view drops before its GL set-up is handed over again by the next fetch.
    const bool viewTakesIt = imagePanel->IsGlReady();
    Frame frame = record->GetFrameCountedFrom(counted, imagePanel->TakeBackUnshownFrame());
    if (!frame.empty()) imagePanel->SetImage(frame);
    lastHandedCount = !frame.empty() && viewTakesIt ? counted : -1;
    lastHandedDelay = wantedDelay;
    lastHandedFlip = flip;
    // The recording takes every delayed frame, also one the view has no time to paint; the same
    // count handed over again (at another delay or mirroring) is not a new frame.
    if (counted != lastFetchedCount) recorder.Offer(frame, flip);
    lastFetchedCount = counted;
    pixels::LetGo(frame);
  }
  // Only now may the clock queue the next tick: a fetch that cannot keep up never collects a
  // backlog.
  frameClock.TickHandled();
}

std::unique_lock<std::mutex> MainFrame::HoldLiveFetch() {
  return liveFetch ? liveFetch->Hold() : std::unique_lock<std::mutex>();
}

void MainFrame::OnUITimer(wxTimerEvent&) {
  try {
    const auto ticks = FormatTickStats(tickIntervalMs, fps);
    displayFpsLabel->SetLabel("Fps: " + ticks.rate);
    tickLabel->SetLabel(ticks.interval);
    if (record) {
      if (const auto capture = FormatCaptureStats(record->lastIntervalMs)) {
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
  if (!record || ringFaultTold || record->ringFault == Record::RingFault::None) return;
  ringFaultTold = true;
  const std::string reason = std::error_code(record->ringFaultError, std::generic_category()).message();
  WriteLog("The delay buffer " + record->bufferPath.string() + " cannot be written: " + reason);
  // The folder and the reason are put in by name, never formatted into the language file's text.
  wxString told = TranslateWx({"messages", "ringnotwritten"},
                              "The delay buffer cannot be written in {folder} ({reason}). Until it can, delays of "
                              "more than about a second show no new picture. OrvikLeap tries again as soon as there "
                              "is room, and whenever the camera is opened.");
  told.Replace("{folder}", ToWx(record->bufferPath.parent_path().string()));
  told.Replace("{reason}", ToWx(reason));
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
  if (!record) return;
  {
    const auto held = HoldLiveFetch();
    record->OpenCamera(cameras.empty() ? -1 : cameraCombo->GetSelection());
  }
  ClearCaptureStats();
  fps = record->GetFps();
  TimeLineSetFps();
  StartFrameClock();
}

void MainFrame::SetDelay(int frames) {
  delay = frames;
  if (record) record->SetDelay(float(frames));
}

void MainFrame::OnDelayChanged(int frames) {
  if (record) record->SetDelay(float(frames));
}

void MainFrame::DetectGpuVendor() {
  const std::string vendor = DisplayAdapterVendor();
  WriteLog("display adapter vendor: " + (vendor.empty() ? std::string("unknown") : vendor));
}

void MainFrame::SetVideoParameters(int framesPerSecond, int, int) {
  fps = float(framesPerSecond);
  if (fps == 0 && record) {
    fps = float(record->capture.get(cv::CAP_PROP_FPS));
    wxLogMessage("%f", double(fps));
  }
  if (fps == 0) {
    fps = 30;
    wxLogMessage("Hard Coded Fps to %i", 30);
  }
}

void MainFrame::OnFrameCaptured() {
  // Capture thread, right after the store: the recorder's count is this frame's. Frames that
  // arrive before the GUI thread gets to the wake-up are stepped together, so nothing piles up.
  framesTold = record->framesStored.load();
  arrivalWakeup->Post();
}

void MainFrame::StepTimeLine() {
  const std::int64_t told = framesTold;
  while (framesStepped < told) {
    ++framesStepped;
    TimeLineNewFrame();
  }
}
