#include "video/ShownFrame.h"

#include "video/PixelHolders.h"

void ShownFrame::Publish(const cv::Mat& picture, bool fresh) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    latest_.frame = picture;
    if (!fresh) return;
    ++latest_.serial;
    if (recentLimit_ > 0) {
      recent_.push_back(latest_);
      while (recent_.size() > recentLimit_) recent_.pop_front();
    }
  }
  changed_.notify_all();
}

cv::Mat ShownFrame::CopyIntoPicture(const cv::Mat& viewImage, const std::function<void(cv::Mat& target)>& copy) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The view holds its picture twice (as its picture and here); anyone else keeps it as it is.
  const bool viewAlone = latest_.frame.data == viewImage.data && pixels::HeldOnlyBy(latest_.frame, 2);
  cv::Mat picture = viewAlone ? latest_.frame : cv::Mat();
  copy(picture);
  return picture;
}

ShownFrame::Picture ShownFrame::Latest() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return latest_;
}

cv::Mat ShownFrame::Copy() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return latest_.frame.clone();
}

std::vector<ShownFrame::Picture> ShownFrame::NewSince(std::uint64_t since,
                                                      std::chrono::steady_clock::time_point deadline) {
  std::vector<Picture> fresh;
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_until(lock, deadline, [&] { return !latest_.frame.empty() && latest_.serial > since; });
  if (latest_.frame.empty() || latest_.serial <= since) return fresh;
  for (const Picture& picture : recent_)
    if (picture.serial > since && picture.serial < latest_.serial) fresh.push_back(picture);
  fresh.push_back(latest_);
  while (!recent_.empty() && recent_.front().serial <= latest_.serial) recent_.pop_front();
  return fresh;
}

void ShownFrame::ArmRecent(std::size_t limit) {
  std::lock_guard<std::mutex> lock(mutex_);
  recentLimit_ = limit;
  if (limit == 0) recent_.clear();
}
