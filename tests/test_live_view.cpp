// The live view's plain parts: the frame clock, its schedule and the statistics texts.

#include "mainwindow/liveview/FrameClock.h"
#include "mainwindow/liveview/LiveStats.h"
#include "platform/FrameSchedule.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace {

TEST(LiveStats, TextsOfTheLabels) {
  struct {
    double tickMs, fps;
    const char* rate;
    const char* interval;
  } ticks[] = {
      {40.0, 30.0, "25.00", "40.00 ms"},  // slower than nominal: the measured rate
      {30.0, 30.0, "30.00", "30.00 ms"},  // at or above nominal: the nominal rate
      {33.0, 30.0, "30.00", "33.00 ms"},
      {0.0, 30.0, "30.00", "0.00 ms"},    // before the first tick
  };
  for (const auto& c : ticks) {
    const auto s = FormatTickStats(c.tickMs, c.fps);
    EXPECT_EQ(s.rate, c.rate) << c.tickMs;
    EXPECT_EQ(s.interval, c.interval) << c.tickMs;
  }
  const auto cap = FormatCaptureStats(33.9);
  ASSERT_TRUE(cap);
  EXPECT_EQ(cap->rate, "30");
  EXPECT_EQ(cap->interval, "33 ms");
  EXPECT_FALSE(FormatCaptureStats(0.0));
  EXPECT_FALSE(FormatCaptureStats(0.7));
  EXPECT_FALSE(FormatCaptureStats(-5));
}

// The deadlines a loop waits for, given when each of its rounds ends (milliseconds from the
// start; a period of 10 ms, then 5 ms).
TEST(FrameSchedule, KeepsItsDeadlinesThroughLateRoundsAndStartsAfreshAfterAStall) {
  using Ms = std::chrono::milliseconds;
  const FrameSchedule::Clock::time_point t0{};
  FrameSchedule schedule(Ms(10), t0);
  const struct {
    int endedAt;
    int periodMs;  // set before the round ends; 0 keeps it
    int deadline;
  } rounds[] = {
      {1, 0, 10},    // on time
      {12, 0, 20},   // late by less than a period: the schedule holds
      {35, 0, 30},   // late by half a period: the next round is due at once
      {36, 0, 40},   // and the schedule holds again
      {75, 0, 75},   // late by more than a period: a new schedule from now
      {76, 0, 85},
      {80, 5, 90},   // a new period from the next deadline on
      {91, 0, 95},
  };
  for (const auto& r : rounds) {
    if (r.periodMs) schedule.SetPeriod(Ms(r.periodMs));
    EXPECT_EQ(schedule.Next(t0 + Ms(r.endedAt)) - t0, Ms(r.deadline)) << "round ending at " << r.endedAt;
  }

  const struct {
    double fps;
    long long periodNs;
  } rates[] = {{30, 33'333'333}, {100, 10'000'000}, {240, 4'166'666}, {0, 33'333'333}, {-5, 33'333'333}};
  for (const auto& r : rates)
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::nanoseconds>(FrameSchedule::PeriodOf(r.fps)).count(),
              r.periodNs)
        << r.fps;
}

TEST(FrameClock, AtMostOneTickIsOutstanding) {
  FrameClock clock;
  std::atomic<int> ticks{0};
  // The receiver never confirms: only the first tick goes out, the rest are skipped.
  clock.Start(1000.0, [&] { ++ticks; });
  ASSERT_TRUE(testenv::WaitUntil([&] { return clock.SkippedTicks() >= 5; }));
  EXPECT_EQ(ticks.load(), 1);

  // Confirming each tick lets every one through.
  clock.Start(1000.0, [&] {
    ++ticks;
    clock.TickHandled();
  });
  clock.TickHandled();
  const long skipped = clock.SkippedTicks();
  ASSERT_TRUE(testenv::WaitUntil([&] { return ticks >= 20; }));
  clock.Stop();
  EXPECT_FALSE(clock.Running());
  EXPECT_LE(clock.SkippedTicks() - skipped, 1) << "a confirmed tick was skipped";
  const int afterStop = ticks.load();
  clock.Stop();  // twice is fine
  EXPECT_EQ(ticks.load(), afterStop);
}

TEST(FrameClock, RestartTakesTheNewRateOnTheOneThread) {
  FrameClock clock;
  EXPECT_EQ(testenv::ThreadsNamed("frame-clock"), 0);
  clock.Start(10.0, [&] { clock.TickHandled(); });
  clock.Start(200.0, [&] { clock.TickHandled(); });
  EXPECT_EQ(clock.Period(), FrameSchedule::PeriodOf(200.0));
  ASSERT_TRUE(testenv::WaitUntil([] { return testenv::ThreadsNamed("frame-clock") == 1; }));
  clock.Stop();
  EXPECT_EQ(testenv::ThreadsNamed("frame-clock"), 0);
}

}  // namespace
