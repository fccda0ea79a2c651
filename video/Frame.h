#pragma once
// The one picture type of the live view and its rings.

#include <opencv2/core.hpp>

// 8-bit BGR pixels, as the capture delivers them. A copy shares the pixels.
using Frame = cv::Mat;
