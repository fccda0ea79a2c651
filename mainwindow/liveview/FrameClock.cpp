#include "mainwindow/liveview/FrameClock.h"

#include "platform/ThreadName.h"

#include <chrono>

FrameClock::~FrameClock() { Stop(); }

bool FrameClock::Running() const { return thread_.joinable(); }

void FrameClock::Start(double framesPerSecond, std::function<void()> tick) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    period_ = FrameSchedule::PeriodOf(framesPerSecond);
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

FrameSchedule::Clock::duration FrameClock::Period() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return period_;
}

void FrameClock::Run() {
  threads::NameThisThread("clock");
  using Clock = FrameSchedule::Clock;
  std::unique_lock<std::mutex> lock(mutex_);
  FrameSchedule schedule(period_, Clock::now());
  auto last = Clock::now();
  while (!stop_) {
    auto tick = tick_;
    schedule.SetPeriod(period_);
    lock.unlock();
    const auto now = Clock::now();
    intervalMs_.store(std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
    if (!pending_.exchange(true)) {
      if (tick) tick();
    } else {
      skipped_.fetch_add(1);
    }
    const auto next = schedule.Next(Clock::now());
    lock.lock();
    wake_.wait_until(lock, next, [this] { return stop_; });
  }
}
