/*
 * Turns measured intervals into the texts of the frame rate figures.
 */
#include "mainwindow/LiveStats.h"

#include "platform/Numbers.h"

TickStats FormatTickStats(double tickIntervalMs, double fps) {
  TickStats s;
  s.interval = numbers::FormatFixed(tickIntervalMs, 2) + " ms";
  // At 30 fps an interval of 40 ms shows "25.00", but 20 ms still shows "30.00".
  const bool slower = fps > 0 && tickIntervalMs > 1000.0 / fps;
  s.rate = numbers::FormatFixed(slower ? 1000.0 / tickIntervalMs : fps, 2);
  return s;
}

std::optional<CaptureStats> FormatCaptureStats(double lastIntervalMs) {
  // Truncated: 16.7 ms becomes 16 and shows 62. Below 1 ms there is no figure, which also avoids
  // dividing by zero.
  const int c = static_cast<int>(lastIntervalMs);
  if (c <= 0) return std::nullopt;
  return CaptureStats{numbers::FormatInt(1000 / c), numbers::FormatInt(c) + " ms"};
}
