// The live view's plain parts: the frame clock, its schedule, the fetch thread and the
// statistics texts.

#include "mainwindow/liveview/FrameClock.h"
#include "mainwindow/liveview/LiveFetch.h"
#include "mainwindow/liveview/LiveStats.h"
#include "platform/FrameSchedule.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
  EXPECT_EQ(testenv::ThreadsNamed("orvik-clock"), 0);
  clock.Start(10.0, [&] { clock.TickHandled(); });
  clock.Start(200.0, [&] { clock.TickHandled(); });
  EXPECT_EQ(clock.Period(), FrameSchedule::PeriodOf(200.0));
  ASSERT_TRUE(testenv::WaitUntil([] { return testenv::ThreadsNamed("orvik-clock") == 1; }));
  clock.Stop();
  EXPECT_EQ(testenv::ThreadsNamed("orvik-clock"), 0);
}

// Each tick's request is fetched once, in order, with its mirroring, on the named thread; the
// next comes only after the last was handled, as the frame clock sends them.
TEST(LiveFetch, FetchesEachRequestOnceInOrderOnItsThread) {
  std::mutex mutex;
  std::vector<std::pair<std::int64_t, int>> fetched;
  std::vector<std::string> threadNames;
  LiveFetch fetch([&](std::int64_t counted, int flip) {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::lock_guard<std::mutex> lock(mutex);
    fetched.emplace_back(counted, flip);
    threadNames.emplace_back(name);
  });
  std::vector<std::pair<std::int64_t, int>> asked;
  for (std::int64_t counted = 1; counted <= 40; ++counted) {
    asked.emplace_back(counted, int(counted % 4) - 1);
    fetch.Request(asked.back().first, asked.back().second);
    ASSERT_TRUE(testenv::WaitUntil([&] {
      std::lock_guard<std::mutex> lock(mutex);
      return fetched.size() == asked.size();
    }));
  }
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(fetched, asked);
  for (const std::string& name : threadNames) EXPECT_EQ(name, "orvik-fetch");
}

// Hold waits for a running fetch, and a request made while held runs once it is let go: the
// camera's opening and the recorder's release never meet a fetch.
TEST(LiveFetch, HoldWaitsForTheRunningFetchAndKeepsTheNextOneBack) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> events;
  bool gateOpen = false;
  std::atomic<bool> held{false};
  std::atomic<bool> fetchedWhileHeld{false};
  LiveFetch fetch([&](std::int64_t counted, int) {
    if (held) fetchedWhileHeld = true;
    std::unique_lock<std::mutex> lock(mutex);
    events.push_back("start " + std::to_string(counted));
    changed.notify_all();
    changed.wait(lock, [&] { return gateOpen || counted != 1; });
    events.push_back("end " + std::to_string(counted));
    changed.notify_all();
  });
  fetch.Request(1, 0);
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return !events.empty(); }));
  }
  std::atomic<bool> holding{false};
  std::thread holder([&] {
    holding = true;
    auto hold = fetch.Hold();
    held = true;
    {
      std::lock_guard<std::mutex> lock(mutex);
      events.push_back("held");
    }
    fetch.Request(2, 0);
    {
      std::lock_guard<std::mutex> lock(mutex);
      events.push_back("let go");
    }
    held = false;
  });
  ASSERT_TRUE(testenv::WaitUntil([&] { return holding.load(); }));
  {
    std::lock_guard<std::mutex> lock(mutex);
    gateOpen = true;
  }
  changed.notify_all();
  holder.join();
  ASSERT_TRUE(testenv::WaitUntil([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return events.size() == 6;
  }));
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(events, (std::vector<std::string>{"start 1", "end 1", "held", "let go", "start 2", "end 2"}));
  EXPECT_FALSE(fetchedWhileHeld.load());
}

}  // namespace
