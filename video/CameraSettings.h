#pragma once
// The camera's values and the delay rings' values in the preferences file (section Settings),
// read the way a camera opening reads them: a value that is missing, is not a number or lies
// outside its range counts as missing, and its default is written and read back. Plain values:
// whoever holds one owns it.

#include <opencv2/core/types.hpp>

#include <cstdint>

class PreferenceStore;

// The four-character code of a text such as "MJPG", as the capture and the writer number it.
constexpr int FourccOf(const char (&code)[5]) {
  return int(unsigned(code[0]) | unsigned(code[1]) << 8 | unsigned(code[2]) << 16 | unsigned(code[3]) << 24);
}

struct CameraSettings {
  int autoWhiteBalance = 1;
  int whiteBalance = 7000;            // kelvin
  float autoExposure = 0.25f;         // non-zero: automatic
  int exposure = -6;                  // log2 of seconds
  int gain = 155;
  int brightness = 125;
  int autofocus = 1;
  int focus = 0;
  int cameraApi = 200;                // capture back end (OpenCV id)
  int cameraFormat = FourccOf("MJPG");  // four-character code of the camera pixel format
  int videoCodec = FourccOf("H264");    // four-character code for recordings
  cv::Size frameSize{0, 0};           // pixels: requested, then what the camera reports
  float fps = 30;                     // frames a second

  // Reads ResolutionX, ResolutionY, fps, AutoWB, AutoExp, Exposure, Gain, Brightness, focus,
  // autofocus, CameraApi, VideoCodec, CameraFormat and WhiteBalance, in that order. The rate
  // must be a whole number from 1 to 240; autofocus "0" or "1"; a code at least four
  // characters; a stored back end outside the ones offered reads as V4L2.
  static CameraSettings Load(const PreferenceStore& preferences);
};

struct RingSettings {
  int compressionQuality = 85;             // JPEG quality; 100 or more stores raw pixels
  std::int64_t allowedSpaceUsage = 50000000;  // quota of the disk ring, bytes

  // CompressionQuality (at least 1), then AllowedSpaceUsage (at least the rings' smallest
  // quota, 1,000,000,000 when missing): what a camera opening reads after the camera's values.
  static RingSettings Load(const PreferenceStore& preferences);
  // CompressionQuality alone, as a new camera reads it after its values.
  static int LoadQuality(const PreferenceStore& preferences);
};
