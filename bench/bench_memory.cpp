// Private memory of the whole program with a live test camera: the real main window, its rings,
// view and writer, measured at 20 s and at the end (2 minutes unless ORVIK_BENCH_MEMORY_SECONDS
// says otherwise), as a ratio to the memory ring's size, with the shown frame rate beside it.
// Needs a display (run under xvfb-run); pin it to two cores with taskset as on a coach's laptop.

#include "video/ImagePanel.h"  // before anything that includes the system's GL header

#include "mainwindow/MainFrame.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WindowProbe.h"

#include <benchmark/benchmark.h>
#include <wx/app.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Anonymous (private) memory of this process, in bytes.
double AnonymousBytes() {
  std::ifstream in("/proc/self/smaps_rollup");
  std::string key;
  double kilobytes = 0;
  while (in >> key) {
    if (key == "Anonymous:") {
      in >> kilobytes;
      break;
    }
    in.ignore(1 << 12, '\n');
  }
  return kilobytes * 1024;
}

using testenv::PaintCounter;

// Args: frame height (720 or 1080), delay in frames, 1 to record during the measurement.
void PrivateMemory(benchmark::State& state) {
  const int height = int(state.range(0));
  const int width = height * 16 / 9;
  const int delayFrames = int(state.range(1));
  const bool recording = state.range(2) != 0;
  const char* secondsText = std::getenv("ORVIK_BENCH_MEMORY_SECONDS");
  const double totalSeconds = std::max(25.0, secondsText ? std::atof(secondsText) : 120.0);

  testenv::TempHome home;
  const std::string pipeline = "videotestsrc is-live=true pattern=ball ! video/x-raw,width=" + std::to_string(width) +
                               ",height=" + std::to_string(height) +
                               ",framerate=30/1 ! videoconvert ! video/x-raw,format=BGR ! appsink max-buffers=1 drop=true";
  ::setenv("ORVIKLEAP_TEST_CAMERA", pipeline.c_str(), 1);
  testenv::StartToolkit();
  auto* frame = new MainFrame("bench");
  const WindowProbe probe(frame);
  const auto started = std::chrono::steady_clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
  testenv::PumpEvents(1000 + delayFrames * 40);  // fill the rings past the delay
  frame->SetDelay(delayFrames);
  if (recording) frame->ToggleRecording();

  for (auto _ : state) {
    PaintCounter counter(probe.LiveView());
    const double shownFrom = elapsed();
    while (elapsed() < 20) testenv::PumpEvents(100);
    const double at20 = AnonymousBytes();
    while (elapsed() < totalSeconds) testenv::PumpEvents(100);
    const double atEnd = AnonymousBytes();
    const double ring = 30.0 * width * height * 3;
    state.SetIterationTime(elapsed() - shownFrom);
    state.counters["ring_MB"] = ring / 1e6;
    state.counters["private_20s_MB"] = at20 / 1e6;
    state.counters["private_end_MB"] = atEnd / 1e6;
    state.counters["end_over_ring_MB"] = (atEnd - ring) / 1e6;
    state.counters["ratio_to_ring"] = atEnd / ring;
    state.counters["growth_MB"] = (atEnd - at20) / 1e6;
    state.counters["shown_per_s"] = counter.paints / (elapsed() - shownFrom);
    state.counters["seconds"] = totalSeconds;
  }
  if (recording) frame->ToggleRecording();
  frame->Destroy();
  testenv::PumpEvents(200);
}

BENCHMARK(PrivateMemory)
    ->Args({1080, 0, 0})
    ->Args({1080, 150, 0})
    ->Args({1080, 0, 1})
    ->Args({720, 0, 0})
    ->Args({720, 0, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
