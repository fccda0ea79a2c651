#pragma once
// The camera recorder and delay buffer of the live view. A capture thread stores every camera
// frame twice: in a memory ring of the newest frames and in the disk ring Temp.osv (JPEG
// records, raw pixels at quality 100 or more). The disk ring's records are encoded and written
// by a thread of their own ("orvik-ring"), so reading the camera never waits for them; a frame
// whose record is on its way is served from the frames queued for it. GetFrame hands out the
// frame that lies the current delay back. Without an owner the same class reads a video file
// frame by frame.
//
// Delay d means the frame d frames behind the newest stored one, on both rings: delay 0 is the
// newest. A delay beyond what is stored gives an empty frame.

#include <atomic>
#include <climits>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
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
  // index (-1: the no-input picture) and starts a new capture thread and ring thread. False
  // when the camera does not open or reports no size; no thread runs then.
  bool OpenCamera(int index);
  // Sets stopFlag and joins the capture thread, then the ring thread once it has written every
  // record queued; the capture stays open.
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
  // The capture thread's store step: the frame joins the memory ring and counts as stored at
  // once. Its disk record is queued for the ring thread when one runs, else encoded and written
  // here before the call returns. A queue that is full (kRingQueueMax frames waiting) takes the
  // frame as a hole of the disk ring instead (counted in framesLeftOut): the camera never waits
  // for the disk, and the frame stays in the memory ring.
  void StoreFrame(const Frame& frame);
  // The ring thread, which OpenCamera starts and StopCapture ends; tests start it on rings of
  // their own. Stopping writes every record queued, then joins. GUI thread (the owner).
  void StartRingThread();
  void StopRingThread();
  // Appends one record to the disk ring only, while no ring thread runs.
  void WriteFrameToBuffer(const Frame& frame);
  // Decodes the disk ring's record `delay` frames behind its newest; empty when none is stored
  // there or it cannot be read.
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

  // Frames that may wait for the ring thread, at most (0.8 s at 30 frames a second). Fewer than
  // the memory ring holds: until one is left out, the frames queued are the newest, whose pixels
  // the memory ring holds anyway.
  static constexpr int kRingQueueMax = 24;

  // --- Set on the GUI thread while no capture or ring thread runs; read by them. ---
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
  // Frames of this opening the disk ring's index has a slot for (records and holes), up to its
  // capacity: a frame counts once its slot is in the index, never while it waits for its record.
  std::atomic<int> framesBuffered{0};
  // Frames stored since construction, over every opening; grows under ringMutex with the
  // memory ring, so a count names the same frame however many come later.
  std::atomic<std::int64_t> framesStored{0};
  // Frames the disk ring took as holes because its queue was full (since construction).
  std::atomic<std::int64_t> framesLeftOut{0};
  bool fileMode = false;

  // How FreeBytes asks the system; tests put in their own figure.
  std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> freeSpaceQuery;
  // Sees every SetCaptureProperty as asked, before translation; tests watch the camera's
  // controls here, since a test source takes none. GUI thread.
  std::function<void(int property, double value)> propertyWatch;
  // Called on the ring thread before it encodes each queued frame, without a lock; tests hold
  // the thread here. Set while no ring thread runs.
  std::function<void()> ringRecordWatch;

 private:
  struct EncodedRecord;
  // A frame on its way to the disk ring, and the frames after it that the full queue left out.
  struct QueuedRecord {
    Frame frame;
    double intervalMs = 0;
    std::int64_t holesAfter = 0;
  };
  void CaptureLoop(double framesPerSecond, bool loopAtEnd);
  void RingLoop();
  // The oldest frame of a full memory ring when nothing else holds it, taken out of the ring:
  // no delay reaches it (GetFrame serves fewer than memoryRingMax - 2 frames back from memory),
  // so the next read fills its pixels instead of new ones. Empty otherwise.
  Frame SpareFrame();
  bool CompressJpg(const Frame& frame, EncodedRecord& out);
  bool EncodeRecord(const Frame& frame, double intervalMs, EncodedRecord& out);
  // Writes the record (a hole when null) into the next slot of the disk ring. lock holds
  // ringMutex on entry and return; it is let go for the write itself.
  void AppendRecord(const EncodedRecord* record, std::unique_lock<std::mutex>& lock);
  // Encodes and writes the oldest queued frame, then takes its holes; lock holds ringMutex on
  // entry and return and is let go meanwhile. The frame stays queued, and so fetchable, until
  // its slot is in the index. One thread at a time: the ring thread, or StoreFrame without one.
  void WriteQueuedRecord(std::unique_lock<std::mutex>& lock);
  // The frame count of the disk ring's newest slot; ringMutex held.
  std::int64_t NewestIndexed() const { return framesStored - framesQueued; }
  // A queued frame by its count, empty for one left out; ringMutex held.
  Frame QueuedFrame(std::int64_t counted) const;
  void NoteRingFault(RingFault fault, int error);
  // A writer that could not be created is tried again, at most once a second; ringMutex held.
  bool RetryBufferFile();
  // The record of the frame that was the newest when framesStored was `counted`.
  Frame ReadRecord(std::int64_t counted, Frame spare = Frame());
  void LoadCameraSettings();  // with an owner
  void ApplyCameraSettings();
  void SetProperty(int property, double value);  // captureMutex held or no thread running
  // Logs a per-frame failure once per opening.
  void LogOnce(unsigned which, const std::string& message);
  bool WaitUntil(std::chrono::steady_clock::time_point when);  // false when asked to stop

  // --- Guarded by ringMutex: the frames whose disk records are still to be written, oldest
  // first, and how many frames they stand for (holes included). ---
  std::deque<QueuedRecord> ringQueue;
  std::int64_t framesQueued = 0;
  bool ringThreadRuns = false;   // StoreFrame queues instead of writing
  bool ringThreadStop = false;
  std::condition_variable ringWork;
  std::thread ringThread;        // started and joined by the owner (GUI thread)

  std::chrono::steady_clock::time_point lastRingRetry{};  // guarded by ringMutex
  std::mutex captureMutex;
  std::mutex stopMutex;
  std::condition_variable stopSignal;
  int backendInUse = 0;
  std::atomic<unsigned> loggedFailures{0};
};
