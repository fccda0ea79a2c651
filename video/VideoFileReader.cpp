/*
 * Wraps one OpenCV capture whose frame position is shared by reading, skipping and seeking, so
 * each of these changes where the next one starts.
 */
#include "video/VideoFileReader.h"

bool VideoFileReader::Open(const std::string& path) {
  // FFmpeg only: other back ends would try files that FFmpeg refused as pipelines.
  capture.open(path, cv::CAP_FFMPEG);
  // Taken once per opening; a file that fails to open yields 0 here, which Fps() turns into 30.
  fps = static_cast<float>(capture.get(cv::CAP_PROP_FPS));
  return capture.isOpened();
}

void VideoFileReader::Close() {
  if (capture.isOpened()) capture.release();
}

bool VideoFileReader::IsOpen() const { return capture.isOpened(); }

bool VideoFileReader::Read(cv::Mat& frame) { return capture.isOpened() && capture.read(frame); }

bool VideoFileReader::Grab() { return capture.grab(); }

int VideoFileReader::Position() const { return static_cast<int>(capture.get(cv::CAP_PROP_POS_FRAMES)); }

void VideoFileReader::Seek(int position) { capture.set(cv::CAP_PROP_POS_FRAMES, position); }

int VideoFileReader::FrameCount() const { return static_cast<int>(capture.get(cv::CAP_PROP_FRAME_COUNT)); }

float VideoFileReader::Fps() const { return fps <= 0 ? 30.0f : fps; }
