#pragma once
// The camera recorder and delay buffer of the live view. A capture thread stores every camera
// frame twice: in a memory ring of the newest frames and in the disk ring Temp.osv (JPEG
// records, raw pixels at quality 100 or more). GetFrame hands out the frame that lies the
// current delay back. Without an owner the same class reads a video file frame by frame.
//
// Delay d means the frame d frames behind the newest stored one, on both rings: delay 0 is the
// newest. A delay beyond what is stored gives an empty frame.

#include <atomic>
#include <climits>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "video/BufferFile.h"
#include "video/FrameIndex.h"

class RecordOwner;

// 8-bit BGR pixels, as the capture delivers them. A copy shares the pixels.
using Frame = cv::Mat;

// How long the capture waits after an empty read, given its wait after the read before (none
// when that one got a frame): 5 ms, doubling to 20 ms while reads stay empty. A camera that
// skips a frame loses little, and the no-input picture (one frame, then nothing) costs almost
// no processor time.
std::chrono::milliseconds NextEmptyReadWait(std::optional<std::chrono::milliseconds> previous);

class Record {
 public:
  // The smallest disk-ring quota, in bytes: a smaller ring holds too few seconds to be a delay.
  // The settings window offers nothing below it.
  static constexpr std::int64_t kMinSpaceUsage = 100000000;

  // Camera recorder: defaults, today's date, then the camera settings of the owner's
  // preferences (writing defaults for missing keys).
  explicit Record(RecordOwner* owner);
  // File reader: defaults only; never touches the preferences.
  Record();
  // Stops and joins the capture thread before anything it uses goes.
  ~Record();
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  // GUI thread. Stops the running capture, empties the disk ring, opens camera list entry
  // index (-1: the no-input picture) and starts a new capture thread. False when the camera
  // does not open or reports no size; no thread runs then.
  bool OpenCamera(int index);
  // Sets stopFlag and joins the capture thread; the capture stays open.
  void StopCapture();

  // One thread at a time (the main window's fetch thread), never during OpenCamera. The frame
  // `delay` frames behind the newest; empty when none is stored. A file reader returns its next
  // frame. A frame read back from the disk ring goes into spare's pixels when they have its size
  // and nobody else holds them, so frames shown late cost no new memory each.
  Frame GetFrame(Frame spare = Frame());
  // The same, with the delay counted back from the frame that was the newest when
  // framesStored was `counted`: what the delay means to a reader that has taken in `counted`
  // frames, however many were stored since. Empty when that frame is not stored.
  Frame GetFrameCountedFrom(std::int64_t counted, Frame spare = Frame());
  void SetDelay(float frames);  // a negative value is stored as 0
  float GetFps();               // a rate of 0 or less is first replaced by 30
  cv::Size GetFrameSize() const { return frameSize; }

  bool OpenVideoFile(const std::string& path);
  Frame ReadFrame();  // empty at the end of the file or on failure
  void ReleaseCapture();  // stops the capture thread first

  void SetVideoFolder(const std::filesystem::path& folder);
  void RefreshDate();
  void LoadSettings();
  // One value of the owner's preferences; "" without an owner.
  std::string ReadSetting(std::string_view section, std::string_view key) const;
  void WriteSetting(std::string_view section, std::string_view key, std::string_view value) const;

  // A camera property in the program's own terms (exposure as log2 of seconds and so on),
  // translated for the back end in use. Serialised with the capture thread's reads.
  void SetCaptureProperty(int property, double value);
  double GetCaptureProperty(int property);

  // Disk ring. OpenBufferFile creates or empties Temp.osv at bufferPath.
  bool OpenBufferFile();
  // The capture thread's store step: memory ring and disk ring in one step under ringMutex,
  // the encoding before it, without the lock.
  void StoreFrame(const Frame& frame);
  // Appends one record to the disk ring only.
  void WriteFrameToBuffer(const Frame& frame);
  // Decodes the record at `delay`; empty when none is stored there or it cannot be read.
  Frame ReadFrameFromBuffer();

  // Bytes free on the volume of bufferPath, as the index asks before it grows.
  std::optional<std::uint64_t> FreeBytes() const;

  // What keeps the disk ring from storing frames, for the window to tell the coach; None while
  // it stores them. A ring that could not be written is tried again with every frame, one that
  // could not be created once a second and at every opening; the memory ring works meanwhile.
  // Written by the capture thread and OpenCamera, read anywhere.
  enum class RingFault { None, NotCreated, NotWritten };
  std::atomic<RingFault> ringFault{RingFault::None};
  std::atomic<int> ringFaultError{0};  // the system's error number of the last failure

  // --- Set on the GUI thread while no capture thread runs; read by the capture thread. ---
  std::unique_ptr<BufferFile> bufferWriter;
  FrameIndex frameIndex;             // guarded by ringMutex
  int compressionQuality = 85;       // JPEG quality; 100 or more stores raw pixels
  std::atomic<float> delay{0};       // written on the GUI thread

  // Camera settings (GUI thread).
  int autoWhiteBalance = 1;
  int whiteBalance = 7000;
  float autoExposure = 0.25f;
  int exposure = -6;
  int gain = 155;
  int brightness = 125;
  int autofocus = 1;
  int focus = 0;
  int cameraApi = 200;               // capture back end (OpenCV id)
  int cameraFormat = 0;              // four-character code of the camera pixel format
  int videoCodec = 0;                // four-character code for recordings
  cv::Size frameSize{0, 0};          // requested, then what the camera reports
  float fps = 30;                    // a file reader holds the file's rate
  int cameraIndex = 0;               // camera list entry of the last opening; -1 no camera

  std::filesystem::path videoFolder;  // the day folder
  std::string date;                   // "%Y-%m-%d" of construction or the last opening
  std::string dateNarrow;             // the same text
  std::string lastFile;               // recording last started (written by the main window)
  std::string sourcePath;             // videoFolder as text; a file reader's opened file
  std::filesystem::path bufferPath;   // Temp.osv
  std::int64_t allowedSpaceUsage = 50000000;  // quota of the disk ring, bytes

  BufferFile bufferReader;            // the thread that fetches frames (GetFrame)
  cv::VideoCapture capture;           // reads guarded by captureMutex while a thread runs
  std::thread captureThread;
  std::atomic<bool> stopFlag{false};
  RecordOwner* owner = nullptr;

  // --- Guarded by ringMutex. ---
  std::vector<Frame> memoryRing;      // newest last
  std::mutex ringMutex;

  // --- Written by the capture thread, read anywhere. ---
  // When the previous frame of this opening was stored; the epoch before its first frame.
  std::chrono::steady_clock::time_point lastFrameTime{};  // capture thread only
  // Milliseconds between the last two stored frames of this opening; 0 until two arrived.
  std::atomic<double> lastIntervalMs{0};
  std::atomic<int> lastReadQuality{0};    // quality field of the last record read
  int memoryRingMax = 30;
  std::atomic<int> framesBuffered{0};     // stored since the opening, up to the index capacity
  // Frames stored since construction, over every opening; grows under ringMutex with the
  // rings, so a count names the same frame however many come later.
  std::atomic<std::int64_t> framesStored{0};
  bool fileMode = false;

  // How FreeBytes asks the system; tests put in their own figure.
  std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> freeSpaceQuery;
  // Sees every SetCaptureProperty as asked, before translation; tests watch the camera's
  // controls here, since a test source takes none. GUI thread.
  std::function<void(int property, double value)> propertyWatch;

 private:
  struct EncodedRecord;
  void CaptureLoop(double framesPerSecond, bool loopAtEnd);
  // The oldest frame of a full memory ring when nothing else holds it, taken out of the ring:
  // no delay reaches it (GetFrame serves fewer than memoryRingMax - 2 frames back from memory),
  // so the next read fills its pixels instead of new ones. Empty otherwise.
  Frame SpareFrame();
  bool CompressJpg(const Frame& frame, EncodedRecord& out);
  bool EncodeRecord(const Frame& frame, EncodedRecord& out);
  void AppendRecord(const EncodedRecord& record);  // ringMutex held
  void NoteRingFault(RingFault fault, int error);
  // A writer that could not be created is tried again, at most once a second; ringMutex held.
  bool RetryBufferFile();
  // The record of the frame that was the newest when framesStored was `counted`.
  Frame ReadRecord(std::int64_t counted, Frame spare = Frame());
  void ApplyCameraSettings();
  void SetProperty(int property, double value);  // captureMutex held or no thread running
  // A value that is not a number, or lies outside [min, max], counts as missing: the fallback
  // is written and read back. Read like std::stoi unless another parse is given.
  int ReadIntSetting(std::string_view key, std::string_view fallback, int min = INT_MIN, int max = INT_MAX,
                     std::optional<int> (*parse)(std::string_view) = nullptr);
  // Logs a per-frame failure once per opening.
  void LogOnce(unsigned which, const std::string& message);
  bool WaitUntil(std::chrono::steady_clock::time_point when);  // false when asked to stop

  std::chrono::steady_clock::time_point lastRingRetry{};  // guarded by ringMutex
  std::mutex captureMutex;
  std::mutex stopMutex;
  std::condition_variable stopSignal;
  int backendInUse = 0;
  std::atomic<unsigned> loggedFailures{0};
};
