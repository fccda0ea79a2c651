// One repaint of a 1920x1080 view showing a 1920x1080 picture, timed to glFinish, with 0, 10
// and 100 overlay objects (a third each of lines, rectangles and 3x3 grids); and what a repaint
// allocates and uploads as vertex data, which unchanged objects must not add to.
//
// Needs a display (run under xvfb-run; GL is Mesa's software renderer there). Pin it to two
// cores with taskset to measure as on a two-core laptop (scripts/bench.sh does).

#include <epoxy/gl.h>

#include "mainwindow/MainFrame.h"
#include "tests/support/TestEnv.h"
#include "video/ImagePanel.h"

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/evtloop.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

// Every allocation of the process, counted.
namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Vertex uploads, counted by standing in for the loader's entry points once they are resolved.
long vertexUploads = 0;
PFNGLBUFFERSUBDATAPROC realBufferSubData = nullptr;
PFNGLBUFFERDATAPROC realBufferData = nullptr;

void EPOXY_CALLSPEC CountingBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
  ++vertexUploads;
  realBufferSubData(target, offset, size, data);
}
void EPOXY_CALLSPEC CountingBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
  ++vertexUploads;
  realBufferData(target, size, data, usage);
}

void CountUploads() {
  if (realBufferSubData) return;
  realBufferSubData = epoxy_glBufferSubData;
  realBufferData = epoxy_glBufferData;
  epoxy_glBufferSubData = CountingBufferSubData;
  epoxy_glBufferData = CountingBufferData;
}

using testenv::PaintCounter;

// Runs whatever the toolkit has queued, without sleeping.
void Dispatch() {
  wxTheApp->ProcessPendingEvents();
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  while (loop && loop->Pending()) loop->Dispatch();
}

// One repaint, finished on the GPU.
void Repaint(ImagePanelGL* view, PaintCounter& counter) {
  const long before = counter.paints;
  view->Refresh();
  view->Update();
  while (counter.paints == before) Dispatch();
  view->SetCurrent(*view->context);
  glFinish();
}

struct Scene {
  MainFrame* frame = nullptr;
  ImagePanelGL* view = nullptr;
};

// A view with a picture and `count` objects spread over it, spanned as a drag would span them.
Scene MakeScene(int count) {
  testenv::StartToolkit();
  wxInitAllImageHandlers();
  Scene scene;
  scene.frame = new MainFrame("bench", MainFrame::Bare{});
  scene.frame->SetPosition(wxPoint(0, 0));
  scene.frame->SetClientSize(1920, 1080);
  wxGLAttributes attributes;
  attributes.PlatformDefaults().RGBA().DoubleBuffer().Depth(24).EndList();
  scene.view = new ImagePanelGL(scene.frame, scene.frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, attributes);
  // The drawing panel is a second child of the frame: the view is sized as its one child would be.
  wxFrame* frame = scene.frame;
  ImagePanelGL* filled = scene.view;
  frame->Bind(wxEVT_SIZE, [frame, filled](wxSizeEvent& event) {
    filled->SetSize(frame->GetClientSize());
    event.Skip();
  });
  scene.frame->Show();
  ImagePanelGL* view = scene.view;
  for (int i = 0; i < 400 && !(view->IsGlReady() && view->toolPanel); ++i) testenv::PumpEvents(10);
  if (!view->IsGlReady()) return scene;
  cv::Mat picture(1080, 1920, CV_8UC3);
  cv::randu(picture, cv::Scalar::all(0), cv::Scalar::all(255));
  view->SetImage(picture);
  testenv::PumpEvents(200);

  for (int i = 0; i < count; ++i) {
    const wxPoint at(40 + (i * 97) % 1700, 40 + (i * 61) % 900);
    const wxPoint to = at + wxPoint(150, 120);
    switch (i % 3) {
      case 0:
        view->CreateLine(at);
        view->dragHandle->SetPosition(to - wxPoint(4, 4));
        view->UpdateLineVertices(static_cast<LineGL*>(view->dragObject));
        break;
      case 1:
        view->CreateSquare(at);
        view->dragHandle->SetPosition(to - wxPoint(5, 5));
        view->DragSquareCorner(static_cast<SquareGL*>(view->dragObject));
        break;
      default:
        view->CreateGrid(at);
        view->dragHandle->SetPosition(to - wxPoint(5, 5));
        view->DragGridCorner(static_cast<GridGL*>(view->dragObject));
        break;
    }
    view->creating = false;
    view->dragObject = nullptr;
    view->dragHandle = nullptr;
  }
  // The picture selected, as after the first frame; its handles are outlined in every case.
  view->selected = view->video;
  view->ShowToolPanel();
  testenv::PumpEvents(200);
  return scene;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// Each iteration repaints with the objects, then with the picture alone, so both see the same
// load on a shared machine; the ratio is of the medians.
void BM_Repaint(benchmark::State& state) {
  const int count = int(state.range(0));
  Scene scene = MakeScene(count);
  if (!scene.view || !scene.view->IsGlReady()) {
    state.SkipWithError("no GL view");
    return;
  }
  ImagePanelGL* view = scene.view;
  PaintCounter counter(view);
  for (int i = 0; i < 5; ++i) Repaint(view, counter);  // every buffer made
  CountUploads();
  std::vector<GraphicsObjectGL*> pictureAlone{view->video};
  pictureAlone.reserve(view->objects.size());

  long uploads = 0, allocated = 0, repaints = 0;
  std::vector<double> withObjects, without;
  withObjects.reserve(100000);
  without.reserve(100000);
  for (auto _ : state) {
    const long uploads0 = vertexUploads, allocated0 = allocations.load();
    auto t0 = std::chrono::steady_clock::now();
    Repaint(view, counter);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    uploads += vertexUploads - uploads0;
    allocated += allocations.load() - allocated0;
    ++repaints;
    state.SetIterationTime(ms / 1000);
    withObjects.push_back(ms);

    view->objects.swap(pictureAlone);
    t0 = std::chrono::steady_clock::now();
    Repaint(view, counter);
    without.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    view->objects.swap(pictureAlone);
  }
  const double with = Median(withObjects), alone = Median(without);
  state.counters["objects"] = double(count);
  state.counters["median_ms"] = with;
  state.counters["alone_median_ms"] = alone;
  state.counters["ratio_to_none"] = alone > 0 ? with / alone : 0;
  state.counters["added_ms"] = with - alone;
  state.counters["uploads_per_repaint"] = double(uploads) / double(repaints);
  state.counters["allocations_per_repaint"] = double(allocated) / double(repaints);
  state.SetLabel(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
  scene.frame->Destroy();
  testenv::PumpEvents(100);
}
BENCHMARK(BM_Repaint)->Arg(0)->Arg(10)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
