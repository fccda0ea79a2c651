#pragma once
// Test video whose frames carry their own number: a band of black and white blocks across the
// top (16 bits of the number, then the same bits inverted as a check) that survives JPEG, so
// a test can tell exactly which frame it got back.

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace framevideo {

// Frame n of the given size. detail is the strength of the noise below the band (0 = smooth
// gradient); more detail gives longer JPEG records.
cv::Mat MakeFrame(int n, cv::Size size, int detail = 0);

// The number a frame carries; -1 when it carries none (empty, another picture, damaged band).
int ReadNumber(const cv::Mat& frame);

// Writes frames 0 to count-1 as Motion-JPEG in an AVI file.
bool WriteVideo(const std::filesystem::path& path, int count, cv::Size size, double fps, int detail = 0);

// Writes frames 0 to count-1 through the program's recording writer, with the codec setting
// ("H264", "mp4v") the recordings use; the container follows the extension.
bool WriteRecording(const std::filesystem::path& path, int count, cv::Size size, double fps, const std::string& codec,
                    int detail = 0);

// What a video file holds, read back frame by frame.
struct VideoFacts {
  int frames = 0;
  cv::Size size;
  double fps = 0;
  std::vector<int> numbers;  // the number each frame carries, -1 where none can be read
};

// flip: a cv::flip code that undoes the file's mirroring; any other value (2) reads it as it is.
VideoFacts ReadVideo(const std::filesystem::path& file, int flip = 2);

// How often the readable numbers go back.
int Backwards(const std::vector<int>& numbers);

// The recordings in a folder: every .mp4 but temp.mp4.
std::set<std::string> Recordings(const std::filesystem::path& folder);

}  // namespace framevideo
