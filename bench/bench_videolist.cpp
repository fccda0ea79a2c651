// The recordings list: the GUI-thread time of listing a recording with a 1920x1080 painted
// frame, as a share of one 30 fps frame period (goal < 0.5); and the live view's frames shown
// per second while a 1 GB recording is copied into a collection, against the same span without
// the copy (goal >= 0.98). Needs a display (run under xvfb-run).

#include "video/ImagePanel.h"  // before anything that includes the system's GL header

#include "bench/BenchSupport.h"
#include "library/Collections.h"
#include "library/VideoList.h"
#include "library/VideoListOwner.h"
#include "mainwindow/MainFrame.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WindowProbe.h"

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/frame.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// The least a list needs of its window: a palette, a frame to copy, no server.
class ListOwner : public wxFrame, public WidgetOwner, public VideoListOwner {
 public:
  ListOwner() : wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(400, 900)) {}
  const ThemePalette& Palette() const override { return palette; }
  void RegisterThemedWindow(wxWindow*) override {}
  wxWindow* OwnerWindow() override { return this; }
  WidgetOwner* Widgets() override { return this; }
  void OpenVideo(const std::string&) override {}
  OrvikServer* VideoServer() override { return nullptr; }
  // The clone gives the caller pixels of its own: copying a cv::Mat alone would share them with
  // `shown` beyond the lock.
  cv::Mat CopyShownFrame() override {
    std::lock_guard<std::mutex> lock(mutex);
    return shown.clone();
  }
  fs::path ProgramFolder() const override { return benchsupport::ScratchFolder(); }
  const Translator& Texts() const override { return EnglishOnly(); }
  void LayOutListRow() override {}

  ThemePalette palette = ClassicPalette;
  cv::Mat shown;
  std::mutex mutex;
};

// Times VideoList::AddVideo by itself on the GUI thread. The same path goes in on each pass, and
// the list is emptied whenever it holds 20 entries.
void AddVideo(benchmark::State& state) {
  testenv::StartToolkit();
  wxInitAllImageHandlers();
  auto* owner = new ListOwner;
  // Set before the list exists, so nothing else can be reading the frame yet and the mutex is not
  // needed.
  owner->shown = benchsupport::DistinctFrames({1920, 1080})[0];
  auto* list = new VideoList(owner, wxID_ANY, wxDefaultPosition, wxSize(178, 800), owner);
  owner->Show();
  testenv::PumpEvents(200);
  const fs::path file = benchsupport::ScratchFolder() / "2026-12-16-101010.mp4";
  double totalMs = 0;
  long calls = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    list->AddVideo(file);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    // The library takes seconds: 12 ms is handed over as 0.012.
    state.SetIterationTime(ms / 1000);
    totalMs += ms;
    ++calls;
    state.PauseTiming();
    // Keeps the list short, so that the cost of an add does not drift with the number of passes.
    // The removals and their events fall outside the measured span.
    if (list->videos.size() >= 20) {
      while (!list->videos.empty()) list->RemoveVideo(list->videos.back());
      testenv::PumpEvents(20);
    }
    state.ResumeTiming();
  }
  state.counters["ms_per_add"] = totalMs / calls;
  // A period is 1000 / 30 = 33.3 ms, so 10 ms per add gives a share of 0.3.
  state.counters["share_of_frame_period"] = (totalMs / calls) / (1000.0 / 30);
  // Destroy on a top-level window only schedules the deletion; the events pumped next let it
  // happen.
  owner->Destroy();
  testenv::PumpEvents(100);
}
BENCHMARK(AddVideo)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

using testenv::PaintCounter;

// Counts paints of the live view over two spans of equal length, first with a copy running on the
// copier's thread, then without. The GUI thread pumps events in both.
void ShownWhileCopying(benchmark::State& state) {
  testenv::TempHome home;
  ::setenv("ORVIKLEAP_TEST_CAMERA",
           "videotestsrc is-live=true pattern=ball ! video/x-raw,width=1280,height=720,framerate=30/1 ! "
           "videoconvert ! video/x-raw,format=BGR ! appsink",
           1);
  testenv::StartToolkit();
  auto* frame = new MainFrame("bench");
  const WindowProbe probe(frame);
  testenv::PumpEvents(1500);

  const fs::path source = home.Root() / "big.mp4";
  {
    // The inner scope closes the stream, so the file is written out before a copy reads it. 1024
    // blocks of 1 MiB make 1 GiB.
    std::ofstream out(source, std::ios::binary);
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = char(i * 7);
    for (int i = 0; i < 1024; ++i) out.write(block.data(), std::streamsize(block.size()));
  }
  const fs::path collection = home.Root() / "Collections" / "Team";
  // CopyInto creates no folders, so the target must be there first.
  fs::create_directories(collection);

  for (auto _ : state) {
    // A copy left by an earlier pass would make CopyInto refuse the target. On the first pass
    // there is nothing to remove, which is no error.
    fs::remove(collection / source.filename());
    double withCopy = 0, seconds = 0;
    {
      PaintCounter counter(probe.LiveView());
      collections::Copier copier;
      std::atomic<bool> done{false};
      const auto t0 = std::chrono::steady_clock::now();
      // The callback runs on the copy's thread, hence the atomic. The loop below ends once the
      // copy has reported and at least 3 s have passed: a copy of 1.2 s gives a span of 3 s, one
      // of 5 s a span of about 5 s.
      copier.Start(source, collection, [&](const std::string&) { done = true; });
      while (!done || std::chrono::steady_clock::now() - t0 < std::chrono::seconds(3)) testenv::PumpEvents(20);
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      withCopy = counter.paints / seconds;
    }
    PaintCounter counter(probe.LiveView());
    const auto t0 = std::chrono::steady_clock::now();
    // Runs for as long as the span with the copy, so both rates rest on a similar number of
    // frames.
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() < seconds)
      testenv::PumpEvents(20);
    // Divides by the time really spent, since the last pump can run past the span.
    const double without =
        counter.paints / std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(seconds);
    state.counters["copy_s"] = seconds;
    state.counters["shown_per_s_copying"] = withCopy;
    state.counters["shown_per_s_idle"] = without;
    // 29.4 paints a second with the copy against 30 without give 0.98. Zero stands for an idle
    // view that painted nothing.
    state.counters["ratio"] = without > 0 ? withCopy / without : 0;
  }
  frame->Destroy();
  testenv::PumpEvents(200);
}
BENCHMARK(ShownWhileCopying)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
