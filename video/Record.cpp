#include "video/Record.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <limits>

#include "platform/Camera.h"
#include "platform/FrameSchedule.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "platform/Preferences.h"
#include "platform/ThreadName.h"
#include "video/CameraSettings.h"
#include "video/PixelHolders.h"
#include "video/RecordOwner.h"

static_assert(camera::kBackendAny == cv::CAP_ANY && camera::kBackendV4l2 == cv::CAP_V4L2 &&
              camera::kBackendGStreamer == cv::CAP_GSTREAMER && camera::kBackendFfmpeg == cv::CAP_FFMPEG);
static_assert(camera::prop::kFps == cv::CAP_PROP_FPS && camera::prop::kExposure == cv::CAP_PROP_EXPOSURE &&
              camera::prop::kAutoExposure == cv::CAP_PROP_AUTO_EXPOSURE &&
              camera::prop::kWhiteBalanceBlueU == cv::CAP_PROP_WHITE_BALANCE_BLUE_U &&
              camera::prop::kWbTemperature == cv::CAP_PROP_WB_TEMPERATURE &&
              camera::prop::kAutoWb == cv::CAP_PROP_AUTO_WB && camera::prop::kFocus == cv::CAP_PROP_FOCUS &&
              camera::prop::kAutofocus == cv::CAP_PROP_AUTOFOCUS);

#if defined(__SANITIZE_THREAD__)
// The race checker's own annotations.
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
#endif

namespace {

// A camera read copies the sample out of a buffer that the capture library's streaming thread
// filled; that hand-over is synchronised inside the library, where the race checker cannot
// see it, and checking each word of every frame stalls the capture. Under the checker the
// read's own reads go unchecked; its writes into our frame stay checked.
bool ReadCamera(cv::VideoCapture& capture, Frame& frame) {
#if defined(__SANITIZE_THREAD__)
  AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
  const bool got = capture.read(frame);
  AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
  return got;
#else
  return capture.read(frame);
#endif
}

constexpr int kTrailerBytes = 12;  // 8-byte interval, 4-byte quality
constexpr int kRawQuality = 100;
constexpr auto kEmptyReadWait = std::chrono::milliseconds(5);
constexpr auto kEmptyReadWaitMax = std::chrono::milliseconds(20);

enum Failure : unsigned {
  kNotOpenForWriting = 1,
  kWriteFailed = 2,
  kBadInput = 4,
  kCompressFailed = 8,
  kReadFailed = 16,
  kDecodeFailed = 32,
  kRingBehind = 64,
};

bool DebugOutput() {
  static const bool on = std::getenv("ORVIKLEAP_DEBUG") != nullptr;
  return on;
}

int Fourcc(std::string_view code) { return cv::VideoWriter::fourcc(code[0], code[1], code[2], code[3]); }

std::string FourccText(int code) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((code >> (8 * i)) & 0xff);
  return s;
}

int BackendId(const cv::VideoCapture& capture) {
  try {
    auto name = capture.getBackendName();
    if (name == "V4L2") return camera::kBackendV4l2;
    if (name == "GSTREAMER") return camera::kBackendGStreamer;
    if (name == "FFMPEG") return camera::kBackendFfmpeg;
  } catch (const cv::Exception&) {
  }
  return camera::kBackendAny;
}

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

struct Record::EncodedRecord {
  const unsigned char* image = nullptr;
  std::size_t imageBytes = 0;
  unsigned char trailer[kTrailerBytes];
};

// --- Construction -------------------------------------------------------------------------

Record::Record() : freeSpaceQuery(paths::FreeDiskSpace) {
  cameraFormat = Fourcc("MJPG");
  videoCodec = Fourcc("H264");
}

Record::Record(RecordOwner* owner) : Record() {
  RefreshDate();
  this->owner = owner;
  LoadSettings();
}

Record::~Record() {
  StopCapture();
  if (capture.isOpened()) {
    if (camera::SendsResets(backendInUse)) {
      for (int p : {cv::CAP_PROP_BRIGHTNESS, cv::CAP_PROP_CONTRAST, cv::CAP_PROP_SATURATION, cv::CAP_PROP_HUE,
                    cv::CAP_PROP_GAIN, cv::CAP_PROP_EXPOSURE, cv::CAP_PROP_WHITE_BALANCE_BLUE_U})
        capture.set(p, -1);
    }
    capture.release();
  }
}

// --- Settings -----------------------------------------------------------------------------

std::string Record::ReadSetting(std::string_view section, std::string_view key) const {
  if (!owner) return {};
  return owner->Preferences().Read(section, key);
}

void Record::WriteSetting(std::string_view section, std::string_view key, std::string_view value) const {
  if (owner) owner->Preferences().Write(section, key, value);
}

void Record::LoadSettings() {
  if (!owner) return;
  LoadCameraSettings();
  compressionQuality = RingSettings::LoadQuality(owner->Preferences());
}

void Record::LoadCameraSettings() {
  const CameraSettings s = CameraSettings::Load(owner->Preferences());
  frameSize = s.frameSize;
  fps = s.fps;
  autoWhiteBalance = s.autoWhiteBalance;
  autoExposure = s.autoExposure;
  exposure = s.exposure;
  gain = s.gain;
  brightness = s.brightness;
  focus = s.focus;
  autofocus = s.autofocus;
  cameraApi = s.cameraApi;
  videoCodec = s.videoCodec;
  cameraFormat = s.cameraFormat;
  whiteBalance = s.whiteBalance;
}

void Record::RefreshDate() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  char buffer[16] = {};
  if (!localtime_r(&now, &local) || std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &local) == 0)
    std::cerr << "Error formatting date." << std::endl;
  date = buffer;
  dateNarrow = buffer;
}

void Record::SetVideoFolder(const std::filesystem::path& folder) {
  videoFolder = folder;
  sourcePath = folder.string();
}

void Record::SetDelay(float frames) { delay = frames > 0 ? frames : 0.0f; }

float Record::GetFps() {
  if (fps <= 0) fps = 30;
  return fps;
}

std::optional<std::uint64_t> Record::FreeBytes() const {
  if (!freeSpaceQuery) return std::nullopt;
  auto folder = bufferPath.parent_path();
  return freeSpaceQuery(folder.empty() ? std::filesystem::path(".") : folder);
}

// --- Camera -------------------------------------------------------------------------------

std::chrono::milliseconds NextEmptyReadWait(std::optional<std::chrono::milliseconds> previous) {
  return previous ? std::min<std::chrono::milliseconds>(*previous * 2, kEmptyReadWaitMax) : kEmptyReadWait;
}

void Record::StopCapture() {
  {
    std::lock_guard lock(stopMutex);
    stopFlag = true;
  }
  stopSignal.notify_all();
  if (captureThread.joinable()) captureThread.join();
  // Only now: the capture thread queues records until it ends.
  StopRingThread();
}

bool Record::WaitUntil(std::chrono::steady_clock::time_point when) {
  std::unique_lock lock(stopMutex);
  return !stopSignal.wait_until(lock, when, [this] { return stopFlag.load(); });
}

void Record::SetProperty(int property, double value) {
  auto control = camera::TranslateControl(backendInUse, property, value);
  capture.set(control.property, control.value);
}

void Record::SetCaptureProperty(int property, double value) {
  if (propertyWatch) propertyWatch(property, value);
  std::lock_guard lock(captureMutex);
  if (capture.isOpened()) SetProperty(property, value);
}

double Record::GetCaptureProperty(int property) {
  std::lock_guard lock(captureMutex);
  return capture.isOpened() ? capture.get(property) : 0.0;
}

void Record::ApplyCameraSettings() {
  SetProperty(cv::CAP_PROP_FPS, fps);
  SetProperty(cv::CAP_PROP_FRAME_WIDTH, frameSize.width);
  SetProperty(cv::CAP_PROP_FRAME_HEIGHT, frameSize.height);
  SetProperty(cv::CAP_PROP_FOURCC, Fourcc(camera::CaptureFourcc(backendInUse, FourccText(cameraFormat))));
  if (camera::SendsResets(backendInUse)) {
    for (int p : {cv::CAP_PROP_BRIGHTNESS, cv::CAP_PROP_CONTRAST, cv::CAP_PROP_SATURATION, cv::CAP_PROP_HUE,
                  cv::CAP_PROP_GAIN, cv::CAP_PROP_EXPOSURE, cv::CAP_PROP_WHITE_BALANCE_BLUE_U,
                  cv::CAP_PROP_AUTOFOCUS, cv::CAP_PROP_FOCUS})
      capture.set(p, -1);
  }
  SetProperty(cv::CAP_PROP_EXPOSURE, exposure);
  SetProperty(cv::CAP_PROP_GAIN, gain);
  SetProperty(cv::CAP_PROP_BRIGHTNESS, brightness);
  SetProperty(cv::CAP_PROP_AUTO_WB, autoWhiteBalance);
  SetProperty(cv::CAP_PROP_WHITE_BALANCE_BLUE_U, whiteBalance);
  SetProperty(cv::CAP_PROP_AUTO_EXPOSURE, autoExposure);
  SetProperty(cv::CAP_PROP_AUTOFOCUS, autofocus);
  if (autofocus == 0) SetProperty(cv::CAP_PROP_FOCUS, focus);
}

bool Record::OpenCamera(int index) {
  // The previous thread is joined before anything it uses changes.
  StopCapture();
  if (capture.isOpened()) capture.release();

  std::int64_t quota = 1000000000;
  if (owner) {
    LoadCameraSettings();
    const RingSettings rings = RingSettings::Load(owner->Preferences());
    compressionQuality = rings.compressionQuality;
    quota = rings.allowedSpaceUsage;
  }
  cameraIndex = index;

  {
    std::lock_guard lock(ringMutex);
    OpenBufferFile();
    framesBuffered = 0;
    allowedSpaceUsage = quota;
    frameIndex = FrameIndex(this);
  }

  bool loopAtEnd = false;
  bool isCamera = false;
  if (index == -1) {
    capture.open(paths::FindDataFile("Assets/NoInput.png").string(), cv::CAP_ANY);
  } else {
    auto cameras = camera::ListCameras();
    if (index >= 0 && static_cast<std::size_t>(index) < cameras.size()) {
      const auto& entry = cameras[index];
      if (entry.IsTestSource()) {
        capture.open(camera::ExpandTestSource(entry.testSource, frameSize.width, frameSize.height, int(fps)),
                     entry.IsPipeline() ? cv::CAP_GSTREAMER : cv::CAP_FFMPEG);
        loopAtEnd = !entry.IsPipeline();
      } else {
        capture.open(entry.deviceNumber, cameraApi);
        isCamera = true;
      }
    }
  }
  backendInUse = capture.isOpened() ? BackendId(capture) : camera::kBackendAny;
  // A test source or the picture is what it is: a size asked of a GStreamer pipeline that
  // delivers another one stops it.
  if (capture.isOpened() && isCamera) ApplyCameraSettings();

  if (!capture.isOpened()) {
    std::cerr << "Error: Could not open the camera." << std::endl;
    return false;
  }

  WriteSetting("Settings", "fps", numbers::FormatFixed(fps, 6));
  frameSize = cv::Size(static_cast<int>(capture.get(cv::CAP_PROP_FRAME_WIDTH)),
                       static_cast<int>(capture.get(cv::CAP_PROP_FRAME_HEIGHT)));
  if (owner) owner->SetVideoParameters(static_cast<int>(fps), frameSize.width, frameSize.height);
  if (frameSize.width < 1 || frameSize.height < 1) {
    std::cerr << "Error: Could not get camera resolution." << std::endl;
    return false;
  }
  RefreshDate();
  bufferReader.OpenForReading(bufferPath);

  stopFlag = false;
  // The statistics of this opening start with its first frame, not with an earlier camera's.
  lastFrameTime = {};
  lastIntervalMs = 0;
  StartRingThread();
  captureThread = std::thread(&Record::CaptureLoop, this, static_cast<double>(GetFps()), loopAtEnd);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return true;
}

void Record::CaptureLoop(double framesPerSecond, bool loopAtEnd) {
  using clock = std::chrono::steady_clock;
  threads::NameThisThread("capture");
  cv::setUseOptimized(true);
  // The nominal rate on average; after a stall it restarts from now instead of catching up.
  FrameSchedule schedule(FrameSchedule::PeriodOf(framesPerSecond), clock::now());
  std::optional<std::chrono::milliseconds> emptyWait;
  while (!stopFlag) {
    Frame frame = SpareFrame();
    bool got;
    {
      std::lock_guard lock(captureMutex);
      got = ReadCamera(capture, frame) && !frame.empty();
      // The test camera's file starts again, like a camera that never ends.
      if (!got && loopAtEnd) capture.set(cv::CAP_PROP_POS_FRAMES, 0);
    }
    if (!got) {
      emptyWait = NextEmptyReadWait(emptyWait);
      WaitUntil(clock::now() + *emptyWait);
      continue;
    }
    emptyWait.reset();

    StoreFrame(frame);
    if (owner) owner->OnFrameCaptured();

    auto now = clock::now();
    // An interval needs two frames: the first one only starts the measure.
    if (lastFrameTime != clock::time_point{})
      lastIntervalMs = std::chrono::duration<double, std::milli>(now - lastFrameTime).count();
    lastFrameTime = now;

    WaitUntil(schedule.Next(now));
  }
}

Frame Record::SpareFrame() {
  std::lock_guard lock(ringMutex);
  if (memoryRing.empty() || static_cast<int>(memoryRing.size()) < memoryRingMax) return Frame();
  const Frame& oldest = memoryRing.front();
  // The ring alone; only GetFrame, under this lock, could add a holder.
  if (!pixels::HeldOnlyBy(oldest, 1)) return Frame();
  Frame spare = oldest;
  memoryRing.erase(memoryRing.begin());
  return spare;
}

// --- Fetching -----------------------------------------------------------------------------

Frame Record::GetFrame(Frame spare) { return GetFrameCountedFrom(framesStored, std::move(spare)); }

Frame Record::GetFrameCountedFrom(std::int64_t counted, Frame spare) {
  if (fileMode) return ReadFrame();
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

Frame Record::QueuedFrame(std::int64_t counted) const {
  std::int64_t k = counted - NewestIndexed() - 1;  // 0 for the oldest queued frame
  for (const QueuedRecord& queued : ringQueue) {
    if (k == 0) return queued.frame;
    if (k <= queued.holesAfter) return Frame();
    k -= 1 + queued.holesAfter;
  }
  return Frame();
}

bool Record::OpenVideoFile(const std::string& path) {
  sourcePath = path;
  // FFmpeg only: other back ends would try files that FFmpeg refused as pipelines.
  capture.open(path, cv::CAP_FFMPEG);
  fileMode = true;
  fps = static_cast<float>(capture.get(cv::CAP_PROP_FPS));
  return capture.isOpened();
}

Frame Record::ReadFrame() {
  Frame frame;
  std::lock_guard lock(captureMutex);
  if (!capture.isOpened() || !capture.read(frame)) return Frame();
  return frame;
}

void Record::ReleaseCapture() {
  StopCapture();
  std::lock_guard lock(captureMutex);
  if (capture.isOpened()) capture.release();
}

// --- Disk ring ----------------------------------------------------------------------------

void Record::LogOnce(unsigned which, const std::string& message) {
  if (!(loggedFailures.fetch_or(which) & which)) std::cerr << message << std::endl;
}

void Record::NoteRingFault(RingFault fault, int error) {
  if (fault != RingFault::None) ringFaultError = error != 0 ? error : EIO;
  ringFault = fault;
}

bool Record::OpenBufferFile() {
  loggedFailures = 0;
  auto writer = std::make_unique<BufferFile>();
  bool opened = writer->OpenForWriting(bufferPath);
  NoteRingFault(opened ? RingFault::None : RingFault::NotCreated, errno);
  if (!opened) std::cerr << "Error: Could not create the delay buffer file " << bufferPath << "." << std::endl;
  bufferWriter = std::move(writer);
  lastRingRetry = std::chrono::steady_clock::now();
  return opened;
}

bool Record::RetryBufferFile() {
  const auto now = std::chrono::steady_clock::now();
  if (now - lastRingRetry < std::chrono::seconds(1)) return false;
  lastRingRetry = now;
  if (!bufferWriter) bufferWriter = std::make_unique<BufferFile>();
  const bool opened = bufferWriter->OpenForWriting(bufferPath);
  NoteRingFault(opened ? RingFault::None : RingFault::NotCreated, errno);
  return opened;
}

bool Record::CompressJpg(const Frame& frame, EncodedRecord& out) {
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
                  &size, sampling, compressionQuality, TJFLAG_FASTDCT | TJFLAG_NOREALLOC) != 0) {
    LogOnce(kCompressFailed, std::string("Record::CompressJpg: unable to compress Image: ") + tjGetErrorStr2(handle));
    return false;
  }
  out.image = jpeg.get();
  out.imageBytes = size;
  return true;
}

bool Record::EncodeRecord(const Frame& frame, double intervalMs, EncodedRecord& out) {
  if (frame.empty() || (frame.type() != CV_8UC3 && frame.type() != CV_8UC1)) {
    LogOnce(kBadInput, "Error: Invalid input matrix for compression.");
    return false;
  }
  int quality = compressionQuality;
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

void Record::AppendRecord(const EncodedRecord* record, std::unique_lock<std::mutex>& lock) {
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

void Record::WriteQueuedRecord(std::unique_lock<std::mutex>& lock) {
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

void Record::StoreFrame(const Frame& frame) {
  std::unique_lock lock(ringMutex);
  memoryRing.push_back(frame);
  if (static_cast<int>(memoryRing.size()) > memoryRingMax) memoryRing.erase(memoryRing.begin());
  ++framesStored;
  ++framesQueued;
  if (static_cast<int>(ringQueue.size()) < kRingQueueMax) {
    ringQueue.push_back({frame, lastIntervalMs, 0});
  } else {
    ++ringQueue.back().holesAfter;
    ++framesLeftOut;
    LogOnce(kRingBehind, "Record: the delay buffer falls behind the camera; frames are left out of it.");
  }
  if (ringThreadRuns) {
    lock.unlock();
    ringWork.notify_one();
    return;
  }
  WriteQueuedRecord(lock);
}

void Record::StartRingThread() {
  if (ringThread.joinable()) return;
  {
    std::lock_guard lock(ringMutex);
    ringThreadRuns = true;
    ringThreadStop = false;
  }
  ringThread = std::thread(&Record::RingLoop, this);
}

void Record::StopRingThread() {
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

void Record::RingLoop() {
  threads::NameThisThread("ring");
  std::unique_lock lock(ringMutex);
  for (;;) {
    ringWork.wait(lock, [this] { return ringThreadStop || !ringQueue.empty(); });
    // A stop still writes what was queued before it: those frames count as stored.
    if (ringQueue.empty()) return;
    WriteQueuedRecord(lock);
  }
}

void Record::WriteFrameToBuffer(const Frame& frame) {
  EncodedRecord record;
  const bool encoded = EncodeRecord(frame, lastIntervalMs, record);
  std::unique_lock lock(ringMutex);
  AppendRecord(encoded ? &record : nullptr, lock);
}

Frame Record::ReadFrameFromBuffer() {
  std::int64_t counted;
  {
    std::lock_guard lock(ringMutex);
    counted = NewestIndexed() - static_cast<std::int64_t>(delay.load());
  }
  return ReadRecord(counted);
}

Frame Record::ReadRecord(std::int64_t counted, Frame spare) {
  const auto started = std::chrono::steady_clock::now();
  if (!bufferReader.IsOpen()) bufferReader.OpenForReading(bufferPath);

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
  if (DebugOutput())
    std::cout << "OPEN FILE time taken: "
              << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count()
              << " ms" << std::endl;
  return frame;
}
