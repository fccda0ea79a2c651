#pragma once
// The playback's file reader: a video file read frame by frame through OpenCV's FFmpeg back
// end. The live camera and its delay rings are CameraSource and DelayRings.
//
// Threads: one thread at a time, under the caller's lock.

#include <mutex>
#include <string>

#include <opencv2/videoio.hpp>

#include "video/Frame.h"

class Record {
 public:
  bool OpenVideoFile(const std::string& path);
  float GetFps();     // the file's rate; a rate of 0 or less is first replaced by 30
  Frame ReadFrame();  // empty at the end of the file or on failure
  void ReleaseCapture();

  cv::VideoCapture capture;  // the opened file; the caller seeks it and reads its frame count

 private:
  std::mutex captureMutex;  // a read and the release
  float fps = 30;
};
