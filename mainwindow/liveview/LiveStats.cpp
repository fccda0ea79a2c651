/*
 * Formats measured intervals and the camera list as text, keeping no state.
 */
#include "mainwindow/liveview/LiveStats.h"

#include "platform/Numbers.h"

TickStats FormatTickStats(double tickIntervalMs, double fps) {
  TickStats s;
  s.interval = numbers::FormatFixed(tickIntervalMs, 2) + " ms";
  // At 30 fps the period is 33.3 ms: an interval of 40 shows 25, one of 20 still shows 30.
  const bool slower = fps > 0 && tickIntervalMs > 1000.0 / fps;
  s.rate = numbers::FormatFixed(slower ? 1000.0 / tickIntervalMs : fps, 2);
  return s;
}

std::optional<CaptureStats> FormatCaptureStats(double lastIntervalMs) {
  // Cut to whole milliseconds: 33.9 becomes 33, a rate of 30. Below 1 there is no result, which
  // also avoids dividing by zero.
  const int c = static_cast<int>(lastIntervalMs);
  if (c <= 0) return std::nullopt;
  return CaptureStats{numbers::FormatInt(1000 / c), numbers::FormatInt(c) + " ms"};
}

std::vector<std::string> CameraListNames(const std::vector<camera::CameraEntry>& cameras) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < cameras.size(); ++i)
    names.push_back("Camera " + numbers::FormatInt(std::int64_t(i) + 1) + ":  " + cameras[i].name);
  if (names.empty()) names.emplace_back("No cameras  found");
  return names;
}
