#include "video/Record.h"

bool Record::OpenVideoFile(const std::string& path) {
  // FFmpeg only: other back ends would try files that FFmpeg refused as pipelines.
  capture.open(path, cv::CAP_FFMPEG);
  fps = static_cast<float>(capture.get(cv::CAP_PROP_FPS));
  return capture.isOpened();
}

float Record::GetFps() {
  if (fps <= 0) fps = 30;
  return fps;
}

Frame Record::ReadFrame() {
  Frame frame;
  std::lock_guard lock(captureMutex);
  if (!capture.isOpened() || !capture.read(frame)) return Frame();
  return frame;
}

void Record::ReleaseCapture() {
  std::lock_guard lock(captureMutex);
  if (capture.isOpened()) capture.release();
}
