#pragma once
// The live view's frame clock: one named, joinable thread ("frame-clock") that calls `tick` once
// per frame period on a FrameSchedule, so the view gets the camera's rate however long each
// tick takes to queue. At most one tick is outstanding: the receiver calls
// TickHandled() when it has shown a frame, and the clock skips ticks until then, so a busy GUI
// thread never piles up a queue of stale ticks.

#include "platform/FrameSchedule.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class FrameClock {
 public:
  FrameClock() = default;
  ~FrameClock();
  FrameClock(const FrameClock&) = delete;
  FrameClock& operator=(const FrameClock&) = delete;

  // Starts the thread, or changes the rate of the running one. `tick` runs on the clock thread.
  void Start(double framesPerSecond, std::function<void()> tick);
  // Stops and joins the thread; safe to call when not running.
  void Stop();
  bool Running() const;

  // Called by the receiver (any thread) once the last tick was handled.
  void TickHandled() { pending_.store(false); }

  // The period the clock runs at, as the last Start set it.
  FrameSchedule::Clock::duration Period() const;
  // Milliseconds between the last two ticks, as measured by the clock thread.
  double IntervalMs() const { return intervalMs_.load(); }
  // Ticks skipped because the previous one was still outstanding.
  long SkippedTicks() const { return skipped_.load(); }

 private:
  void Run();

  mutable std::mutex mutex_;  // guards period_, tick_, stop_
  std::condition_variable wake_;
  FrameSchedule::Clock::duration period_{};
  bool stop_ = false;
  std::function<void()> tick_;
  std::thread thread_;  // started and joined by the owner's thread only
  std::atomic<bool> pending_{false};
  std::atomic<double> intervalMs_{0.0};
  std::atomic<long> skipped_{0};
};
