#pragma once
// A played frame as the view shows it: scaled down to the size of the picture on the screen, so
// the GUI thread uploads and draws that many pixels instead of the file's (a 3840x2160 frame in a
// view half the screen wide is 24 MB to upload, its shown picture under 2 MB). The frame itself
// stays as the file had it: the view keeps it as its shown frame for the snapshot and the exports.
//
// Threads: any (the playback and seek threads, through the model's frame sink).

#include <opencv2/core.hpp>

namespace playback {

// The frame scaled to `shown` (client pixels), in recycled pixels (FramePixels.h); empty
// when the picture is shown at the frame's size or larger (the frame is uploaded as it is then)
// or not at all.
cv::Mat ScaledForView(const cv::Mat& frame, cv::Size shown);

}  // namespace playback
