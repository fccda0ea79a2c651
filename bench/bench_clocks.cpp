// The program's clocks against their nominal rates, in real time: the live view's frame clock,
// the capture of a live 30 fps source, and the processor time of a capture that shows the
// "no input" picture. Each reports a ratio against the figure it is held to: ticks and stored
// frames against the nominal count (goal >= 0.98), the idle capture's share of one core against
// 5 % (goal <= 1). The tests check the schedules' decisions; these figures are the machine's.

#include "mainwindow/liveview/FrameClock.h"
#include "platform/Preferences.h"
#include "video/CameraSource.h"
#include "video/DelayRings.h"
#include "video/RecordOwner.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double CpuSeconds() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// A camera's owner with preferences of its own in a scratch folder.
class Owner : public RecordOwner {
 public:
  Owner() {
    char folder[] = "/tmp/orvik-bench-clocks-XXXXXX";
    root_ = ::mkdtemp(folder);
    std::ofstream(root_ / "Preferences.ini") << "\n[Settings]\n";
    store_.SetFile(root_ / "Preferences.ini");
  }
  ~Owner() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  const PreferenceStore& Preferences() const { return store_; }
  void OnFrameCaptured(std::int64_t) override { ++captured; }
  std::filesystem::path BufferPath() const { return root_ / "Temp.osv"; }

  std::atomic<long> captured{0};

 private:
  std::filesystem::path root_;
  PreferenceStore store_;
};

// Ticks of the frame clock at 100 a second, each confirmed at once, over five seconds.
void FrameClockRate(benchmark::State& state) {
  for (auto _ : state) {
    FrameClock clock;
    std::atomic<long> ticks{0};
    clock.Start(100.0, [&] {
      ++ticks;
      clock.TickHandled();
    });
    std::this_thread::sleep_for(200ms);
    const long before = ticks;
    const auto start = Clock::now();
    std::this_thread::sleep_for(5s);
    const double seconds = Seconds(Clock::now() - start);
    const long got = ticks - before;
    clock.Stop();
    state.SetIterationTime(seconds);
    state.counters["ticks_per_s"] = got / seconds;
    state.counters["ratio"] = got / (seconds * 100.0);
    state.counters["skipped"] = double(clock.SkippedTicks());
  }
}
BENCHMARK(FrameClockRate)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Frames a live 640x480 source at 30 a second gets stored, over twenty seconds.
void CaptureRate(benchmark::State& state) {
  ::setenv("ORVIKLEAP_TEST_CAMERA",
           "videotestsrc is-live=true pattern=ball ! video/x-raw,format=BGR,width=640,height=480,framerate=30/1 ! "
           "appsink max-buffers=1 drop=true",
           1);
  for (auto _ : state) {
    Owner owner;
    DelayRings rings;
    rings.SetRingFile(owner.BufferPath());
    CameraSource camera(owner.Preferences(), rings, owner);
    if (!camera.OpenCamera(0)) return state.SkipWithError("the test source did not open");
    std::this_thread::sleep_for(1s);
    const long before = owner.captured;
    const auto start = Clock::now();
    std::this_thread::sleep_for(20s);
    const double seconds = Seconds(Clock::now() - start);
    const long got = owner.captured - before;
    camera.StopCapture();
    state.SetIterationTime(seconds);
    state.counters["stored_per_s"] = got / seconds;
    state.counters["ratio"] = got / (seconds * 30.0);
  }
  ::unsetenv("ORVIKLEAP_TEST_CAMERA");
}
BENCHMARK(CaptureRate)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The process's processor time while its capture shows the "no input" picture, over five
// seconds, as a share of one core.
void NoInputCaptureShare(benchmark::State& state) {
  for (auto _ : state) {
    Owner owner;
    DelayRings rings;
    rings.SetRingFile(owner.BufferPath());
    CameraSource camera(owner.Preferences(), rings, owner);
    if (!camera.OpenCamera(-1)) return state.SkipWithError("the no-input picture did not open");
    std::this_thread::sleep_for(500ms);
    const double cpu = CpuSeconds();
    const auto start = Clock::now();
    std::this_thread::sleep_for(5s);
    const double seconds = Seconds(Clock::now() - start);
    const double share = (CpuSeconds() - cpu) / seconds;
    camera.StopCapture();
    state.SetIterationTime(seconds);
    state.counters["core_share"] = share;
    state.counters["ratio"] = share / 0.05;
  }
}
BENCHMARK(NoInputCaptureShare)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
