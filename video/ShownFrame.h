#pragma once
// The hand-over of the frame a view painted last: the paint publishes each picture it shows, and
// the snapshot, the recordings list, the exports and the tests take it from here. Pictures are
// replaced, never changed while anyone else holds them, so a shared copy stays as it was. While
// the recent list is armed, the pictures of the newest paints are kept too, so a reader that
// looks late still gets each one.
//
// Threads: Publish and CopyIntoPicture on the view's GUI thread; everything else any thread.

#include <opencv2/core/mat.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

class ShownFrame {
 public:
  struct Picture {
    cv::Mat frame;             // 8-bit BGR, shared; empty before the first paint
    std::uint64_t serial = 0;  // counts the paints that showed a new picture
  };

  // The paint showed picture; fresh when it is a new one (a repaint of the same does not count).
  void Publish(const cv::Mat& picture, bool fresh);
  // The view's next picture: copy writes the frame into the pixels it is given, which are those
  // of the picture shown before (viewImage) when nobody but the view holds them, else empty. It
  // runs under the hand-over's lock, so no reader sees those pixels change. Returns the picture.
  cv::Mat CopyIntoPicture(const cv::Mat& viewImage, const std::function<void(cv::Mat& target)>& copy);

  // The newest picture, shared.
  Picture Latest() const;
  // A copy of the newest picture's pixels; empty before the first paint.
  cv::Mat Copy() const;

  // The pictures painted after serial `since`, oldest first: those the recent list kept, then
  // the newest. Waits until there is one or the deadline passes (empty then). What is returned
  // leaves the recent list.
  std::vector<Picture> NewSince(std::uint64_t since, std::chrono::steady_clock::time_point deadline);
  // Keep up to limit pictures of new paints for NewSince; Disarm drops them and keeps none.
  void ArmRecent(std::size_t limit);
  void DisarmRecent() { ArmRecent(0); }

 private:
  mutable std::mutex mutex;
  std::condition_variable changed;
  Picture latest;
  std::deque<Picture> recent;   // oldest first
  std::size_t recentLimit = 0;  // 0: disarmed
};
