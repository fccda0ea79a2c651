// Opening the settings window: building it with its three pages and showing it (goal under
// 300 ms), against building the main window with its live view in the same run.
// Needs a display (scripts/bench.sh runs it under xvfb-run when there is none).

#include "video/ImagePanel.h"  // before anything that includes the system's GL header

#include "mainwindow/MainFrame.h"
#include "settings/SettingsWindow.h"
#include "tests/support/TestEnv.h"

#include <benchmark/benchmark.h>
#include <wx/app.h>

#include <chrono>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void OpenSettingsWindow(benchmark::State& state) {
  testenv::TempHome home;
  ::setenv("ORVIKLEAP_TEST_CAMERA",
           "videotestsrc is-live=true ! video/x-raw,width=640,height=480,framerate=30/1 ! videoconvert ! appsink", 1);
  testenv::StartToolkit();

  double mainMs = 0, settingsMs = 0;
  int runs = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto* frame = new MainFrame("bench");
    wxTheApp->ProcessPendingEvents();
    const auto t1 = Clock::now();
    wxCommandEvent command(wxEVT_MENU);
    frame->OnSettings(command);
    wxTheApp->ProcessPendingEvents();
    const auto t2 = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    mainMs += Ms(t1 - t0);
    settingsMs += Ms(t2 - t1);
    ++runs;
    frame->Destroy();
    testenv::PumpEvents(300);
  }
  state.counters["settings_ms"] = settingsMs / runs;
  state.counters["main_window_ms"] = mainMs / runs;
  state.counters["ratio_to_main_window"] = settingsMs / mainMs;
  state.counters["goal_ratio"] = 300.0 / (settingsMs / runs);  // goal / measured, >= 1 meets it
}
BENCHMARK(OpenSettingsWindow)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
