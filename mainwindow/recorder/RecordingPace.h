#pragma once
// The recording thread's schedule: one frame slot per period of the file's frame rate, on
// absolute deadlines from the first frame on (slot k begins at start + k periods), so a
// recording of ten seconds holds ten seconds of frames and plays at true speed. Each new frame
// fills the next slot, once. A frame may come up to `late` after its slot ended, a fifth of a
// second or two periods if those are longer: the frame clock samples the camera, so one frame in
// a while comes a tick late with the next beside it, and on a busy machine a fetch from the disk
// ring can hold a few ticks back. A slot still without a frame by then gets the last frame
// again; a repeat given too early would lengthen the file once the late frame comes. A stop owes every slot up to
// it. A backlog longer than maxBacklog (the thread was held up) is given up and counted instead
// of filled with repeats.
//
// Threads: one owner thread.

#include <algorithm>
#include <chrono>

class RecordingPace {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RecordingPace(double framesPerSecond, Clock::duration maxBacklog = std::chrono::seconds(1))
      : period(std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(1.0 / (framesPerSecond > 0 ? framesPerSecond : 30.0)))),
        backlogLimit(maxBacklog),
        late(std::max<Clock::duration>(kLateSlots * period, kLateAtLeast)) {}

  bool Started() const { return started; }
  // The first slot begins now; it is filled by the frame that starts the recording.
  void Start(Clock::time_point now) {
    start = now;
    started = true;
    filled = 0;
  }

  // A frame, new or repeated, filled the next slot.
  void Filled() { ++filled; }

  // When the next slot's frame is last due: a new frame by then fills it, else the last frame
  // is repeated.
  Clock::time_point Deadline() const { return start + (filled + 1) * period + late; }

  // How many slots ended more than `late` before now without a frame: the repeats owed. A
  // backlog beyond maxBacklog is counted as skipped and the schedule goes on from now.
  long Owed(Clock::time_point now) { return OwedBy(now - late); }
  // What a stop at now still owes, so the file lasts as long as the recording.
  long OwedAtStop(Clock::time_point now) { return OwedBy(now); }

  long Slots() const { return filled; }
  Clock::duration Period() const { return period; }
  long Skipped() const { return skipped; }

 private:
  long OwedBy(Clock::time_point now) {
    if (!started || now < start) return 0;
    const long due = long((now - start) / period) - filled;
    if (due <= 0) return 0;
    if (due * period > backlogLimit) {
      skipped += due;
      filled += due;
      return 0;
    }
    return due;
  }

  static constexpr int kLateSlots = 2;  // `late` at least, in periods
  static constexpr std::chrono::milliseconds kLateAtLeast{200};

  Clock::duration period;
  Clock::duration backlogLimit;  // the constructor's maxBacklog
  Clock::duration late;
  Clock::time_point start{};
  long filled = 0;
  bool started = false;
  long skipped = 0;
};
