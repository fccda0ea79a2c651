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
  FrameSchedule(Clock::duration roundPeriod, Clock::time_point start) : period(roundPeriod), deadline(start) {}

  // The period of the rounds from the next deadline on.
  void SetPeriod(Clock::duration newPeriod) { period = newPeriod; }
  Clock::duration Period() const { return period; }

  // The round that began at the last deadline ended at `now`: the deadline to wait for.
  Clock::time_point Next(Clock::time_point now) {
    deadline += period;
    if (now - deadline > period) deadline = now;
    return deadline;
  }

  // One frame at the given rate; a rate of 0 or less is taken as 30 frames a second.
  static Clock::duration PeriodOf(double framesPerSecond) {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / (framesPerSecond > 0 ? framesPerSecond : 30.0)));
  }

 private:
  Clock::duration period;
  Clock::time_point deadline;
};
