#pragma once
// The delay rings of the live view. Every camera frame is stored twice: in a memory ring of the
// newest frames and in the disk ring Temp.osv (JPEG records, raw pixels at quality 100 or more).
// The disk ring's records are encoded and written by a thread of their own ("orvik-ring"), so
// storing a frame never waits for the disk; a frame whose record is on its way is served from
// the frames queued for it. GetFrame hands out the frame that lies the current delay back.
//
// Delay d means the frame d frames behind the newest stored one, on both rings: delay 0 is the
// newest. A delay beyond what is stored gives an empty frame.
//
// Threads: the owner (the GUI thread) opens the disk ring and starts and stops the ring thread
// while nothing stores and nothing fetches; one thread stores (the camera's capture thread); one
// thread fetches at a time (the live view's fetch thread). The delay, the counts and the fault
// are read and written anywhere.

#include <atomic>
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
#include <thread>
#include <vector>

#include "video/BufferFile.h"
#include "video/CameraSettings.h"
#include "video/Frame.h"
#include "video/FrameIndex.h"

class DelayRings {
 public:
  // The smallest disk-ring quota, in bytes: a smaller ring holds too few seconds to be a delay.
  // The settings window offers nothing below it.
  static constexpr std::int64_t kMinSpaceUsage = 100000000;
  // Frames that may wait for the ring thread, at most (0.8 s at 30 frames a second). Fewer than
  // the memory ring holds: until one is left out, the frames queued are the newest, whose pixels
  // the memory ring holds anyway.
  static constexpr int kRingQueueMax = 24;
  // Frames the memory ring holds; delays below memoryRingMax - 2 are served from it.
  static constexpr int memoryRingMax = 30;

  DelayRings();
  // Stops the ring thread once it has written every record queued.
  ~DelayRings();
  DelayRings(const DelayRings&) = delete;
  DelayRings& operator=(const DelayRings&) = delete;

  // --- The owner, while nothing stores or fetches. ---
  // Temp.osv; the next OpenDiskRing creates or empties it there.
  void SetRingFile(const std::filesystem::path& file);
  const std::filesystem::path& RingFile() const { return ringFile; }
  // Empties the disk ring: creates or empties the file, starts a new index (100 slots, growing
  // while MayGrow allows) and takes the settings. False when the file cannot be created; the
  // ring fault says why and the memory ring works meanwhile.
  bool OpenDiskRing(const RingSettings& settings);
  // The quality the next records are encoded with, before the disk ring is opened.
  void SetCompressionQuality(int quality);
  // The size of this opening's frames, which raw records are read at and JPEG records must
  // have; opens the reader on the ring file.
  void StartReading(cv::Size size);
  // The ring thread. Stopping writes every record queued, then joins. Without the thread the
  // store step writes each record itself before it returns.
  void StartRingThread();
  void StopRingThread();

  // --- The storing thread. ---
  // The oldest frame of a full memory ring when nothing else holds it, taken out of the ring:
  // no delay reaches it (GetFrame serves fewer than memoryRingMax - 2 frames back from memory),
  // so the next capture read fills its pixels instead of new ones. Empty otherwise.
  Frame SpareFrame();
  // The frame joins the memory ring and counts as stored at once; returns the count of frames
  // stored, this one included. Its disk record, with the capture interval (milliseconds) in its
  // trailer, is queued for the ring thread when one runs, else encoded and written here. A queue
  // that is full (kRingQueueMax frames waiting) takes the frame as a hole of the disk ring
  // instead (counted in FramesLeftOut): the camera never waits for the disk, and the frame stays
  // in the memory ring.
  std::int64_t StoreFrame(const Frame& frame, double intervalMs = 0);
  // Appends one record to the disk ring only, while no ring thread runs.
  void WriteFrameToBuffer(const Frame& frame, double intervalMs = 0);

  // --- One fetching thread at a time. ---
  // The frame `delay` frames behind the newest; empty when none is stored. A frame read back
  // from the disk ring goes into spare's pixels when they have its size and nobody else holds
  // them, so frames shown late cost no new memory each.
  Frame GetFrame(Frame spare = Frame());
  // The same, with the delay counted back from the frame that was the newest when FramesStored
  // was `counted`: what the delay means to a reader that has taken in `counted` frames, however
  // many were stored since. Empty when that frame is not stored.
  Frame GetFrameCountedFrom(std::int64_t counted, Frame spare = Frame());
  // Decodes the disk ring's record `delay` frames behind its newest; empty when none is stored
  // there or it cannot be read.
  Frame ReadFrameFromBuffer();

  // --- Any thread. ---
  void SetDelay(float frames);  // a negative value is stored as 0
  float Delay() const { return delay.load(); }
  // Frames stored since construction, over every opening: a count names the same frame however
  // many come later.
  std::int64_t FramesStored() const { return framesStored.load(); }
  // Frames of this opening the disk ring's index has a slot for (records and holes), up to its
  // capacity: a frame counts once its slot is in the index, never while it waits for its record.
  int FramesBuffered() const { return framesBuffered.load(); }
  // Frames the disk ring took as holes because its queue was full (since construction).
  std::int64_t FramesLeftOut() const { return framesLeftOut.load(); }
  // What keeps the disk ring from storing frames, for the window to tell the coach; None while
  // it stores them. A ring that could not be written is tried again with every frame, one that
  // could not be created once a second and at every opening; the memory ring works meanwhile.
  enum class RingFault { None, NotCreated, NotWritten };
  RingFault Fault() const { return ringFault.load(); }
  int FaultError() const { return ringFaultError.load(); }  // the system's error number of the last failure
  int LastReadQuality() const { return lastReadQuality.load(); }  // quality field of the last record read
  // The owner's thread, or while nothing stores or fetches.
  cv::Size FrameSize() const { return frameSize; }
  const RingSettings& Settings() const { return settings; }
  // The newest frame of the memory ring (empty when there is none) and, when asked, the count of
  // frames stored with it; for tests.
  Frame NewestFrame(std::int64_t* stored = nullptr);
  // A copy of the index as it stands, for tests and benchmarks.
  FrameIndex Index();

  // Bytes free on the volume of the ring file, as the index asks before it grows.
  std::optional<std::uint64_t> FreeBytes() const;
  // The index's growth rule: below the quota, and more than 1 GiB free on the ring's volume.
  bool MayGrow(std::uint64_t bytesInUse) const;

  // How FreeBytes asks the system; tests put in their own figure. Set while nothing stores.
  std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> freeSpaceQuery;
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
  void RingLoop();
  // Creates or empties the ring file for writing; ringMutex held.
  bool OpenBufferFile();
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
  // Logs a per-frame failure once per opening.
  void LogOnce(unsigned which, const std::string& message);

  // --- Set by the owner while nothing stores or fetches; read by the threads. ---
  std::filesystem::path ringFile;    // Temp.osv
  RingSettings settings;             // quality of the records, quota of the disk ring
  cv::Size frameSize{0, 0};          // pixels of this opening's frames

  // --- Guarded by ringMutex. ---
  std::mutex ringMutex;
  std::vector<Frame> memoryRing;     // newest last
  FrameIndex frameIndex;
  std::unique_ptr<BufferFile> bufferWriter;  // written without the lock by one writing thread
  // The frames whose disk records are still to be written, oldest first, and how many frames
  // they stand for (holes included).
  std::deque<QueuedRecord> ringQueue;
  std::int64_t framesQueued = 0;
  bool ringThreadRuns = false;       // StoreFrame queues instead of writing
  bool ringThreadStop = false;
  std::condition_variable ringWork;
  std::chrono::steady_clock::time_point lastRingRetry{};

  // The fetching thread's own.
  BufferFile bufferReader;
  std::thread ringThread;            // started and joined by the owner

  // --- Any thread. ---
  std::atomic<float> delay{0};       // frames
  // Grow under ringMutex with the memory ring and the index.
  std::atomic<std::int64_t> framesStored{0};
  std::atomic<int> framesBuffered{0};
  std::atomic<std::int64_t> framesLeftOut{0};
  std::atomic<RingFault> ringFault{RingFault::None};
  std::atomic<int> ringFaultError{0};
  std::atomic<int> lastReadQuality{0};
  std::atomic<unsigned> loggedFailures{0};
};
