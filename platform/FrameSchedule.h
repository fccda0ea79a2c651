#pragma once
// A loop's schedule of frame deadlines: each round ends at the previous deadline plus one period
// (a fixed schedule, so the rate is the nominal one on average however long each round takes).
// A round that ends more than a period late starts a new schedule from its end instead of
// catching up in a burst of late rounds. The frame clock and the capture loop both run on it.
//
// Its decisions are a function of the times it is given. Threads: one owner thread.

#include <chrono>

class FrameSchedule {
 public:
  using Clock = std::chrono::steady_clock;

  // The first round begins at `start`.
  FrameSchedule(Clock::duration period, Clock::time_point start) : period_(period), next_(start) {}

  // The period of the rounds from the next deadline on.
  void SetPeriod(Clock::duration period) { period_ = period; }
  Clock::duration Period() const { return period_; }

  // The round that began at the last deadline ended at `now`: the deadline to wait for.
  Clock::time_point Next(Clock::time_point now) {
    next_ += period_;
    if (now - next_ > period_) next_ = now;
    return next_;
  }

  // One frame at the given rate; a rate of 0 or less is taken as 30 frames a second.
  static Clock::duration PeriodOf(double framesPerSecond) {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / (framesPerSecond > 0 ? framesPerSecond : 30.0)));
  }

 private:
  Clock::duration period_;
  Clock::time_point next_;
};
