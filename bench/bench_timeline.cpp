// The time line on the GUI thread. The model's per-frame step (real time, slow motion,
// catching up to live, and a loop that wraps every 300 frames) against the frame period
// (33 ms at 30 fps); and the panel itself: one paint of a 1920-pixel-wide strip (goal under
// 3 ms) and the per-frame step as the main window queues it (goal under 0.1 ms).
//
// The panel needs a display: run under xvfb-run or with DISPLAY set (scripts/bench.sh does).

#include "mainwindow/MainFrame.h"
#include "mainwindow/TimeLine.h"
#include "mainwindow/timelinemodel/TimeLineModel.h"
#include "tests/support/TestEnv.h"
#include "tests/support/LiveProbe.h"
#include "widgets/OrvikSlider.h"

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/dcmemory.h>

#include <string>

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

// ---- the panel ------------------------------------------------------------------------------

constexpr int kPanelWidth = 1920;
constexpr int kPanelHeight = 160;

// The toolkit, a bare main window in a throw-away home (its preferences file must not land in
// the user's), and a time line on it with three minutes buffered at 30 fps.
class Gui {
 public:
  Gui() {
    testenv::StartToolkit();
    frame = new MainFrame("bench", MainFrame::Bare{});
    liveprobe::FillRings(frame, 3 * 60 * 30);
    frame->SetClientSize(kPanelWidth, kPanelHeight);
    timeLine = new TimeLine(frame, -1, wxDefaultPosition, wxSize(kPanelWidth, kPanelHeight), frame);
    frame->Show();
    timeLine->SetFps(30);
    timeLine->SendSizeEvent();
    testenv::PumpEvents(100);
  }
  ~Gui() {
    frame->Destroy();
    testenv::PumpEvents(50);
    wxEntryCleanup();
  }

  // Mouse input as the toolkit delivers it to the panel.
  void Mouse(wxEventType type, int x, int y, int wheel = 0) {
    wxMouseEvent e(type);
    e.SetPosition(wxPoint(x, y));
    e.m_wheelRotation = wheel;
    e.m_wheelDelta = 120;
    e.SetEventObject(timeLine);
    timeLine->HandleWindowEvent(e);
    testenv::PumpEvents(10);
  }
  void Speed(int percent) {
    wxCommandEvent e(wxEVT_SLIDER, wxID_ANY);
    e.SetInt(percent);
    e.SetEventObject(timeLine->speedSlider);
    timeLine->speedSlider->HandleWindowEvent(e);
    testenv::PumpEvents(10);
  }

  testenv::TempHome home;  // declared first: outlives the window and the toolkit
  MainFrame* frame = nullptr;
  TimeLine* timeLine = nullptr;
};

Gui& TheGui() {
  static Gui gui;
  return gui;
}

// One paint of the strip into an off-screen picture through the panel's own drawing, with a
// loop and the playhead in view. Argument: the span shown (3600 at start, 7200 most zoomed
// out, which has the most ticks and labels).
void BM_PaintPanel(benchmark::State& state) {
  Gui& gui = TheGui();
  gui.Mouse(wxEVT_LEFT_DOWN, kPanelWidth / 2, 100);
  gui.Mouse(wxEVT_LEFT_UP, kPanelWidth / 2, 100);
  gui.Mouse(wxEVT_RIGHT_DOWN, kPanelWidth / 3, 100);
  gui.Mouse(wxEVT_MOTION, kPanelWidth / 2, 100);
  gui.Mouse(wxEVT_RIGHT_UP, kPanelWidth / 2, 100);
  while (gui.timeLine->Model().Span() < float(state.range(0))) gui.Mouse(wxEVT_MOUSEWHEEL, 10, 100, -120);
  while (gui.timeLine->Model().Span() > float(state.range(0))) gui.Mouse(wxEVT_MOUSEWHEEL, 10, 100, 120);
  wxBitmap bitmap(kPanelWidth, kPanelHeight, 24);
  wxMemoryDC dc(bitmap);
  for (auto _ : state) gui.timeLine->Render(dc);
  state.counters["ticks"] = double(gui.timeLine->ticks.size());
  state.SetLabel("span " + std::to_string(state.range(0)) + " frames, 1920 px");
}
BENCHMARK(BM_PaintPanel)->Arg(3600)->Arg(7200)->Unit(benchmark::kMillisecond);

// The per-frame step as the capture thread hands it over: queued to the panel, then run by the
// toolkit's pending-event processing on the GUI thread. Arguments: speed, loop.
void BM_OnNewFrameQueued(benchmark::State& state) {
  Gui& gui = TheGui();
  gui.Mouse(wxEVT_LEFT_DOWN, kPanelWidth / 2, 100);
  gui.Mouse(wxEVT_LEFT_UP, kPanelWidth / 2, 100);
  gui.Mouse(wxEVT_LEFT_DCLICK, kPanelWidth / 2, 100);  // no loop
  if (state.range(1)) {
    gui.Mouse(wxEVT_RIGHT_DOWN, kPanelWidth / 3, 100);
    gui.Mouse(wxEVT_MOTION, kPanelWidth / 2, 100);
    gui.Mouse(wxEVT_RIGHT_UP, kPanelWidth / 2, 100);
  }
  gui.Speed(int(state.range(0)));
  for (auto _ : state) {
    gui.timeLine->CallAfter(&TimeLine::OnNewFrame);
    wxTheApp->ProcessPendingEvents();
  }
  // Let the invalidated panel paint once before the next benchmark.
  testenv::PumpEvents(20);
  gui.Speed(100);
  state.SetLabel("speed " + std::to_string(state.range(0)) + (state.range(1) ? " loop" : ""));
}
BENCHMARK(BM_OnNewFrameQueued)->Args({100, 0})->Args({50, 0})->Args({100, 1})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
