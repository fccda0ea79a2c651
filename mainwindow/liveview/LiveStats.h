#pragma once
// The texts of the statistics labels above the live view, formatted once a second.

#include "platform/Camera.h"

#include <optional>
#include <string>
#include <vector>

struct TickStats {
  std::string rate;      // frames shown per second, e.g. "25.00"
  std::string interval;  // e.g. "40.00 ms"
};

// The shown rate is the nominal one unless ticks come slower than the nominal period.
TickStats FormatTickStats(double tickIntervalMs, double fps);

struct CaptureStats {
  std::string rate;      // e.g. "30"
  std::string interval;  // e.g. "33 ms"
};

// Nothing when no capture interval is known yet (the labels keep their text).
std::optional<CaptureStats> FormatCaptureStats(double lastIntervalMs);

// The camera list's entries: "Camera 1:  name", ...; "No cameras  found" for an empty list.
std::vector<std::string> CameraListNames(const std::vector<camera::CameraEntry>& cameras);
