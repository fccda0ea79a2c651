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

  explicit PlaybackPace(Clock::duration allowedLateness = std::chrono::milliseconds(2)) : slack(allowedLateness) {}

  // The first frame is due a period after now.
  void Start(Clock::time_point now) { lastShown = now; }
  // When the next frame is due at this period.
  Clock::time_point Due(Clock::duration period) const { return lastShown + period; }
  // The next frame went to the screen at now.
  void Shown(Clock::time_point now, Clock::duration period) {
    const auto due = lastShown + period;
    lastShown = now > due + slack ? now : due;
  }

 private:
  Clock::duration slack;
  Clock::time_point lastShown{};  // when the last frame counts as shown
};
