// The live view as the program opens: the real main window, maximized on a 1920x1080 screen of
// its own (Xvfb) under openbox, with a 1920x1080 test camera at 30 or 60 frames a second. It
// counts the new pictures shown per second, against the camera's rate and against a reference:
// a plain GL window, written here, that uploads and draws the same camera's frames as they come,
// in the same process and on the same cores. The event loop is the toolkit's own, as in the
// program. Cases: delay 0 and 5 s, 60 fps, a drawing drag and a pan at 30 pointer moves a
// second (the pointer is driven from a thread of its own, as a user's hand would be, so it never
// waits for the program), and a 1080p H.264 playback beside the live view. Playback4K plays a
// 3840x2160 H.264 file in the playback area. LiveRecording takes 10 s at 720p and 1080p, delay 0
// and 5 s, with two busy processes beside. Pin it as the machine under test: taskset -c 0,1
// (taskset -c 0-3 for Playback4K).

// The GL loader must come before any other GL header (wx/glcanvas.h brings GL/gl.h).
#include <epoxy/gl.h>

#include "video/ImagePanel.h"

#include "uibase/GuiWakeup.h"
#include "mainwindow/MainFrame.h"
#include "mainwindow/PlaybackBar.h"
#include "platform/IniFile.h"
#include "tests/support/FrameVideo.h"
#include "tests/support/LiveProbe.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestHome.h"
#include "tests/support/WindowProbe.h"
#include "video/CameraSource.h"
#include "video/DelayRings.h"

#include <benchmark/benchmark.h>
#include <opencv2/videoio.hpp>
#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kMeasureMs = 10000;

testenv::TempHome& Home() {
  static testenv::TempHome home;
  return home;
}

void StartDisplay() {
  static bool started = false;
  if (started) return;
  started = true;
  Home();
  testenv::UsePrivateDisplay();
  testenv::StartToolkit();
  if (!testenv::StartWindowManager()) std::fprintf(stderr, "no window manager: the window is not maximized\n");
}

// The camera's rate is also the one the settings ask for: the capture is paced by it.
void AskForRate(int fps) {
  std::error_code ignored;
  fs::create_directories(Home().PreferencesFile().parent_path(), ignored);
  ini::WriteValue(Home().PreferencesFile(), "Settings", "fps", std::to_string(fps));
  ini::WriteValue(Home().PreferencesFile(), "Settings", "ResolutionX", "1920");
  ini::WriteValue(Home().PreferencesFile(), "Settings", "ResolutionY", "1080");
}

std::string Camera(int fps) {
  return "videotestsrc is-live=true pattern=ball ! video/x-raw,format=BGR,width=1920,height=1080,framerate=" +
         std::to_string(fps) + "/1 ! appsink max-buffers=1 drop=true";
}

// The toolkit's own loop, as the program runs it, for the given time.
void RunLoopFor(int milliseconds) {
  wxGUIEventLoop loop;
  wxEventLoopActivator activate(&loop);
  wxTimer stop;
  stop.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { loop.Exit(); });
  stop.StartOnce(milliseconds);
  loop.Run();
}

std::uint64_t Pictures(ImagePanelGL* view) { return view->shownFrame.Latest().serial; }

// Paints that showed another camera frame than the paint before, where Pictures counts every
// paint of a frame handed over, the same one again included. The unmirrored live view shows the
// memory ring's frames themselves, so a frame is known by its pixels; the last one is held, so
// no other frame can be made in them meanwhile. (A delay beyond the memory ring decodes each
// hand-over afresh and counts as Pictures does.)
class NewPictures {
 public:
  explicit NewPictures(ImagePanelGL* view) : shown_(view->shownFrame) {
    const ShownFrame::Picture latest = shown_.Latest();
    seen_ = latest.serial;
    last_ = latest.frame;
    shown_.ArmRecent(64);
    drain_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Drain(); });
    drain_.Start(50);
  }
  ~NewPictures() { shown_.DisarmRecent(); }
  long Count() {
    drain_.Stop();
    Drain();
    return count_;
  }

 private:
  void Drain() {
    for (const ShownFrame::Picture& picture : shown_.NewSince(seen_, Clock::now())) {
      if (picture.frame.data != last_.data) ++count_;
      last_ = picture.frame;
      seen_ = picture.serial;
    }
  }

  ShownFrame& shown_;
  std::uint64_t seen_ = 0;
  cv::Mat last_;
  long count_ = 0;
  wxTimer drain_;
};

// A held left button moving 30 times a second between two screen points, until stopped.
class PointerHand {
 public:
  PointerHand(wxPoint from, wxPoint to) : from_(from), to_(to) {
    thread_ = std::thread([this] { Run(); });
  }
  ~PointerHand() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Run() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    XTestFakeMotionEvent(display, -1, from_.x, from_.y, 0);
    XTestFakeButtonEvent(display, 1, True, 0);
    XFlush(display);
    auto next = Clock::now();
    for (int step = 0; !stop_; ++step) {
      const double t = (step % 60) / 30.0;  // there in a second and back in the next
      const double share = t <= 1 ? t : 2 - t;
      XTestFakeMotionEvent(display, -1, from_.x + int((to_.x - from_.x) * share),
                           from_.y + int((to_.y - from_.y) * share), 0);
      XFlush(display);
      next += std::chrono::microseconds(33333);
      std::this_thread::sleep_until(next);
    }
    XTestFakeButtonEvent(display, 1, False, 0);
    XCloseDisplay(display);
  }

  wxPoint from_, to_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

fs::path NumberedFile(cv::Size size, int frames) {
  static std::map<int, fs::path> made;
  auto it = made.find(size.width);
  if (it != made.end()) return it->second;
  const fs::path path = Home().Root() / ("playback-" + std::to_string(size.width) + ".mp4");
  if (!framevideo::WriteRecording(path, frames, size, 30, "H264", 8)) return {};
  return made[size.width] = path;
}

// ---- The reference: the camera's frames uploaded and drawn as they come, nothing else ----

const char* const kVertex = R"(#version 330 core
layout (location = 0) in vec2 aPos;
out vec2 uv;
void main() { uv = vec2((aPos.x + 1.0) / 2.0, (1.0 - aPos.y) / 2.0); gl_Position = vec4(aPos, 0.0, 1.0); }
)";
const char* const kFragment = R"(#version 330 core
in vec2 uv;
uniform sampler2D picture;
out vec4 colour;
void main() { colour = texture(picture, uv); }
)";

class ReferenceView : public wxGLCanvas {
 public:
  explicit ReferenceView(wxWindow* parent, wxGLAttributes& attributes)
      : wxGLCanvas(parent, attributes), wakeup_([this] { Draw(false); }) {
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
      wxPaintDC dc(this);
      Draw(true);
    });
  }
  ~ReferenceView() override { delete context_; }

  void Show(cv::Mat frame) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      latest_ = std::move(frame);
    }
    wakeup_.Post();
  }

  std::atomic<long> drawn{0};

 private:
  void Draw(bool exposed) {
    cv::Mat frame;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      std::swap(frame, latest_);
    }
    if (!context_) SetUp();
    if (frame.empty() && !exposed) return;  // a wake-up for a frame drawn already
    SetCurrent(*context_);
    const wxSize size = GetClientSize();
    glViewport(0, 0, size.x, size.y);
    glClear(GL_COLOR_BUFFER_BIT);
    if (!frame.empty()) {
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      glBindTexture(GL_TEXTURE_2D, texture_);
      if (frame.size() != textureSize_) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, frame.cols, frame.rows, 0, GL_BGR, GL_UNSIGNED_BYTE, frame.data);
        textureSize_ = frame.size();
      } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, frame.cols, frame.rows, GL_BGR, GL_UNSIGNED_BYTE, frame.data);
      }
      ++drawn;
    }
    if (textureSize_.width > 0) glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    SwapBuffers();
  }

  void SetUp() {
    wxGLContextAttrs attributes;
    attributes.PlatformDefaults().CoreProfile().OGLVersion(3, 3).EndList();
    context_ = new wxGLContext(this, nullptr, &attributes);
    SetCurrent(*context_);
    auto shader = [](GLenum kind, const char* source) {
      const GLuint s = glCreateShader(kind);
      glShaderSource(s, 1, &source, nullptr);
      glCompileShader(s);
      return s;
    };
    const GLuint program = glCreateProgram();
    glAttachShader(program, shader(GL_VERTEX_SHADER, kVertex));
    glAttachShader(program, shader(GL_FRAGMENT_SHADER, kFragment));
    glLinkProgram(program);
    glUseProgram(program);
    const float quad[8] = {-1, 1, 1, 1, 1, -1, -1, -1};
    GLuint vao = 0, vbo = 0;
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
    glEnableVertexAttribArray(0);
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glClearColor(0.08f, 0.08f, 0.08f, 1.0f);
  }

  wxGLContext* context_ = nullptr;
  GLuint texture_ = 0;
  cv::Size textureSize_;
  std::mutex mutex_;
  cv::Mat latest_;
  GuiWakeup wakeup_;
};

// New pictures per second that the reference shows of the camera in a view of the given size
// (the size the program's live view shows the picture at, so both fill as many pixels);
// measured once per rate and size.
double ReferenceRate(int fps, wxSize size) {
  static std::map<std::tuple<int, int, int>, double> measured;
  const auto key = std::make_tuple(fps, size.x, size.y);
  if (measured.count(key)) return measured[key];
  auto* window = new wxFrame(nullptr, wxID_ANY, "reference");
  wxGLAttributes attributes;
  attributes.PlatformDefaults().RGBA().DoubleBuffer().Depth(24).EndList();
  auto* view = new ReferenceView(window, attributes);
  window->SetClientSize(size);
  window->Show();
  RunLoopFor(1000);
  std::atomic<bool> stop{false};
  std::thread camera([&] {
    cv::VideoCapture capture(Camera(fps), cv::CAP_GSTREAMER);
    cv::Mat frame;
    while (!stop && capture.read(frame)) view->Show(frame.clone());
  });
  RunLoopFor(1500);
  const long before = view->drawn;
  const auto t0 = Clock::now();
  RunLoopFor(kMeasureMs);
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  const double rate = double(view->drawn - before) / seconds;
  stop = true;
  camera.join();
  window->Destroy();
  RunLoopFor(300);
  return measured[key] = rate;
}

// ---- The program ----

enum Activity { kIdle = 0, kDrawingDrag = 1, kPan = 2 };

// Args: camera rate, delay in frames, activity, 1 with a 1080p playback beside the live view.
void LiveView(benchmark::State& state) {
  const int fps = int(state.range(0));
  const int delayFrames = int(state.range(1));
  const auto activity = Activity(state.range(2));
  const bool playback = state.range(3) != 0;
  StartDisplay();
  const fs::path file = playback ? NumberedFile({1920, 1080}, 600) : fs::path();

  ::setenv("ORVIKLEAP_TEST_CAMERA", Camera(fps).c_str(), 1);
  AskForRate(fps);
  testenv::ServeOnAnyFreePort();
  auto* frame = new MainFrame("bench");
  const WindowProbe probe(frame);
  RunLoopFor(1500 + delayFrames * 1000 / fps);  // fill the rings past the delay
  frame->SetDelay(delayFrames);
  if (playback) frame->OpenVideo(file.string());
  RunLoopFor(1500);
  ImagePanelGL* view = probe.LiveView();
  const wxRect picture = view->video ? view->video->rect : wxRect(0, 0, 400, 300);
  const wxPoint origin = view->GetScreenPosition();
  const wxPoint from = origin + picture.GetTopLeft() + wxPoint(picture.width / 4, picture.height / 4);
  const wxPoint to = from + wxPoint(picture.width / 3, picture.height / 3);
  probe.SetToolMode(activity == kDrawingDrag ? 2 : 0);

  for (auto _ : state) {
    std::unique_ptr<PointerHand> hand;
    if (activity != kIdle) hand = std::make_unique<PointerHand>(from, to);
    RunLoopFor(500);
    const auto liveBefore = Pictures(view);
    const auto storedBefore = liveprobe::Rings(frame)->FramesStored();
    const auto skippedBefore = liveprobe::Live(frame).SkippedTicks();
    const auto playedBefore = playback ? Pictures(probe.PlaybackView()) : 0;
    NewPictures fresh(view);
    const auto t0 = Clock::now();
    RunLoopFor(kMeasureMs);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const double shown = double(Pictures(view) - liveBefore) / seconds;
    const double fresh_per_s = double(fresh.Count()) / seconds;
    hand.reset();
    state.SetIterationTime(seconds);
    // Paints, and the paints that showed another camera frame than the one before: the goals
    // are about the latter.
    state.counters["shown_per_s"] = shown;
    state.counters["new_per_s"] = fresh_per_s;
    state.counters["ratio_to_camera"] = fresh_per_s / fps;
    state.counters["captured_fps"] = 1000.0 / std::max(1.0, liveprobe::Camera(frame)->LastIntervalMs());
    // Whether the camera side kept up, and how many ticks found the last one still unhandled.
    state.counters["stored_per_s"] = double(liveprobe::Rings(frame)->FramesStored() - storedBefore) / seconds;
    state.counters["skipped_ticks_per_s"] = double(liveprobe::Live(frame).SkippedTicks() - skippedBefore) / seconds;
    if (playback) state.counters["playback_per_s"] = double(Pictures(probe.PlaybackView()) - playedBefore) / seconds;
  }
  const wxSize shownSize = view->video ? view->video->rect.GetSize() : wxSize(1280, 720);
  const char* names[] = {"idle", "drawing drag", "pan"};
  state.SetLabel("1080p" + std::to_string(fps) + ", delay " + std::to_string(delayFrames * 1000 / fps / 1000) +
                 " s, " + names[activity] + (playback ? ", 1080p playback beside" : ""));
  frame->Destroy();
  RunLoopFor(500);
  // Afterwards, on its own: the two never share the cores.
  const double reference = ReferenceRate(fps, shownSize);
  state.counters["reference_per_s"] = reference;
  state.counters["ratio_to_reference"] = reference > 0 ? state.counters["new_per_s"] / reference : 0;
}

BENCHMARK(LiveView)
    ->Args({30, 0, kIdle, 0})
    ->Args({30, 150, kIdle, 0})
    ->Args({60, 0, kIdle, 0})
    ->Args({30, 0, kDrawingDrag, 0})
    ->Args({30, 0, kPan, 0})
    ->Args({30, 0, kIdle, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// A 3840x2160 H.264 file (30 fps) played in the playback area beside the live view.
void Playback4K(benchmark::State& state) {
  StartDisplay();
  const fs::path file = NumberedFile({3840, 2160}, 240);  // 8 s: measured before its end
  ::setenv("ORVIKLEAP_TEST_CAMERA", Camera(30).c_str(), 1);
  AskForRate(30);
  testenv::ServeOnAnyFreePort();
  auto* frame = new MainFrame("bench");
  const WindowProbe probe(frame);
  RunLoopFor(1500);
  frame->OpenVideo(file.string());
  RunLoopFor(1500);
  for (auto _ : state) {
    const auto before = Pictures(probe.PlaybackView());
    const auto t0 = Clock::now();
    RunLoopFor(5000);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const double shown = double(Pictures(probe.PlaybackView()) - before) / seconds;
    state.SetIterationTime(seconds);
    state.counters["shown_per_s"] = shown;
    state.counters["ratio_to_file"] = shown / 30;
  }
  state.SetLabel("3840x2160 H.264 at 30 fps");
  frame->Destroy();
  RunLoopFor(500);
}

BENCHMARK(Playback4K)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Other work on the same cores: programs of their own that spin until they are stopped. They
// inherit the benchmark's cores (taskset). Spawned, not forked: a forked copy would share the
// program's memory copy-on-write, so that every page the program writes after the fork (each
// frame buffer of every thread) would cost a fault and a copy, which other programs on the
// machine never impose.
class BusyProcesses {
 public:
  explicit BusyProcesses(int count) {
    char shell[] = "sh", option[] = "-c", spin[] = "while :; do :; done";
    char* argv[] = {shell, option, spin, nullptr};
    for (int i = 0; i < count; ++i) {
      pid_t pid = 0;
      if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) == 0) pids_.push_back(pid);
    }
  }
  ~BusyProcesses() {
    for (pid_t pid : pids_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

 private:
  std::vector<pid_t> pids_;
};

// A 10 s take in the real main window from a frame-numbered camera at 30 fps, with two busy
// processes on the same cores: how many of the file's frame-to-frame steps are +1 (each camera
// frame once, in order), and the file's length against the take's time.
void LiveRecording(benchmark::State& state) {
  const cv::Size size = state.range(0) == 720 ? cv::Size(1280, 720) : cv::Size(1920, 1080);
  const int delayFrames = int(state.range(1));
  StartDisplay();
  const fs::path camera = Home().Root() / ("camera-" + std::to_string(size.height) + ".avi");
  if (!fs::exists(camera) && !framevideo::WriteVideo(camera, 900, size, 30)) {
    state.SkipWithError("the camera's file could not be written");
    return;
  }
  ::setenv("ORVIKLEAP_TEST_CAMERA", camera.c_str(), 1);
  AskForRate(30);
  ini::WriteValue(Home().PreferencesFile(), "Settings", "ResolutionX", std::to_string(size.width));
  ini::WriteValue(Home().PreferencesFile(), "Settings", "ResolutionY", std::to_string(size.height));
  testenv::ServeOnAnyFreePort();
  auto* frame = new MainFrame("bench");
  const WindowProbe probe(frame);
  RunLoopFor(1500 + delayFrames * 1000 / 30);
  frame->SetDelay(delayFrames);
  RunLoopFor(1000);
  for (auto _ : state) {
    BusyProcesses busy(2);
    RunLoopFor(500);
    const std::int64_t storedBefore = liveprobe::Rings(frame)->FramesStored();
    const std::int64_t leftOutBefore = liveprobe::Rings(frame)->FramesLeftOut();
    const auto t0 = Clock::now();
    frame->ToggleRecording();
    const std::string name = probe.LastFile();
    RunLoopFor(kMeasureMs);
    frame->ToggleRecording();
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    // What the camera gave during the take against its rate (a shortfall comes back as repeats),
    // and the frames the disk ring left out (at a delay beyond memory, gaps).
    state.counters["camera_ratio"] = double(liveprobe::Rings(frame)->FramesStored() - storedBefore) / (30 * seconds);
    state.counters["ring_left_out"] = double(liveprobe::Rings(frame)->FramesLeftOut() - leftOutBefore);
    probe.FinishRecording();
    const framevideo::VideoFacts facts = framevideo::ReadVideo(probe.DayFolder() / name);
    int pairs = 0, plusOne = 0, repeats = 0, gaps = 0;
    for (std::size_t i = 1; i < facts.numbers.size(); ++i) {
      ++pairs;
      const int step = facts.numbers[i] - facts.numbers[i - 1];
      plusOne += facts.numbers[i - 1] >= 0 && step == 1;
      repeats += step == 0;
      gaps += step > 1;
    }
    state.counters["repeats"] = repeats;
    state.counters["gaps"] = gaps;
    state.SetIterationTime(seconds);
    state.counters["steps_plus_one"] = pairs ? double(plusOne) / pairs : 0;
    state.counters["length_ratio"] = facts.fps > 0 ? facts.frames / facts.fps / seconds : 0;
    state.counters["frames"] = facts.frames;
  }
  state.SetLabel(std::to_string(size.height) + "p30, delay " + std::to_string(delayFrames / 30) +
                 " s, two busy processes beside");
  frame->Destroy();
  RunLoopFor(500);
}

BENCHMARK(LiveRecording)
    ->Args({720, 0})
    ->Args({720, 150})
    ->Args({1080, 0})
    ->Args({1080, 150})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
