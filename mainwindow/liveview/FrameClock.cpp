/*
 * Calls a callback at a steady pace on its own thread. Start and Stop change the settings under
 * the mutex, and the loop rereads them each pass. A tick goes out only if pending was clear.
 */
#include "mainwindow/liveview/FrameClock.h"

#include "platform/ThreadName.h"

#include <chrono>

FrameClock::~FrameClock() { Stop(); }

bool FrameClock::Running() const { return thread.joinable(); }

void FrameClock::Start(double framesPerSecond, std::function<void()> tick) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    period = FrameSchedule::PeriodOf(framesPerSecond);
    onTick = std::move(tick);
    stop = false;
  }
  wake.notify_all();
  if (thread.joinable()) return;
  // A tick left unhandled before a Stop would otherwise make the new thread skip its ticks.
  pending.store(false);
  thread = std::thread([this] { Run(); });
}

void FrameClock::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
  }
  wake.notify_all();
  if (thread.joinable()) thread.join();
}

FrameSchedule::Clock::duration FrameClock::Period() const {
  std::lock_guard<std::mutex> lock(mutex);
  return period;
}

void FrameClock::Run() {
  threads::NameThisThread("clock");
  using Clock = FrameSchedule::Clock;
  std::unique_lock<std::mutex> lock(mutex);
  FrameSchedule schedule(period, Clock::now());
  auto last = Clock::now();
  while (!stop) {
    // Copied under the lock, so Start can replace the callback while this one runs unlocked.
    auto tick = onTick;
    schedule.SetPeriod(period);
    lock.unlock();
    const auto now = Clock::now();
    intervalMs.store(std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
    if (!pending.exchange(true)) {
      if (tick) tick();
    } else {
      skipped.fetch_add(1);
    }
    const auto next = schedule.Next(Clock::now());
    lock.lock();
    // Only stop ends this wait early; a new rate counts from the next pass.
    wake.wait_until(lock, next, [this] { return stop; });
  }
}
