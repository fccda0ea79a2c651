/*
 * Passes painted pictures to readers under one mutex. Publish shares the pixels, numbers each new
 * picture and wakes waiters; NewSince compares those serials with the caller's and empties the
 * recent list.
 */
#include "video/ShownFrame.h"

#include "video/PixelHolders.h"

void ShownFrame::Publish(const cv::Mat& picture, bool fresh) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    latest.frame = picture;
    // A repaint replaces the frame but keeps the serial and wakes nobody.
    if (!fresh) return;
    ++latest.serial;
    if (recentLimit > 0) {
      recent.push_back(latest);
      while (recent.size() > recentLimit) recent.pop_front();
    }
  }
  changed.notify_all();
}

cv::Mat ShownFrame::CopyIntoPicture(const cv::Mat& viewImage, const std::function<void(cv::Mat& target)>& copy) {
  std::lock_guard<std::mutex> lock(mutex);
  // The view holds its picture twice (as its picture and here); anyone else keeps it as it is.
  const bool viewAlone = latest.frame.data == viewImage.data && pixels::HeldOnlyBy(latest.frame, 2);
  // A further holder, even an entry in recent, makes this empty, so copy cannot overwrite pixels a
  // reader still has.
  cv::Mat picture = viewAlone ? latest.frame : cv::Mat();
  copy(picture);
  return picture;
}

ShownFrame::Picture ShownFrame::Latest() const {
  std::lock_guard<std::mutex> lock(mutex);
  return latest;
}

cv::Mat ShownFrame::Copy() const {
  std::lock_guard<std::mutex> lock(mutex);
  return latest.frame.clone();
}

std::vector<ShownFrame::Picture> ShownFrame::NewSince(std::uint64_t since,
                                                      std::chrono::steady_clock::time_point deadline) {
  std::vector<Picture> fresh;
  std::unique_lock<std::mutex> lock(mutex);
  // The condition is tested before sleeping, so a picture already there returns at once.
  changed.wait_until(lock, deadline, [&] { return !latest.frame.empty() && latest.serial > since; });
  if (latest.frame.empty() || latest.serial <= since) return fresh;
  // While armed, recent also holds latest, which is skipped here and added once below: since 4
  // with 5, 6, 7 kept gives 5, 6, then 7.
  for (const Picture& picture : recent)
    if (picture.serial > since && picture.serial < latest.serial) fresh.push_back(picture);
  fresh.push_back(latest);
  while (!recent.empty() && recent.front().serial <= latest.serial) recent.pop_front();
  return fresh;
}

void ShownFrame::ArmRecent(std::size_t limit) {
  std::lock_guard<std::mutex> lock(mutex);
  // A lower non-zero limit trims the list only at the next new picture.
  recentLimit = limit;
  if (limit == 0) recent.clear();
}
