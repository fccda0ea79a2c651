/*
 * Calls a function at a steady rate on a thread of its own. Start launches the thread or, when it
 * already runs, just swaps the rate and the function; Stop wakes and joins it. While pending_ is
 * still set, a due tick is counted as skipped instead of piling up.
 */
#include "mainwindow/FrameClock.h"

#include <chrono>
#include <pthread.h>

namespace {
// 60 fps gives 16,666,666 ns; zero or less falls back to about 30 fps.
long long PeriodNs(double fps) { return fps > 0 ? static_cast<long long>(1e9 / fps) : 33'333'333LL; }
}  // namespace

FrameClock::~FrameClock() { Stop(); }

bool FrameClock::Running() const { return thread_.joinable(); }

void FrameClock::Start(double framesPerSecond, std::function<void()> tick) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    periodNs_ = PeriodNs(framesPerSecond);
    tick_ = std::move(tick);
    stop_ = false;
  }
  wake_.notify_all();
  if (thread_.joinable()) return;
  pending_.store(false);
  thread_ = std::thread([this] { Run(); });
}

void FrameClock::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void FrameClock::Run() {
  pthread_setname_np(pthread_self(), "frame-clock");
  using Clock = std::chrono::steady_clock;
  auto next = Clock::now();
  auto last = next;
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    const auto period = std::chrono::nanoseconds(periodNs_);
    auto tick = tick_;
    // Unlocked during the tick, so the tick may call Start and other threads need not wait for it.
    lock.unlock();
    const auto now = Clock::now();
    intervalMs_.store(std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
    if (!pending_.exchange(true)) {
      if (tick) tick();
    } else {
      skipped_.fetch_add(1);
    }
    // Counted from the last deadline, not from now, so small delays do not add up.
    next += period;
    // After a long stall, start a new schedule rather than firing a burst of late ticks.
    if (next < Clock::now() - period) next = Clock::now();
    lock.lock();
    // Only a stop ends the wait early; a new rate counts from the next round.
    wake_.wait_until(lock, next, [this] { return stop_; });
  }
}
