// The live view's plain parts: the frame clock and the statistics texts.

#include "mainwindow/FrameClock.h"
#include "mainwindow/LiveStats.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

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

TEST(FrameClock, TicksAtItsRateWithAtMostOneOutstanding) {
  FrameClock clock;
  std::atomic<int> ticks{0};
  // The receiver never confirms: only the first tick goes out, the rest are skipped.
  clock.Start(100.0, [&] { ++ticks; });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(ticks.load(), 1);
  EXPECT_GT(clock.SkippedTicks(), 5);

  // Confirming each tick lets every one through.
  clock.Start(100.0, [&] { ++ticks; clock.TickHandled(); });
  clock.TickHandled();
  const int before = ticks.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const int got = ticks.load() - before;
  EXPECT_GT(got, 25);  // about 50; generous for a loaded machine
  EXPECT_LT(got, 75);
  clock.Stop();
  EXPECT_FALSE(clock.Running());
  const int after = ticks.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(ticks.load(), after);
}

TEST(FrameClock, RestartChangesTheRateOfTheOneThread) {
  FrameClock clock;
  std::atomic<int> ticks{0};
  clock.Start(10.0, [&] { ++ticks; clock.TickHandled(); });
  clock.Start(200.0, [&] { ++ticks; clock.TickHandled(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_GT(ticks.load(), 20);  // 200 a second, not 10
  clock.Stop();
  clock.Stop();  // twice is fine
}

}  // namespace
