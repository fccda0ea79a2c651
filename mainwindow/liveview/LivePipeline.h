#pragma once
// The live view without its window: the camera and the delay rings, the frame clock, and the
// fetch thread that hands each delayed frame to the view and to a running recording.
//
// The camera and the rings are made at the first opening and deleted by a release, so a new
// pair counts its frames from 0. Two things move the picture: each tick of the frame clock and
// each frame the camera stores. Either steps the time line for the frames stored so far (the
// owner's OnFrameStepped) and asks the fetch thread for the frame at the current delay,
// counted from the frame the time line stepped last, so a frame stored and not yet stepped
// never moves the picture away from the one the time line names. The fetch hands that frame to
// the view (LiveViewSink) and to the recording (LiveRecordingSink), with every frame stepped
// past since the last fetch while recording; it hands nothing over when count, delay and
// mirroring are those of the last frame the view took (a tick between two of the camera's
// frames). The clock's next tick waits until the fetch is done.
//
// Threads: every member on the GUI thread unless it says otherwise. The capture thread calls
// OnFrameCaptured; the fetch runs on "orvik-fetch" under the fetch's lock (Hold), and the frame
// clock on "orvik-clock". They stop in this order: the frame clock, the fetch, then the capture
// and ring threads (Release). Lock order: the fetch's lock before the rings' ringMutex, the
// recording's offered frames and the view's incoming frame, each taken alone under it.

#include "mainwindow/liveview/FrameClock.h"
#include "mainwindow/liveview/LiveFetch.h"
#include "platform/Wakeup.h"
#include "video/CameraSettings.h"
#include "video/RecordOwner.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class CameraSource;
class DelayRings;
class LiveOwner;
class LiveRecordingSink;
class LiveViewSink;
class PreferenceStore;

class LivePipeline : private RecordOwner {
 public:
  // The camera reads and writes its values in preferences; delayed frames go to recording. All
  // three outlive the pipeline.
  LivePipeline(LiveOwner& owner, const PreferenceStore& preferences, LiveRecordingSink& recording);
  // Stops the clock and the fetch, then releases the camera and the rings.
  ~LivePipeline();
  LivePipeline(const LivePipeline&) = delete;
  LivePipeline& operator=(const LivePipeline&) = delete;

  // The view the fetch hands frames to (none: the fetch hands over nothing). Before the fetch
  // starts, or while it is held.
  void SetView(LiveViewSink* view);
  // Makes the wake-ups and starts the fetch thread, once: before the first camera opens, whose
  // capture thread tells of every frame it stores.
  void StartFetch();
  // No fetch runs while the returned lock is held (an empty lock before the fetch starts): for
  // the camera's opening and the release.
  std::unique_lock<std::mutex> Hold();

  // The camera and the rings, held until Release.
  bool HasCamera() const { return camera != nullptr; }
  // Makes them when there are none: the camera reads its values (writing defaults for missing
  // ones), and the counts start from 0. The fetch held.
  void MakeCamera(const std::unique_lock<std::mutex>& held);
  // Ends the capture and ring threads of the camera there is; the camera stays open.
  void StopCapture();
  // Opens camera list entry index (-1: the no-input picture) with what the preferences hold
  // now, its disk ring in ringFile (an older ring file is removed when the path changed). The
  // fetch held; a camera made. False when the camera does not open or reports no size.
  bool Open(const std::unique_lock<std::mutex>& held, int index, const std::filesystem::path& ringFile);
  // Stops the capture and releases the camera (the quit command); the rings stay.
  void ReleaseCapture();
  // Deletes the camera (joining its threads) and the rings, under the fetch's lock, and removes
  // the ring file. Nothing without a camera. A running recording is the caller's to finish.
  void Release();

  // The frame clock at Rate(): one clock thread, which a new opening only gives another rate.
  void StartClock();
  std::chrono::steady_clock::duration ClockPeriod() const { return frameClock.Period(); }
  void StopClock();
  // Ends the fetch thread; a fetch that runs ends first.
  void StopFetch();

  // The tick step: the owner's handler of a due tick calls it.
  void OnTick();
  // The arrival step: the camera stored a frame (or several).
  void OnFrameArrived();
  // Capture thread (any thread): count frames are stored; the arrival step follows on the GUI
  // thread. Tests tell of frames they stored themselves.
  void OnFrameCaptured(std::int64_t count) override;

  // The delay the time line names, in frames: kept as Delay() and given to the rings.
  void SetDelay(int frames);
  // Given to the rings only, as a move of the delay slider does.
  void SetRingDelay(int frames);
  double Delay() const { return delay; }

  // Frames a second of the last opening (30 before the first), as the camera decided it.
  float Rate() const { return rate; }
  // The camera's values in use, its size as it reports it; none without a camera.
  std::optional<CameraSettings> CameraSettingsInUse() const;
  // A camera control in the program's own terms, taken by the running camera at once.
  void SetCameraControl(int property, double value);
  // The camera's own copy of its values follows the settings window.
  void KeepCameraSettings(const CameraSettings& settings);
  // "%Y-%m-%d" of the camera's last opening (or its making); "" without a camera.
  std::string OpeningDate() const;
  // The rings' disk ring file; empty without a camera.
  std::filesystem::path RingFile() const;

  // Statistics. Milliseconds between the last two ticks the GUI thread handled.
  double TickIntervalMs() const { return tickIntervalMs.load(); }
  std::chrono::steady_clock::time_point LastTick() const { return lastTick; }
  // Frames the time line has stepped: its delays count back from that frame.
  std::int64_t FramesStepped() const { return framesStepped; }
  // The rings' frames buffered; 0 without a camera.
  std::int64_t FramesBuffered() const;
  long SkippedTicks() const { return frameClock.SkippedTicks(); }
  // Fetches finished, whether they handed a frame over or found nothing new.
  long FetchesRun() const { return fetchesRun.load(); }

  // The camera and the rings (null without), for the statistics, the settings and tests.
  CameraSource* Camera() { return camera.get(); }
  DelayRings* Rings() { return rings.get(); }

 private:
  // The fetch thread's part of a request: the frame `delay` back from `counted` to the view and
  // to a running recording (flip: the view's mirroring), then the clock may tick again.
  void Fetch(std::int64_t counted, int flip);
  // Asks the fetch thread for the frame the time line names; false without rings or a view.
  bool RequestFrame();
  // The time line's steps for the frames told of so far.
  void StepTimeLine();

  LiveOwner& owner;
  const PreferenceStore& preferences;
  LiveRecordingSink& recording;

  // --- Made and deleted on the GUI thread under the fetch's lock; the fetch reads them. ---
  LiveViewSink* view = nullptr;
  std::unique_ptr<DelayRings> rings;      // before the camera, which stores into them
  std::unique_ptr<CameraSource> camera;

  FrameClock frameClock;                  // posts tickWakeup
  std::unique_ptr<Wakeup> tickWakeup;     // runs the owner's OnTickDue
  std::unique_ptr<Wakeup> arrivalWakeup;  // runs OnFrameArrived; posted by the capture thread
  std::unique_ptr<LiveFetch> liveFetch;   // runs Fetch for each tick and arrival

  // --- The fetch thread's own, and MakeCamera's while it holds the fetch. ---
  // The count the last fetch was made at.
  std::int64_t lastFetchedCount = -1;
  // The count, delay (frames) and mirroring of the last frame the view took (count -1: none yet).
  std::int64_t lastHandedCount = -1;
  float lastHandedDelay = 0;
  int lastHandedFlip = 0;

  // The rings' count of stored frames at the last frame the capture told of. Any thread.
  std::atomic<std::int64_t> framesTold{0};
  // The count up to which the time line has stepped: its delays count back from that frame, so
  // the view fetches by it and shows what the time line names even while stored frames wait for
  // their step.
  std::int64_t framesStepped = 0;
  std::chrono::steady_clock::time_point lastTick{};
  std::atomic<double> tickIntervalMs{0};  // written here, read by the statistics
  std::atomic<long> fetchesRun{0};  // written by the fetch thread
  double delay = 0;                       // frames, as last passed to SetDelay
  float rate = 30;
};
