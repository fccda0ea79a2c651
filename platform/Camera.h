#pragma once
// The cameras of this system and how the capture back end is spoken to. The list comes from
// V4L2 (or from ORVIKLEAP_TEST_CAMERA); opening is left to the recorder, which has OpenCV.
// No OpenCV here: back-end and property ids are the same numbers as OpenCV's, checked where
// OpenCV is included.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace camera {

// One /dev/videoN as VIDIOC_QUERYCAP describes it.
struct DeviceRecord {
  std::string card;                 // driver's name for the device, any bytes
  int number = 0;                   // N of /dev/videoN
  std::uint32_t capabilities = 0;   // of the whole physical device
  std::uint32_t deviceCaps = 0;     // of this node; valid when capabilities has V4L2_CAP_DEVICE_CAPS
};

// One entry of the camera list as the user sees it.
struct CameraEntry {
  std::string name;
  int deviceNumber = -1;     // what is opened for a V4L2 camera
  std::string testSource;    // non-empty for the test camera: a file or a GStreamer pipeline
  bool IsTestSource() const { return !testSource.empty(); }
  bool IsPipeline() const { return testSource.find('!') != std::string::npos; }
};

// Asks every /dev/videoN in folder (the ioctl part). Nodes that cannot be opened or queried
// are left out.
std::vector<DeviceRecord> QueryV4l2Devices(const std::filesystem::path& folder = "/dev");

// The video-capture nodes of records in device-number order, named by their card name cut to
// valid UTF-8. Metadata nodes (no video capture on the node itself) are dropped.
std::vector<CameraEntry> BuildCameraList(std::vector<DeviceRecord> records);

// The camera list: the one "Test camera" when ORVIKLEAP_TEST_CAMERA is set, else the V4L2 list.
std::vector<CameraEntry> ListCameras();

// The test camera's source as it is opened: "{width}", "{height}" and "{fps}" stand for the
// size (pixels) and rate (frames a second) asked for, so a pipeline delivers what a camera
// would.
std::string ExpandTestSource(std::string_view source, int width, int height, int fps);

// Capture back ends, with OpenCV's ids.
constexpr int kBackendAny = 0;
constexpr int kBackendV4l2 = 200;
constexpr int kBackendGStreamer = 1800;
constexpr int kBackendFfmpeg = 1900;

struct Backend {
  const char* name;
  int id;
};
// The entries the settings window offers, in its order; the first is the default.
constexpr Backend kBackends[] = {{"V4L2", kBackendV4l2}, {"GStreamer", kBackendGStreamer},
                                 {"Automatic", kBackendAny}};
constexpr int kDefaultBackend = kBackendV4l2;

// A stored back-end id as it is used: ids outside kBackends (such as the Windows ones) give
// the default.
int NormaliseBackend(int stored);

// The four-character code to ask of the back end for a stored camera format: V4L2 calls the
// "YUY2" layout "YUYV".
std::string CaptureFourcc(int backend, std::string_view format);

// Capture property ids (OpenCV's numbers).
namespace prop {
constexpr int kFrameWidth = 3, kFrameHeight = 4, kFps = 5, kFourcc = 6, kBrightness = 10,
              kContrast = 11, kSaturation = 12, kHue = 13, kGain = 14, kExposure = 15,
              kWhiteBalanceBlueU = 17, kAutoExposure = 21, kFocus = 28, kAutofocus = 39,
              kAutoWb = 44, kWbTemperature = 45;
}

struct Control {
  int property;
  double value;
  bool operator==(const Control& o) const { return property == o.property && value == o.value; }
};

// What to send to the back end for a property write in the program's own terms. OpenCV's V4L2
// back end passes raw V4L2 values, so for it: automatic exposure on/off becomes the V4L2 menu
// values 3/1, exposure (log2 of seconds) becomes 100 microsecond units, the white balance goes
// to the colour temperature. Other back ends get the write unchanged.
Control TranslateControl(int backend, int property, double value);

// Whether the "-1" resets before and after use are sent at all: not to V4L2, where they would
// leave controls at an extreme that stays in the camera.
bool SendsResets(int backend);

}  // namespace camera
