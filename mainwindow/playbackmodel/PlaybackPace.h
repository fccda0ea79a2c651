#pragma once
// The playback thread's schedule: each frame is due one period after the previous one was due,
// so the rate holds without drift. A frame that comes later than `slack` after its time (a slow
// read, a seek) moves the schedule on from when it came, so it still stands for a whole period
// instead of the next one following at once. The period may change from frame to frame (the
// speed).
//
// Threads: one owner thread.

#include <chrono>

class PlaybackPace {
 public:
  using Clock = std::chrono::steady_clock;

  explicit PlaybackPace(Clock::duration slack = std::chrono::milliseconds(2)) : slack_(slack) {}

  // The first frame is due a period after now.
  void Start(Clock::time_point now) { last_ = now; }
  // When the next frame is due at this period.
  Clock::time_point Due(Clock::duration period) const { return last_ + period; }
  // The next frame went to the screen at now.
  void Shown(Clock::time_point now, Clock::duration period) {
    const auto due = last_ + period;
    last_ = now > due + slack_ ? now : due;
  }

 private:
  Clock::duration slack_;
  Clock::time_point last_{};
};
