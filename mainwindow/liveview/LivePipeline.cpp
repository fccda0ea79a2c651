#include "mainwindow/liveview/LivePipeline.h"

#include "mainwindow/liveview/LiveOwner.h"
#include "video/CameraSource.h"
#include "video/DelayRings.h"
#include "video/LiveSinks.h"
#include "video/PixelHolders.h"

#include <algorithm>
#include <system_error>

LivePipeline::LivePipeline(LiveOwner& liveOwner, const PreferenceStore& store, LiveRecordingSink& sink)
    : owner(liveOwner), preferences(store), recording(sink) {}

LivePipeline::~LivePipeline() {
  StopClock();
  StopFetch();
  Release();
}

void LivePipeline::SetView(LiveViewSink* shownIn) { view = shownIn; }

void LivePipeline::StartFetch() {
  if (liveFetch) return;
  tickWakeup = owner.MakeWakeup([this] { owner.OnTickDue(); });
  arrivalWakeup = owner.MakeWakeup([this] { OnFrameArrived(); });
  liveFetch = std::make_unique<LiveFetch>([this](std::int64_t counted, int flip) { Fetch(counted, flip); });
}

std::unique_lock<std::mutex> LivePipeline::Hold() {
  return liveFetch ? liveFetch->Hold() : std::unique_lock<std::mutex>();
}

void LivePipeline::StopFetch() { liveFetch.reset(); }

// --- The camera and the rings ---------------------------------------------------------------

void LivePipeline::MakeCamera(const std::unique_lock<std::mutex>&) {
  if (camera) return;
  rings = std::make_unique<DelayRings>();
  RecordOwner& told = *this;  // the camera tells this pipeline of each frame it stores
  camera = std::make_unique<CameraSource>(preferences, *rings, told);
  // A new camera counts its frames from 0.
  framesTold = 0;
  framesStepped = 0;
  lastHandedCount = -1;
}

void LivePipeline::StopCapture() {
  if (camera) camera->StopCapture();
}

bool LivePipeline::Open(const std::unique_lock<std::mutex>&, int index, const std::filesystem::path& ringFile) {
  if (!camera) return false;
  // The old folder keeps nothing of this run: its disk ring (up to its quota of space) goes.
  const std::filesystem::path& old = rings->RingFile();
  if (!old.empty() && old != ringFile) {
    std::error_code ignored;
    std::filesystem::remove(old, ignored);
  }
  rings->SetRingFile(ringFile);
  const bool opened = camera->OpenCamera(index);
  rate = camera->Rate();
  return opened;
}

void LivePipeline::ReleaseCapture() {
  if (camera) camera->ReleaseCapture();
}

void LivePipeline::Release() {
  if (!camera) return;
  const std::filesystem::path ring = rings->RingFile();
  {
    const auto held = Hold();
    camera.reset();  // joins the capture thread, then the ring thread
    rings.reset();
  }
  // The disk ring goes with its camera: a program started again opens its own.
  std::error_code ignored;
  if (!ring.empty()) std::filesystem::remove(ring, ignored);
}

std::optional<CameraSettings> LivePipeline::CameraSettingsInUse() const {
  if (!camera) return std::nullopt;
  return camera->Settings();
}

void LivePipeline::SetCameraControl(int property, double value) {
  if (camera) camera->SetCaptureProperty(property, value);
}

void LivePipeline::KeepCameraSettings(const CameraSettings& settings) {
  if (camera) camera->KeepSettings(settings);
}

std::string LivePipeline::OpeningDate() const { return camera ? camera->Date() : std::string(); }

std::filesystem::path LivePipeline::RingFile() const { return rings ? rings->RingFile() : std::filesystem::path(); }

std::int64_t LivePipeline::FramesBuffered() const { return rings ? rings->FramesBuffered() : 0; }

void LivePipeline::SetDelay(int frames) {
  delay = frames;
  if (rings) rings->SetDelay(float(frames));
}

void LivePipeline::SetRingDelay(int frames) {
  if (rings) rings->SetDelay(float(frames));
}

// --- The frame clock and the two steps ------------------------------------------------------

void LivePipeline::StartClock() {
  // One clock thread; a new preparation or camera only changes its rate.
  frameClock.Start(rate, [this] { tickWakeup->Post(); });
}

void LivePipeline::StopClock() { frameClock.Stop(); }

void LivePipeline::OnTick() {
  const auto now = std::chrono::steady_clock::now();
  if (lastTick.time_since_epoch().count() != 0)
    tickIntervalMs = std::chrono::duration<double, std::milli>(now - lastTick).count();
  lastTick = now;
  // The frames stored so far move the time line first, so the picture is the one its delay
  // names now.
  StepTimeLine();
  // The fetch counts back from the frame the time line names now; the clock waits for it.
  if (RequestFrame()) return;
  // Only now may the clock queue the next tick: a busy GUI thread never collects a backlog.
  frameClock.TickHandled();
}

void LivePipeline::OnFrameArrived() {
  // The clock samples the camera at the same rate, so a tick that comes just before a frame
  // finds nothing new and the next finds two: each frame is fetched as it arrives instead, and
  // a tick between two of them hands nothing over (Fetch).
  StepTimeLine();
  RequestFrame();
}

void LivePipeline::OnFrameCaptured(std::int64_t count) {
  // Right after the store: the count is this frame's. Frames that arrive before the GUI thread
  // gets to the wake-up are stepped together, so nothing piles up.
  framesTold = count;
  if (arrivalWakeup) arrivalWakeup->Post();
}

void LivePipeline::StepTimeLine() {
  const std::int64_t told = framesTold;
  while (framesStepped < told) {
    ++framesStepped;
    owner.OnFrameStepped();
  }
}

bool LivePipeline::RequestFrame() {
  if (!rings || !view || !liveFetch) return false;
  liveFetch->Request(framesStepped, view->FlipCode());
  return true;
}

void LivePipeline::Fetch(std::int64_t counted, int flip) {
  const float wantedDelay = rings ? rings->Delay() : 0.0f;
  // No frame stepped and no other delay or mirroring since the last hand-over: the view shows
  // what this fetch would give (a tick between two of the camera's frames, or a frame's arrival
  // and a tick that both found it).
  const bool nothingNew = counted == lastHandedCount && wantedDelay == lastHandedDelay && flip == lastHandedFlip;
  if (rings && view && !nothingNew) {
    // Frames may be stepped together (the GUI thread came late to an arrival), and a tick is
    // skipped while a fetch runs. The recording still takes each delayed frame once, in order.
    // A fetch held up for longer than a couple of seconds gives up the oldest of those.
    constexpr auto kCatchUpLimit = std::int64_t(LiveRecordingSink::kOfferedLimit) - 1;  // and the frame of now
    if (recording.IsRecording() && counted > lastFetchedCount + 1) {
      for (std::int64_t n = std::max(lastFetchedCount + 1, counted - kCatchUpLimit); n < counted; ++n) {
        Frame passed = rings->GetFrameCountedFrom(n);
        recording.Offer(passed, flip);
        pixels::LetGo(passed);
      }
    }
    // A late frame that the view had no time to paint is replaced anyway: the new one is read
    // into its pixels, so two frames read back from the disk ring are never held at once.
    // A frame the view drops before its GL set-up is handed over again by the next fetch.
    const bool viewTakesIt = view->IsGlReady();
    Frame frame = rings->GetFrameCountedFrom(counted, view->TakeBackUnshownFrame());
    if (!frame.empty()) view->SetImage(frame);
    lastHandedCount = !frame.empty() && viewTakesIt ? counted : -1;
    lastHandedDelay = wantedDelay;
    lastHandedFlip = flip;
    // The recording takes every delayed frame, also one the view has no time to paint; the same
    // count handed over again (at another delay or mirroring) is not a new frame.
    if (counted != lastFetchedCount) recording.Offer(frame, flip);
    lastFetchedCount = counted;
    pixels::LetGo(frame);
  }
  ++fetchesRun;
  // Only now may the clock queue the next tick: a fetch that cannot keep up never collects a
  // backlog.
  frameClock.TickHandled();
}
