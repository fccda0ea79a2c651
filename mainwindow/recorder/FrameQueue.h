#pragma once
// The frames of a recording on their way from the thread that takes them off the view to the
// thread that encodes them: first in, first out, each one once, so a slow encode never costs a
// frame. Bounded: a full queue refuses the frame (the caller counts it as dropped), so a codec
// that cannot keep up does not eat the memory. A repeat of the last frame is refused once the
// queue is half full: a stalled encoder then costs repeats before it costs a new frame.
//
// Threads: any number of producers and one consumer.

#include <opencv2/core/mat.hpp>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

class FrameQueue {
 public:
  explicit FrameQueue(std::size_t capacity) : capacity_(capacity > 0 ? capacity : 1) {}

  // false when the queue is full or closed, or for a repeat when it is half full.
  bool Push(cv::Mat frame, bool repeat = false) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const std::size_t room = repeat ? (capacity_ + 1) / 2 : capacity_;
      if (closed_ || frames_.size() >= room) return false;
      frames_.push_back(std::move(frame));
    }
    ready_.notify_one();
    return true;
  }

  // Waits for the next frame; false once the queue is closed and empty.
  bool Pop(cv::Mat& frame) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [this] { return closed_ || !frames_.empty(); });
    if (frames_.empty()) return false;
    frame = std::move(frames_.front());
    frames_.pop_front();
    return true;
  }

  // No more frames come; Pop hands out the ones queued, then returns false.
  void Close() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }

  // Drops what is queued and closes: the consumer cannot take any more.
  void Abandon() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
      frames_.clear();
    }
    ready_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<cv::Mat> frames_;
  std::size_t capacity_;
  bool closed_ = false;
};
