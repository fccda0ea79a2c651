// The main window's start-up time with a 50 MB Preferences.ini against a start with the
// file a normal first start leaves, measured with the test camera in one run, from building
// the window to its first paint (what the coach sees appear). The large file
// holds the normal settings and 50 MB of other lines: after them in a section of their own,
// or inside [Settings] itself. Needs a display (run under xvfb-run).

#include "video/ImagePanel.h"  // before anything that includes the system's GL header

#include "mainwindow/MainFrame.h"
#include "tests/support/FrameVideo.h"
#include "tests/support/TestEnv.h"

#include <benchmark/benchmark.h>
#include <wx/eventfilter.h>
#include <wx/toplevel.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kLargeBytes = 50'000'000;

enum Shape { kNormal = 0, kLargeOtherSection = 1, kLargeInSettings = 2 };

// 50 MB of short "noteN=text" lines: some 2.2 million keys, as in a file a tool kept adding to.
std::string Filler() {
  std::string lines;
  lines.reserve(kLargeBytes + 100);
  for (int i = 0; lines.size() < kLargeBytes; ++i) lines += "note" + std::to_string(i) + "=kept text\n";
  return lines;
}

// Whether a window of a main window has been painted since it was made.
class FirstPaint : public wxEventFilter {
 public:
  FirstPaint() { wxEvtHandler::AddFilter(this); }
  ~FirstPaint() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() == wxEVT_PAINT)
      if (auto* window = wxDynamicCast(event.GetEventObject(), wxWindow))
        if (!painted && dynamic_cast<MainFrame*>(wxGetTopLevelParent(window))) {
          painted = true;
          at = std::chrono::steady_clock::now();
        }
    return Event_Skip;
  }
  bool painted = false;
  std::chrono::steady_clock::time_point at;
};

// The file that one first start leaves behind, made once.
const std::string& NormalFile() {
  static const std::string normal = [] {
    testenv::TempHome home;
    auto* frame = new MainFrame("bench");
    frame->Destroy();
    testenv::PumpEvents(200);
    return testenv::ReadFile(home.PreferencesFile());
  }();
  return normal;
}

void MainWindowStart(benchmark::State& state) {
  const auto shape = Shape(state.range(0));
  testenv::StartToolkit();
  // The test camera's video, removed when the process ends.
  static const struct Video {
    fs::path path = fs::temp_directory_path() / ("orvik-bench-prefs-" + std::to_string(::getpid()) + ".avi");
    Video() { framevideo::WriteVideo(path, 60, {640, 480}, 30); }
    ~Video() {
      std::error_code ignored;
      fs::remove(path, ignored);
    }
  } video;
  ::setenv("ORVIKLEAP_TEST_CAMERA", video.path.c_str(), 1);
  std::string content = NormalFile();
  if (shape == kLargeOtherSection) content += "[Notes]\n" + Filler();
  if (shape == kLargeInSettings) {
    const auto at = content.find("[Settings]\n");
    content.insert(at == std::string::npos ? 0 : at + 11, Filler());
  }

  for (auto _ : state) {
    testenv::TempHome home;
    fs::create_directories(home.PreferencesFile().parent_path());
    testenv::WriteFile(home.PreferencesFile(), content);
    // A coach's file was saved long before the program starts, not a moment ago.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    FirstPaint paint;
    const auto t0 = std::chrono::steady_clock::now();
    auto* frame = new MainFrame("bench");
    if (!testenv::WaitUntil([&] { return paint.painted; }, 60000)) state.SkipWithError("the window was never painted");
    state.SetIterationTime(std::chrono::duration<double>(paint.at - t0).count());
    frame->Destroy();
    testenv::PumpEvents(200);
  }
  state.counters["file_MB"] = double(content.size()) / 1e6;
  state.SetLabel(shape == kNormal ? "normal file" : shape == kLargeOtherSection ? "50 MB, other section" : "50 MB, in [Settings]");
}

BENCHMARK(MainWindowStart)
    ->Arg(kNormal)
    ->Arg(kLargeOtherSection)
    ->Arg(kLargeInSettings)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
