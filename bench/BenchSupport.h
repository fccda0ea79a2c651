#pragma once
// What the benchmarks share: a scratch folder for the process, and the numbered pictures with
// sensor-like noise that they cycle through as a camera's frames.

#include <filesystem>
#include <vector>

#include <opencv2/core.hpp>

namespace benchsupport {

constexpr int kDistinctFrames = 8;

// A folder under the temporary directory, made on first use and removed when the process ends.
const std::filesystem::path& ScratchFolder();

// kDistinctFrames numbered frames of the given size with noise below the band, so that JPEG and
// video codecs work as hard as on a real camera's picture.
std::vector<cv::Mat> DistinctFrames(cv::Size size);

}  // namespace benchsupport
