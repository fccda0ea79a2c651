/*
 * Lists the machine's video capture devices and translates stored camera settings into what the
 * chosen capture backend expects. QueryV4l2Devices only gathers what each device node reports, and
 * BuildCameraList filters and orders those records without touching a device; ListCameras chains
 * the two unless a test source is set. The remaining functions keep no state and map backend ids,
 * format codes and control values, with special cases for V4L2.
 */
#include "platform/Camera.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "platform/Text.h"

namespace camera {

namespace {

// N of a name "videoN", or nullopt.
std::optional<int> DeviceNumber(const std::string& name) {
  constexpr std::string_view prefix = "video";
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  int n = 0;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    // Any non-digit after the prefix rejects the name, as in "video2x". The limit is checked
    // before the next digit is added, so n never exceeds 1000009 and cannot overflow.
    if (name[i] < '0' || name[i] > '9' || n > 100000) return std::nullopt;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

}  // namespace

std::vector<DeviceRecord> QueryV4l2Devices(const std::filesystem::path& folder) {
  std::vector<DeviceRecord> records;
  std::error_code ec;
  // With the error code passed, a folder that cannot be opened yields no entries instead of an
  // exception, and the result is empty.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    auto number = DeviceNumber(entry.path().filename().string());
    if (!number) continue;
    // Querying capabilities needs no write access. O_CLOEXEC keeps the descriptor out of programs
    // started meanwhile.
    int fd = ::open(entry.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    v4l2_capability cap{};
    if (::ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0) {
      DeviceRecord r;
      const auto* card = reinterpret_cast<const char*>(cap.card);
      // The name sits in a fixed-size array, so the length is bounded in case no terminator is
      // found.
      r.card.assign(card, strnlen(card, sizeof cap.card));
      r.number = *number;
      r.capabilities = cap.capabilities;
      r.deviceCaps = cap.device_caps;
      records.push_back(std::move(r));
    }
    ::close(fd);
  }
  return records;
}

std::vector<CameraEntry> BuildCameraList(std::vector<DeviceRecord> records) {
  // Directory order is unspecified. Sorting by number, not by name, puts video2 before video10.
  std::sort(records.begin(), records.end(),
            [](const DeviceRecord& a, const DeviceRecord& b) { return a.number < b.number; });
  std::vector<CameraEntry> list;
  for (const auto& r : records) {
    // Without device caps, the old drivers' node caps are the device's.
    std::uint32_t nodeCaps = (r.capabilities & V4L2_CAP_DEVICE_CAPS) ? r.deviceCaps : r.capabilities;
    // One camera often has several nodes, such as a metadata node beside the picture node. The
    // device-wide capabilities would let both through; the node's own keep only the one that
    // captures.
    if (!(nodeCaps & V4L2_CAP_VIDEO_CAPTURE)) continue;
    CameraEntry e;
    e.name = text::ValidUtf8(r.card);
    e.deviceNumber = r.number;
    list.push_back(std::move(e));
  }
  return list;
}

std::vector<CameraEntry> ListCameras() {
  // A non-empty variable replaces the real list with this single entry, and no device is opened;
  // an empty one counts as unset.
  if (const char* source = std::getenv("ORVIKLEAP_TEST_CAMERA"); source && *source) {
    CameraEntry e;
    e.name = "Test camera";
    e.testSource = source;
    return {e};
  }
  return BuildCameraList(QueryV4l2Devices());
}

std::string ExpandTestSource(std::string_view source, int width, int height, int fps) {
  const std::pair<std::string_view, int> fields[] = {{"{width}", width}, {"{height}", height}, {"{fps}", fps}};
  std::string out(source);
  for (const auto& [name, value] : fields) {
    const std::string text = std::to_string(value);
    // The search resumes behind the inserted number, so repeated fields are all replaced.
    // "{width}x{height}@{fps}" with 1280, 720 and 30 becomes "1280x720@30"; other text in braces
    // stays.
    for (auto at = out.find(name); at != std::string::npos; at = out.find(name, at + text.size()))
      out.replace(at, name.size(), text);
  }
  return out;
}

int NormaliseBackend(int stored) {
  for (const auto& b : kBackends)
    if (b.id == stored) return stored;
  return kDefaultBackend;
}

std::string CaptureFourcc(int backend, std::string_view format) {
  // Both codes name the same packed 4:2:2 layout; V4L2 knows it as YUYV.
  if (backend == kBackendV4l2 && format == "YUY2") return "YUYV";
  return std::string(format);
}

// May change the property as well as the value, so callers must use both from the result.
Control TranslateControl(int backend, int property, double value) {
  if (backend != kBackendV4l2) return {property, value};
  switch (property) {
    case prop::kAutoExposure:
      // The stored value follows the other platform's convention (0.25 manual, 0.75 or 1 on).
      return {property, value >= 0.5 ? double(V4L2_EXPOSURE_APERTURE_PRIORITY) : double(V4L2_EXPOSURE_MANUAL)};
    case prop::kExposure:
      // The stored value is a power of two in seconds, while V4L2 counts exposure in units of 100
      // microseconds, 10000 to the second. -5 means 1/32 second, 312.5 units, rounded to 313.
      return {property, std::round(10000.0 * std::exp2(value))};
    case prop::kWhiteBalanceBlueU:
      return {prop::kWbTemperature, value};
    default:
      return {property, value};
  }
}

bool SendsResets(int backend) { return backend != kBackendV4l2; }

}  // namespace camera
