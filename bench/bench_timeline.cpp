// The time line's per-frame step, which runs on the GUI thread once per captured frame: real
// time, slow motion, catching up to live, and a loop that wraps every 300 frames. The limit it
// is measured against is the frame period (33 ms at 30 fps).

#include "mainwindow/TimeLineModel.h"

#include <benchmark/benchmark.h>

namespace {

TimeLineModel Prepared(int speed, bool loop) {
  TimeLineModel m(3000);
  m.SetFps(30);
  m.SpeedSliderMoved(speed);
  if (loop) {
    // Right-drag over 300 frames of a 3600-pixel strip (one pixel a frame).
    m.RightDown(3600 - 3300, 100, 3600);
    m.Motion(3600 - 3000, 100, 3600);
    m.RightUp();
  }
  return m;
}

void BM_OnNewFrame(benchmark::State& state) {
  TimeLineModel m = Prepared(int(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    auto r = m.OnNewFrame();
    benchmark::DoNotOptimize(r);
    // Catching up reaches live, standing still grows without end: start again so every pass steps.
    if (m.Delay() == 0 || m.Delay() > 1e6f) m.SetDelay(3000);
  }
  state.SetLabel("speed " + std::to_string(state.range(0)) + (state.range(1) ? " loop" : ""));
}
BENCHMARK(BM_OnNewFrame)->Args({100, 0})->Args({50, 0})->Args({0, 0})->Args({200, 0})->Args({100, 1});

// What the panel recomputes on a resize or zoom: the tick list of a full-HD-wide strip.
void BM_BuildTicks(benchmark::State& state) {
  TimeLineModel m;
  m.SetFps(30);
  for (auto _ : state) benchmark::DoNotOptimize(m.BuildTicks(1920));
}
BENCHMARK(BM_BuildTicks);

}  // namespace

BENCHMARK_MAIN();
