#pragma once
// The live view's camera: opens a camera of the camera list (or the no-input picture) with the
// camera's values of the preferences, and runs the capture thread ("orvik-capture"), which
// reads each frame, stores it through the delay rings and tells its owner. The frame rate is
// decided here, at the opening, and everybody reads it from here.
//
// Threads: everything on the owner's thread (the GUI thread) unless a member says otherwise;
// the capture thread only reads the camera, stores and tells. Camera property writes and reads
// are serialised with the capture thread's reads (captureMutex).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <opencv2/videoio.hpp>

#include "video/CameraSettings.h"
#include "video/Frame.h"

class DelayRings;
class PreferenceStore;
class RecordOwner;

// How the capture waits after an empty read, given its wait after the read before (none when
// that one got a frame): 5 ms, doubling to 20 ms while reads stay empty. A camera that skips a
// frame loses little, and the no-input picture (one frame, then nothing) costs almost no
// processor time.
std::chrono::milliseconds NextEmptyReadWait(std::optional<std::chrono::milliseconds> previous);

class CameraSource {
 public:
  // Reads the camera's values from preferences (defaults written for missing ones), then the
  // rings' quality, which they take; today's date. Frames go to rings, and owner is told of each.
  // All three outlive the camera.
  CameraSource(const PreferenceStore& preferences, DelayRings& rings, RecordOwner& owner);
  // Stops and joins the capture thread; an open camera gets the control resets and is released.
  ~CameraSource();
  CameraSource(const CameraSource&) = delete;
  CameraSource& operator=(const CameraSource&) = delete;

  // Stops the running capture, reads the camera's and the rings' values again, empties the disk
  // ring, opens camera list entry index (-1: the no-input picture), writes the rate back and
  // starts the ring thread and a new capture thread. False when the camera does not open or
  // reports no size; no capture thread runs then.
  bool OpenCamera(int index);
  // Joins the capture thread, then the rings' ring thread once it has written every record
  // queued; the camera stays open.
  void StopCapture();
  // Stops the capture and releases the camera.
  void ReleaseCapture();

  // A camera property in the program's own terms (exposure as log2 of seconds and so on),
  // translated for the back end in use; nothing when no camera is open.
  void SetCaptureProperty(int property, double value);
  double GetCaptureProperty(int property);

  // Frames a second of this opening: the stored rate (a rate of 0 or less read as 30).
  float Rate() const { return settings.fps; }
  // The values the camera was opened with (its size as it reports it) and those the settings
  // window changed since.
  const CameraSettings& Settings() const { return settings; }
  // The settings window's values, for the next window to show; the camera itself took them
  // through SetCaptureProperty.
  void KeepSettings(const CameraSettings& values) { settings = values; }
  int CameraIndex() const { return cameraIndex; }  // list entry of the last opening; -1 no camera
  // "%Y-%m-%d" of construction or of the last opening that worked.
  const std::string& Date() const { return date; }
  // Milliseconds between the last two frames of this opening; 0 until two arrived. Any thread.
  double LastIntervalMs() const { return lastIntervalMs.load(); }
  // The capture thread's id; a default id when none runs. For tests.
  std::thread::id CaptureThreadId() const { return captureThread.get_id(); }

  // Sees every SetCaptureProperty as asked, before translation; tests watch the camera's
  // controls here, since a test source takes none. GUI thread.
  std::function<void(int property, double value)> propertyWatch;

 private:
  void CaptureLoop(double framesPerSecond, bool loopAtEnd);
  void LoadSettings();
  void RefreshDate();
  void ApplyCameraSettings();
  void SetProperty(int property, double value);  // captureMutex held or no thread running
  bool WaitUntil(std::chrono::steady_clock::time_point when);  // false when asked to stop

  const PreferenceStore& preferences;
  DelayRings& rings;
  RecordOwner& owner;

  // --- GUI thread; read by the capture thread only while it does not run. ---
  CameraSettings settings;
  int cameraIndex = 0;
  std::string date;
  int backendInUse = 0;
  std::thread captureThread;  // started and joined here

  // Reads guarded by captureMutex while the capture thread runs.
  cv::VideoCapture capture;
  std::mutex captureMutex;

  std::atomic<bool> stopFlag{false};
  std::mutex stopMutex;  // with stopSignal, the capture thread's wait
  std::condition_variable stopSignal;

  // --- The capture thread's, read anywhere. ---
  // When the previous frame of this opening was stored; the epoch before its first frame.
  std::chrono::steady_clock::time_point lastFrameTime{};  // capture thread only
  std::atomic<double> lastIntervalMs{0};
};
