#include "video/CameraSource.h"

#include <algorithm>
#include <ctime>

#include "platform/Camera.h"
#include "platform/FrameSchedule.h"
#include "platform/Log.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "platform/Preferences.h"
#include "platform/ThreadName.h"
#include "video/DelayRings.h"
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

constexpr auto kEmptyReadWait = std::chrono::milliseconds(5);
constexpr auto kEmptyReadWaitMax = std::chrono::milliseconds(20);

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

}  // namespace

std::chrono::milliseconds NextEmptyReadWait(std::optional<std::chrono::milliseconds> previous) {
  return previous ? std::min<std::chrono::milliseconds>(*previous * 2, kEmptyReadWaitMax) : kEmptyReadWait;
}

CameraSource::CameraSource(const PreferenceStore& store, DelayRings& delayRings, RecordOwner& told)
    : preferences(store), rings(delayRings), owner(told) {
  RefreshDate();
  LoadSettings();
  rings.SetCompressionQuality(RingSettings::LoadQuality(preferences));
}

CameraSource::~CameraSource() {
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

void CameraSource::LoadSettings() {
  settings = CameraSettings::Load(preferences);
  // The one place the rate is decided; a stored rate is never below 1.
  if (settings.fps <= 0) settings.fps = 30;
}

void CameraSource::RefreshDate() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  char buffer[16] = {};
  if (!localtime_r(&now, &local) || std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &local) == 0)
    logs::Error("video", "Error formatting date.");
  date = buffer;
}

// --- Opening and closing --------------------------------------------------------------------

void CameraSource::StopCapture() {
  {
    std::lock_guard lock(stopMutex);
    stopFlag = true;
  }
  stopSignal.notify_all();
  if (captureThread.joinable()) captureThread.join();
  // Only now: the capture thread queues records until it ends.
  rings.StopRingThread();
}

void CameraSource::ReleaseCapture() {
  StopCapture();
  std::lock_guard lock(captureMutex);
  if (capture.isOpened()) capture.release();
}

bool CameraSource::OpenCamera(int index) {
  // The previous thread is joined before anything it uses changes.
  StopCapture();
  if (capture.isOpened()) capture.release();

  LoadSettings();
  const RingSettings ringSettings = RingSettings::Load(preferences);
  cameraIndex = index;
  rings.OpenDiskRing(ringSettings);

  bool loopAtEnd = false;
  bool isCamera = false;
  if (index == -1) {
    capture.open(paths::FindDataFile("Assets/NoInput.png").string(), cv::CAP_ANY);
  } else {
    auto cameras = camera::ListCameras();
    if (index >= 0 && static_cast<std::size_t>(index) < cameras.size()) {
      const auto& entry = cameras[index];
      if (entry.IsTestSource()) {
        capture.open(camera::ExpandTestSource(entry.testSource, settings.frameSize.width, settings.frameSize.height,
                                              int(settings.fps)),
                     entry.IsPipeline() ? cv::CAP_GSTREAMER : cv::CAP_FFMPEG);
        loopAtEnd = !entry.IsPipeline();
      } else {
        capture.open(entry.deviceNumber, settings.cameraApi);
        isCamera = true;
      }
    }
  }
  backendInUse = capture.isOpened() ? BackendId(capture) : camera::kBackendAny;
  // A test source or the picture is what it is: a size asked of a GStreamer pipeline that
  // delivers another one stops it.
  if (capture.isOpened() && isCamera) ApplyCameraSettings();

  if (!capture.isOpened()) {
    logs::Error("video", "Error: Could not open the camera.");
    return false;
  }

  preferences.Write("Settings", "fps", numbers::FormatFixed(settings.fps, 6));
  settings.frameSize = cv::Size(static_cast<int>(capture.get(cv::CAP_PROP_FRAME_WIDTH)),
                                static_cast<int>(capture.get(cv::CAP_PROP_FRAME_HEIGHT)));
  if (settings.frameSize.width < 1 || settings.frameSize.height < 1) {
    logs::Error("video", "Error: Could not get camera resolution.");
    return false;
  }
  RefreshDate();
  rings.StartReading(settings.frameSize);

  stopFlag = false;
  // The statistics of this opening start with its first frame, not with an earlier camera's.
  lastFrameTime = {};
  lastIntervalMs = 0;
  rings.StartRingThread();
  captureThread = std::thread(&CameraSource::CaptureLoop, this, static_cast<double>(Rate()), loopAtEnd);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return true;
}

// --- Camera properties ----------------------------------------------------------------------

void CameraSource::SetProperty(int property, double value) {
  auto control = camera::TranslateControl(backendInUse, property, value);
  capture.set(control.property, control.value);
}

void CameraSource::SetCaptureProperty(int property, double value) {
  if (propertyWatch) propertyWatch(property, value);
  std::lock_guard lock(captureMutex);
  if (capture.isOpened()) SetProperty(property, value);
}

double CameraSource::GetCaptureProperty(int property) {
  std::lock_guard lock(captureMutex);
  return capture.isOpened() ? capture.get(property) : 0.0;
}

void CameraSource::ApplyCameraSettings() {
  SetProperty(cv::CAP_PROP_FPS, settings.fps);
  SetProperty(cv::CAP_PROP_FRAME_WIDTH, settings.frameSize.width);
  SetProperty(cv::CAP_PROP_FRAME_HEIGHT, settings.frameSize.height);
  SetProperty(cv::CAP_PROP_FOURCC, Fourcc(camera::CaptureFourcc(backendInUse, FourccText(settings.cameraFormat))));
  if (camera::SendsResets(backendInUse)) {
    for (int p : {cv::CAP_PROP_BRIGHTNESS, cv::CAP_PROP_CONTRAST, cv::CAP_PROP_SATURATION, cv::CAP_PROP_HUE,
                  cv::CAP_PROP_GAIN, cv::CAP_PROP_EXPOSURE, cv::CAP_PROP_WHITE_BALANCE_BLUE_U,
                  cv::CAP_PROP_AUTOFOCUS, cv::CAP_PROP_FOCUS})
      capture.set(p, -1);
  }
  SetProperty(cv::CAP_PROP_EXPOSURE, settings.exposure);
  SetProperty(cv::CAP_PROP_GAIN, settings.gain);
  SetProperty(cv::CAP_PROP_BRIGHTNESS, settings.brightness);
  SetProperty(cv::CAP_PROP_AUTO_WB, settings.autoWhiteBalance);
  SetProperty(cv::CAP_PROP_WHITE_BALANCE_BLUE_U, settings.whiteBalance);
  SetProperty(cv::CAP_PROP_AUTO_EXPOSURE, settings.autoExposure);
  SetProperty(cv::CAP_PROP_AUTOFOCUS, settings.autofocus);
  if (settings.autofocus == 0) SetProperty(cv::CAP_PROP_FOCUS, settings.focus);
}

// --- The capture thread ---------------------------------------------------------------------

bool CameraSource::WaitUntil(std::chrono::steady_clock::time_point when) {
  std::unique_lock lock(stopMutex);
  return !stopSignal.wait_until(lock, when, [this] { return stopFlag.load(); });
}

void CameraSource::CaptureLoop(double framesPerSecond, bool loopAtEnd) {
  using clock = std::chrono::steady_clock;
  threads::NameThisThread("capture");
  cv::setUseOptimized(true);
  // The nominal rate on average; after a stall it restarts from now instead of catching up.
  FrameSchedule schedule(FrameSchedule::PeriodOf(framesPerSecond), clock::now());
  std::optional<std::chrono::milliseconds> emptyWait;
  while (!stopFlag) {
    Frame frame = rings.SpareFrame();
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

    // Its record carries the interval measured before it, as it always has.
    const std::int64_t count = rings.StoreFrame(frame, lastIntervalMs);
    owner.OnFrameCaptured(count);

    auto now = clock::now();
    // An interval needs two frames: the first one only starts the measure.
    if (lastFrameTime != clock::time_point{})
      lastIntervalMs = std::chrono::duration<double, std::milli>(now - lastFrameTime).count();
    lastFrameTime = now;

    WaitUntil(schedule.Next(now));
  }
}
