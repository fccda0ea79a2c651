#include "video/DelayRings.h"

#include <turbojpeg.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/ThreadName.h"
#include "video/PixelHolders.h"

namespace {

constexpr int kTrailerBytes = 12;  // 8-byte interval, 4-byte quality
constexpr int kRawQuality = 100;
constexpr std::uint64_t kGrowthFreeBytes = 1073741824;  // 1 GiB

enum Failure : unsigned {
  kNotOpenForWriting = 1,
  kWriteFailed = 2,
  kBadInput = 4,
  kCompressFailed = 8,
  kReadFailed = 16,
  kDecodeFailed = 32,
  kRingBehind = 64,
};

// TurboJPEG handles live as long as the thread that uses them: creating one per frame costs
// more than it should, and reusing one changes no output.
struct TjHandle {
  tjhandle handle;
  explicit TjHandle(tjhandle h) : handle(h) {}
  ~TjHandle() {
    if (handle) tjDestroy(handle);
  }
};

tjhandle Compressor() {
  thread_local TjHandle h(tjInitCompress());
  return h.handle;
}

tjhandle Decompressor() {
  thread_local TjHandle h(tjInitDecompress());
  return h.handle;
}

}  // namespace

struct DelayRings::EncodedRecord {
  const unsigned char* image = nullptr;
  std::size_t imageBytes = 0;
  unsigned char trailer[kTrailerBytes];
};

DelayRings::DelayRings() : freeSpaceQuery(paths::FreeDiskSpace) {}

DelayRings::~DelayRings() { StopRingThread(); }

// --- The owner ------------------------------------------------------------------------------

void DelayRings::SetRingFile(const std::filesystem::path& file) { ringFile = file; }

void DelayRings::SetCompressionQuality(int quality) { settings.compressionQuality = quality; }

bool DelayRings::OpenDiskRing(const RingSettings& values) {
  std::lock_guard lock(ringMutex);
  settings = values;
  const bool opened = OpenBufferFile();
  framesBuffered = 0;
  frameIndex = FrameIndex([this](std::uint64_t bytesInUse) { return MayGrow(bytesInUse); });
  return opened;
}

void DelayRings::StartReading(cv::Size size) {
  frameSize = size;
  bufferReader.OpenForReading(ringFile);
}

void DelayRings::StartRingThread() {
  if (ringThread.joinable()) return;
  {
    std::lock_guard lock(ringMutex);
    ringThreadRuns = true;
    ringThreadStop = false;
  }
  ringThread = std::thread(&DelayRings::RingLoop, this);
}

void DelayRings::StopRingThread() {
  if (!ringThread.joinable()) return;
  {
    std::lock_guard lock(ringMutex);
    ringThreadStop = true;
  }
  ringWork.notify_all();
  ringThread.join();
  std::lock_guard lock(ringMutex);
  ringThreadRuns = false;
}

void DelayRings::RingLoop() {
  threads::NameThisThread("ring");
  std::unique_lock lock(ringMutex);
  for (;;) {
    ringWork.wait(lock, [this] { return ringThreadStop || !ringQueue.empty(); });
    // A stop still writes what was queued before it: those frames count as stored.
    if (ringQueue.empty()) return;
    WriteQueuedRecord(lock);
  }
}

std::optional<std::uint64_t> DelayRings::FreeBytes() const {
  if (!freeSpaceQuery) return std::nullopt;
  auto folder = ringFile.parent_path();
  return freeSpaceQuery(folder.empty() ? std::filesystem::path(".") : folder);
}

bool DelayRings::MayGrow(std::uint64_t bytesInUse) const {
  if (bytesInUse >= static_cast<std::uint64_t>(settings.allowedSpaceUsage)) return false;
  const auto freeBytes = FreeBytes();
  return freeBytes && *freeBytes > kGrowthFreeBytes;
}

// --- Storing --------------------------------------------------------------------------------

Frame DelayRings::SpareFrame() {
  std::lock_guard lock(ringMutex);
  if (memoryRing.empty() || static_cast<int>(memoryRing.size()) < memoryRingMax) return Frame();
  const Frame& oldest = memoryRing.front();
  // The ring alone; only GetFrame, under this lock, could add a holder.
  if (!pixels::HeldOnlyBy(oldest, 1)) return Frame();
  Frame spare = oldest;
  memoryRing.erase(memoryRing.begin());
  return spare;
}

std::int64_t DelayRings::StoreFrame(const Frame& frame, double intervalMs) {
  std::unique_lock lock(ringMutex);
  memoryRing.push_back(frame);
  if (static_cast<int>(memoryRing.size()) > memoryRingMax) memoryRing.erase(memoryRing.begin());
  const std::int64_t stored = ++framesStored;
  ++framesQueued;
  if (static_cast<int>(ringQueue.size()) < kRingQueueMax) {
    ringQueue.push_back({frame, intervalMs, 0});
  } else {
    ++ringQueue.back().holesAfter;
    ++framesLeftOut;
    LogOnce(kRingBehind, "Record: the delay buffer falls behind the camera; frames are left out of it.");
  }
  if (ringThreadRuns) {
    lock.unlock();
    ringWork.notify_one();
    return stored;
  }
  WriteQueuedRecord(lock);
  return stored;
}

void DelayRings::WriteFrameToBuffer(const Frame& frame, double intervalMs) {
  EncodedRecord record;
  const bool encoded = EncodeRecord(frame, intervalMs, record);
  std::unique_lock lock(ringMutex);
  AppendRecord(encoded ? &record : nullptr, lock);
}

// --- Fetching -------------------------------------------------------------------------------

void DelayRings::SetDelay(float frames) { delay = frames > 0 ? frames : 0.0f; }

Frame DelayRings::GetFrame(Frame spare) { return GetFrameCountedFrom(framesStored, std::move(spare)); }

Frame DelayRings::GetFrameCountedFrom(std::int64_t counted, Frame spare) {
  const float wanted = delay;
  const std::int64_t position = counted - static_cast<std::int64_t>(wanted);
  {
    std::lock_guard lock(ringMutex);
    const std::int64_t d = framesStored - position;
    const auto size = static_cast<std::int64_t>(memoryRing.size());
    if (d < 0) return Frame();
    if (d < memoryRingMax - 2 && d < size) return memoryRing[size - 1 - d];
    // Its record is still on its way to the disk.
    if (position > NewestIndexed()) return QueuedFrame(position);
  }
  return ReadRecord(position, std::move(spare));
}

Frame DelayRings::QueuedFrame(std::int64_t counted) const {
  std::int64_t k = counted - NewestIndexed() - 1;  // 0 for the oldest queued frame
  for (const QueuedRecord& queued : ringQueue) {
    if (k == 0) return queued.frame;
    if (k <= queued.holesAfter) return Frame();
    k -= 1 + queued.holesAfter;
  }
  return Frame();
}

Frame DelayRings::ReadFrameFromBuffer() {
  std::int64_t counted;
  {
    std::lock_guard lock(ringMutex);
    counted = NewestIndexed() - static_cast<std::int64_t>(delay.load());
  }
  return ReadRecord(counted);
}

Frame DelayRings::NewestFrame(std::int64_t* stored) {
  std::lock_guard lock(ringMutex);
  if (stored) *stored = framesStored;
  return memoryRing.empty() ? Frame() : memoryRing.back();
}

FrameIndex DelayRings::Index() {
  std::lock_guard lock(ringMutex);
  return frameIndex;
}

// --- The disk ring --------------------------------------------------------------------------

void DelayRings::LogOnce(unsigned which, const std::string& message) {
  if (!(loggedFailures.fetch_or(which) & which)) logs::Error("video", message);
}

void DelayRings::NoteRingFault(RingFault fault, int error) {
  if (fault != RingFault::None) ringFaultError = error != 0 ? error : EIO;
  ringFault = fault;
}

bool DelayRings::OpenBufferFile() {
  loggedFailures = 0;
  auto writer = std::make_unique<BufferFile>();
  bool opened = writer->OpenForWriting(ringFile);
  NoteRingFault(opened ? RingFault::None : RingFault::NotCreated, errno);
  if (!opened) {
    std::ostringstream text;
    text << "Error: Could not create the delay buffer file " << ringFile << ".";
    logs::Error("video", text.str());
  }
  bufferWriter = std::move(writer);
  lastRingRetry = std::chrono::steady_clock::now();
  return opened;
}

bool DelayRings::RetryBufferFile() {
  const auto now = std::chrono::steady_clock::now();
  if (now - lastRingRetry < std::chrono::seconds(1)) return false;
  lastRingRetry = now;
  if (!bufferWriter) bufferWriter = std::make_unique<BufferFile>();
  const bool opened = bufferWriter->OpenForWriting(ringFile);
  NoteRingFault(opened ? RingFault::None : RingFault::NotCreated, errno);
  return opened;
}

bool DelayRings::CompressJpg(const Frame& frame, EncodedRecord& out) {
  // Sized for the worst case but never cleared: only the bytes a JPEG takes are ever touched,
  // so the rest costs no memory (a vector would write zeros over all of it).
  thread_local std::unique_ptr<unsigned char[]> jpeg;
  thread_local std::size_t jpegCapacity = 0;
  tjhandle handle = Compressor();
  if (!handle) {
    LogOnce(kCompressFailed, "Record::CompressJpg: unable to initialize compressor.");
    return false;
  }
  const int format = frame.channels() == 3 ? TJPF_BGR : TJPF_GRAY;
  const int sampling = frame.channels() == 3 ? TJSAMP_444 : TJSAMP_GRAY;
  const std::size_t needed = tjBufSize(frame.cols, frame.rows, sampling);
  if (jpegCapacity != needed) {
    jpeg.reset();
    jpeg.reset(new unsigned char[needed]);
    jpegCapacity = needed;
  }
  unsigned char* target = jpeg.get();
  unsigned long size = jpegCapacity;
  if (tjCompress2(handle, frame.data, frame.cols, static_cast<int>(frame.step), frame.rows, format, &target,
                  &size, sampling, settings.compressionQuality, TJFLAG_FASTDCT | TJFLAG_NOREALLOC) != 0) {
    LogOnce(kCompressFailed, std::string("Record::CompressJpg: unable to compress Image: ") + tjGetErrorStr2(handle));
    return false;
  }
  out.image = jpeg.get();
  out.imageBytes = size;
  return true;
}

bool DelayRings::EncodeRecord(const Frame& frame, double intervalMs, EncodedRecord& out) {
  if (frame.empty() || (frame.type() != CV_8UC3 && frame.type() != CV_8UC1)) {
    LogOnce(kBadInput, "Error: Invalid input matrix for compression.");
    return false;
  }
  int quality = settings.compressionQuality;
  if (quality >= kRawQuality) {
    if (!frame.isContinuous()) {
      thread_local Frame packed;
      frame.copyTo(packed);
      out.image = packed.data;
    } else {
      out.image = frame.data;
    }
    out.imageBytes = frame.total() * frame.elemSize();
    quality = kRawQuality;
  } else if (!CompressJpg(frame, out)) {
    return false;
  }
  // Little-endian on every machine this runs on; the layout is the file's, not the host's.
  static_assert(sizeof(double) == 8);
  std::int32_t q = quality;
  std::memcpy(out.trailer, &intervalMs, 8);
  std::memcpy(out.trailer + 8, &q, 4);
  return true;
}

void DelayRings::AppendRecord(const EncodedRecord* record, std::unique_lock<std::mutex>& lock) {
  // A frame that cannot be encoded or written still takes its slot, so both rings count
  // delays alike and a delay that reaches it reads empty, never an older frame.
  if (!record) {
    frameIndex.AddHole();
    return;
  }
  // A ring never created holds no records yet: the ones after a retry are the newest frames.
  if ((!bufferWriter || !bufferWriter->IsOpen()) && !RetryBufferFile()) {
    LogOnce(kNotOpenForWriting, "Error: File is not open for writing.");
    return;
  }
  const auto bytes = static_cast<std::int64_t>(record->imageBytes) + kTrailerBytes;
  // The records these bytes will cover read empty from here on, so nobody takes them for whole
  // while they are written over. Only this thread adds to the index meanwhile.
  const std::uint64_t offset = frameIndex.MakeRoom(bytes);
  lock.unlock();
  const bool written = bufferWriter->WriteAt(offset, record->image, record->imageBytes, record->trailer, kTrailerBytes);
  const int error = errno;
  lock.lock();
  if (!written) {
    NoteRingFault(RingFault::NotWritten, error);
    LogOnce(kWriteFailed, "Error: Could not write data to file.");
    frameIndex.AddHole(bytes);
    return;
  }
  frameIndex.Add(bytes);
  if (ringFault.load(std::memory_order_relaxed) != RingFault::None) NoteRingFault(RingFault::None, 0);
}

void DelayRings::WriteQueuedRecord(std::unique_lock<std::mutex>& lock) {
  const QueuedRecord next = ringQueue.front();
  lock.unlock();
  if (ringRecordWatch) ringRecordWatch();
  EncodedRecord record;
  const bool encoded = EncodeRecord(next.frame, next.intervalMs, record);
  lock.lock();
  AppendRecord(encoded ? &record : nullptr, lock);
  // The holes the queue took while this one was written, too.
  const std::int64_t holes = ringQueue.front().holesAfter;
  for (std::int64_t i = 0; i < holes; ++i) frameIndex.AddHole();
  for (std::int64_t i = 0; i <= holes && framesBuffered < frameIndex.capacity; ++i) ++framesBuffered;
  framesQueued -= 1 + holes;
  ringQueue.pop_front();
}

Frame DelayRings::ReadRecord(std::int64_t counted, Frame spare) {
  const auto started = std::chrono::steady_clock::now();
  if (!bufferReader.IsOpen()) bufferReader.OpenForReading(ringFile);

  std::int64_t slot = 0, size = 0, offset = 0;
  std::uint64_t serial = 0;
  {
    std::lock_guard lock(ringMutex);
    const std::int64_t d = NewestIndexed() - counted;
    if (d < 0) return Frame();
    size = frameIndex.SizeAt(d);
    if (size == 0) return Frame();  // nothing stored that far back
    slot = frameIndex.SlotFor(d);
    offset = frameIndex.offsets[slot];
    serial = frameIndex.serials[slot];
  }
  if (size <= kTrailerBytes) {
    LogOnce(kReadFailed, "Exception: Error: Frame size is invalid.");
    return Frame();
  }
  const auto imageBytes = static_cast<std::size_t>(size - kTrailerBytes);
  const cv::Size expected = frameSize;

  thread_local std::vector<unsigned char> buffer;
  unsigned char trailer[kTrailerBytes];
  // create() below keeps the spare's pixels when they fit; shared ones must not be written.
  Frame frame = pixels::HeldOnlyBy(spare, 1) ? std::move(spare) : Frame();
  spare.release();
  bool raw = imageBytes == static_cast<std::size_t>(expected.area()) * 3;
  bool ok;
  if (raw) {
    // Read straight into the frame; the quality field below says whether it really was raw.
    frame.create(expected, CV_8UC3);
    ok = bufferReader.ReadAt(offset, frame.data, imageBytes);
  } else {
    buffer.resize(imageBytes);
    ok = bufferReader.ReadAt(offset, buffer.data(), imageBytes);
  }
  ok = ok && bufferReader.ReadAt(offset + imageBytes, trailer, kTrailerBytes);
  if (!ok) {
    LogOnce(kReadFailed, "Exception: Error: Failed to read frame data.");
    return Frame();
  }
  std::int32_t quality;
  std::memcpy(&quality, trailer + 8, 4);
  lastReadQuality = quality;

  if (quality >= kRawQuality) {
    if (!raw) {
      LogOnce(kDecodeFailed, "Error: A raw record does not match the frame size.");
      return Frame();
    }
  } else if (quality < 0) {
    return Frame();
  } else {
    if (raw) {
      // A JPEG record that happens to be as long as a raw frame.
      buffer.assign(frame.data, frame.data + imageBytes);
      frame = Frame();
    }
    tjhandle handle = Decompressor();
    int width = 0, height = 0, sampling = 0, colourspace = 0;
    if (!handle ||
        tjDecompressHeader3(handle, buffer.data(), imageBytes, &width, &height, &sampling, &colourspace) != 0) {
      LogOnce(kDecodeFailed, "Error: Could not decode a record of the delay buffer.");
      return Frame();
    }
    if (width != expected.width || height != expected.height) return Frame();
    frame.create(height, width, CV_8UC3);
    if (tjDecompress2(handle, buffer.data(), imageBytes, frame.data, width, 0, height, TJPF_BGR,
                      TJFLAG_FASTUPSAMPLE | TJFLAG_FASTDCT) != 0) {
      LogOnce(kDecodeFailed, "Error: Could not decode a record of the delay buffer.");
      return Frame();
    }
  }

  {
    // The writer may have reused the slot or written over its bytes while they were read.
    std::lock_guard lock(ringMutex);
    if (slot >= frameIndex.capacity || frameIndex.serials[slot] != serial || frameIndex.sizes[slot] != size)
      return Frame();
  }
  if (logs::DebugEnabled()) {
    std::ostringstream text;
    text << "OPEN FILE time taken: "
         << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count() << " ms";
    logs::Debug("video", text.str());
  }
  return frame;
}
