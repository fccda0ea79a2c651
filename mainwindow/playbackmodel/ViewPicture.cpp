#include "mainwindow/playbackmodel/ViewPicture.h"

#include "mainwindow/playbackmodel/FramePixels.h"

#include <opencv2/imgproc.hpp>

namespace playback {

cv::Mat ScaledForView(const cv::Mat& frame, cv::Size shown) {
  if (frame.empty() || shown.width <= 0 || shown.height <= 0) return cv::Mat();
  if (shown.width >= frame.cols || shown.height >= frame.rows) return cv::Mat();
  cv::Mat picture = RecycledFrame();
  // Linear, as the view's texture sampling of the whole frame drew it.
  cv::resize(frame, picture, shown, 0, 0, cv::INTER_LINEAR);
  return picture;
}

}  // namespace playback
