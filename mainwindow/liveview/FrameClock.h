#pragma once
// The live view's frame clock: one named, joinable thread ("orvik-clock") that calls `tick` once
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
  void TickHandled() { pending.store(false); }

  // The period the clock runs at, as the last Start set it.
  FrameSchedule::Clock::duration Period() const;
  // Milliseconds between the last two ticks, as measured by the clock thread.
  double IntervalMs() const { return intervalMs.load(); }
  // Ticks skipped because the previous one was still outstanding.
  long SkippedTicks() const { return skipped.load(); }

 private:
  void Run();

  mutable std::mutex mutex;  // guards period, onTick, stop
  std::condition_variable wake;
  FrameSchedule::Clock::duration period{};
  bool stop = false;
  std::function<void()> onTick;
  std::thread thread;  // started and joined by the owner's thread only
  std::atomic<bool> pending{false};      // a tick went out and is not handled yet
  std::atomic<double> intervalMs{0.0};   // written by the clock thread
  std::atomic<long> skipped{0};
};
