// The live view under a real main window: frames shown per second and GUI-thread time per tick
// with a 1280x720 camera at 30 frames a second, at delay 0 and at a delay of five seconds (from
// the disk ring). Needs a display (run under xvfb-run); pin it to two cores with taskset to
// measure as on a two-core laptop.

#include "video/ImagePanel.h"  // before anything that includes the system's GL header

#include "mainwindow/MainFrame.h"
#include "tests/support/TestEnv.h"
#include "video/Record.h"

#include <benchmark/benchmark.h>
#include <wx/app.h>

#include <atomic>
#include <cstdlib>
#include <ctime>

namespace {

using testenv::PaintCounter;

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void LiveView(benchmark::State& state) {
  const int delayFrames = int(state.range(0));
  testenv::TempHome home;
  ::setenv("ORVIKLEAP_TEST_CAMERA",
           "videotestsrc is-live=true pattern=ball ! video/x-raw,width=1280,height=720,framerate=30/1 ! "
           "videoconvert ! video/x-raw,format=BGR ! appsink",
           1);
  testenv::StartToolkit();
  auto* frame = new MainFrame("bench");
  testenv::PumpEvents(1000 + delayFrames * 40);  // fill the rings past the delay
  frame->SetDelay(delayFrames);
  testenv::PumpEvents(500);

  for (auto _ : state) {
    PaintCounter counter(frame->imagePanel);
    const double cpu0 = ThreadCpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    testenv::PumpEvents(10000);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = ThreadCpuMs() - cpu0;
    state.SetIterationTime(seconds);
    state.counters["shown_per_s"] = counter.paints / seconds;
    state.counters["shown_vs_camera"] = counter.paints / seconds / 30.0;  // goal >= 0.95
    state.counters["ticks_per_s"] = counter.ticks / seconds;
    state.counters["gui_ms_per_tick"] = counter.ticks ? cpu / counter.ticks : 0;
    state.counters["captured_fps"] = frame->record ? 1000.0 / std::max(1.0, frame->record->lastIntervalMs.load()) : 0;
  }
  frame->Destroy();
  testenv::PumpEvents(200);
}

BENCHMARK(LiveView)->Arg(0)->Arg(150)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
