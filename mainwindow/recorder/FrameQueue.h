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
  explicit FrameQueue(std::size_t maxFrames) : capacity(maxFrames > 0 ? maxFrames : 1) {}

  // false when the queue is full or closed, or for a repeat when it is half full.
  bool Push(cv::Mat frame, bool repeat = false) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      const std::size_t room = repeat ? (capacity + 1) / 2 : capacity;
      if (closed || frames.size() >= room) return false;
      frames.push_back(std::move(frame));
    }
    ready.notify_one();
    return true;
  }

  // Waits for the next frame; false once the queue is closed and empty.
  bool Pop(cv::Mat& frame) {
    std::unique_lock<std::mutex> lock(mutex);
    ready.wait(lock, [this] { return closed || !frames.empty(); });
    if (frames.empty()) return false;
    frame = std::move(frames.front());
    frames.pop_front();
    return true;
  }

  // No more frames come; Pop hands out the ones queued, then returns false.
  void Close() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      closed = true;
    }
    ready.notify_all();
  }

  // Drops what is queued and closes: the consumer cannot take any more.
  void Abandon() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      closed = true;
      frames.clear();
    }
    ready.notify_all();
  }

 private:
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<cv::Mat> frames;
  std::size_t capacity;
  bool closed = false;
};
