#pragma once
// The recording thread's schedule: one frame slot per period of the file's frame rate, by
// absolute deadlines from the first frame on (next += period), so a recording of ten seconds
// holds ten seconds of frames and plays at true speed. When a write ends after the next
// deadlines have passed, those slots are owed: the caller writes the same frame again for each
// (a repeated frame costs the encoder little), never later frames in their place. A backlog
// longer than maxBacklog is given up and counted instead, so a codec that cannot keep up at all
// still sees fresh frames.
//
// Threads: one owner thread.

#include <chrono>

class RecordingPace {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RecordingPace(double framesPerSecond, Clock::duration maxBacklog = std::chrono::seconds(1))
      : period_(std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(1.0 / (framesPerSecond > 0 ? framesPerSecond : 30.0)))),
        maxBacklog_(maxBacklog) {}

  bool Started() const { return started_; }
  // The first slot is now.
  void Start(Clock::time_point now) {
    next_ = now;
    started_ = true;
  }

  // One frame was written for the current slot and the clock reads now. Returns how many past
  // slots the same frame must fill at once; Next() is then the deadline of the next slot.
  long Written(Clock::time_point now) {
    next_ += period_;
    if (next_ > now) return 0;
    const long owed = long((now - next_) / period_) + 1;
    next_ += owed * period_;
    if (now - (next_ - owed * period_) <= maxBacklog_) return owed;
    // Too far behind to fill: the slots are dropped and the schedule goes on from now.
    skipped_ += owed;
    next_ = now + period_;
    return 0;
  }

  // The recording stops at now: how many slots whose deadline has passed the last frame must
  // still fill, so the file is as long as the recording was.
  long OwedAtStop(Clock::time_point now) {
    if (!started_ || next_ >= now) return 0;
    const long owed = long((now - next_ - Clock::duration(1)) / period_) + 1;
    if (now - next_ > maxBacklog_) {
      skipped_ += owed;
      return 0;
    }
    next_ += owed * period_;
    return owed;
  }

  Clock::time_point Next() const { return next_; }
  Clock::duration Period() const { return period_; }
  long Skipped() const { return skipped_; }

 private:
  Clock::duration period_;
  Clock::duration maxBacklog_;
  Clock::time_point next_{};
  bool started_ = false;
  long skipped_ = 0;
};
