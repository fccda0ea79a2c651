// The playback area of a real main window whose live view shows a 1280x720 camera at 30 frames
// a second: frames painted per second against the file's rate (and the live view's rate
// meanwhile), paused seeks from the slider's move to the painted frame against a bare OpenCV
// seek-and-read, the section export against ffmpeg re-encoding the same frames, and the core share
// of a playback thread that has nothing to show. Needs a display; pin it to two cores with taskset
// to measure as on a two-core laptop.

#include "video/ImagePanel.h"  // before anything that includes the system's GL header

#include "mainwindow/MainFrame.h"
#include "mainwindow/PlaybackBar.h"
#include "tests/support/FrameVideo.h"
#include "tests/support/LiveProbe.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestHome.h"
#include "tests/support/WindowProbe.h"
#include "widgets/OrvikSlider.h"

#include <benchmark/benchmark.h>
#include <opencv2/videoio.hpp>
#include <wx/app.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <thread>
#include <ctime>
#include <string>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kFps = 30;

using testenv::PaintCounter;

// The home of the run: preferences, recordings and the benchmark's files.
testenv::TempHome& Home() {
  static testenv::TempHome home;
  return home;
}

// The numbered file for a codec and size, written once per process.
fs::path NumberedFile(const std::string& codec, cv::Size size, int frames) {
  static std::map<std::string, fs::path> made;
  const std::string key = codec + std::to_string(size.width) + "x" + std::to_string(size.height) + "-" +
                          std::to_string(frames);
  auto it = made.find(key);
  if (it != made.end()) return it->second;
  const fs::path path = Home().Root() / ("playback-" + key + ".mp4");
  if (!framevideo::WriteRecording(path, frames, size, kFps, codec, 8)) return {};
  return made[key] = path;
}

// One main window for the whole run, its live view on a 1280x720 test camera.
MainFrame* Window() {
  Home();
  static MainFrame* frame = nullptr;
  if (frame) return frame;
  ::setenv("ORVIKLEAP_TEST_CAMERA",
           "videotestsrc is-live=true pattern=ball ! video/x-raw,width=1280,height=720,framerate=30/1 ! "
           "videoconvert ! video/x-raw,format=BGR ! appsink",
           1);
  testenv::StartToolkit();
  frame = new MainFrame("bench");
  testenv::PumpEvents(1500);
  return frame;
}

bool WaitFor(const std::function<bool()>& condition, int milliseconds) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    testenv::PumpEvents(1);
  }
  return true;
}

void PlaybackRate(benchmark::State& state) {
  const std::string codec = state.range(0) == 0 ? "H264" : "mp4v";
  const cv::Size size = state.range(1) == 720 ? cv::Size(1280, 720) : cv::Size(1920, 1080);
  const fs::path file = NumberedFile(codec, size, 300);
  MainFrame* frame = Window();
  const WindowProbe probe(frame);
  frame->OpenVideo(file.string());
  testenv::PumpEvents(1500);
  // Paints that showed a new picture: a repaint of the same one is no frame shown.
  auto pictures = [](ImagePanelGL* view) {
    return view->shownFrame.Latest().serial;
  };
  for (auto _ : state) {
    PaintCounter played(probe.PlaybackView());
    PaintCounter live(probe.LiveView());
    const auto playedBefore = pictures(probe.PlaybackView());
    const auto liveBefore = pictures(probe.LiveView());
    const auto t0 = Clock::now();
    testenv::PumpEvents(8000);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const double shown = double(pictures(probe.PlaybackView()) - playedBefore);
    state.SetIterationTime(seconds);
    state.counters["shown_per_s"] = shown / seconds;
    state.counters["ratio"] = shown / seconds / kFps;
    state.counters["live_per_s"] = double(pictures(probe.LiveView()) - liveBefore) / seconds;
    state.counters["paints_per_s"] = played.paints / seconds;
    state.counters["live_paints_per_s"] = live.paints / seconds;
  }
  state.SetLabel(codec + " " + std::to_string(size.width) + "x" + std::to_string(size.height));
  probe.PlaybackPanel()->CloseVideo();
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

void PausedSeek(benchmark::State& state) {
  const fs::path file = NumberedFile("mp4v", {1920, 1080}, 600);
  MainFrame* frame = Window();
  const WindowProbe probe(frame);
  frame->OpenVideo(file.string());
  testenv::PumpEvents(1000);
  PlaybackBar* bar = probe.PlaybackPanel();
  bar->TogglePlay();
  std::mt19937 random(7);
  std::uniform_int_distribution<int> pick(1, 599);
  std::vector<int> targets(100);
  for (int& t : targets) t = pick(random);

  for (auto _ : state) {
    std::vector<double> ours, bare;
    for (int target : targets) {
      // The slider's own report of a click at the target's value.
      const auto t0 = Clock::now();
      bar->videoSlider->SetValue(target + 1);
      wxCommandEvent moved(wxEVT_SLIDER, wxID_ANY);
      moved.SetInt(target + 1);
      moved.SetEventObject(bar->videoSlider);
      bar->videoSlider->HandleWindowEvent(moved);
      if (WaitFor([&] { return liveprobe::NumberShown(probe.PlaybackView()) == target; }, 3000))
        ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    cv::VideoCapture capture(file.string(), cv::CAP_FFMPEG);
    cv::Mat picture;
    for (int target : targets) {
      const auto t0 = Clock::now();
      capture.set(cv::CAP_PROP_POS_FRAMES, target);
      capture.read(picture);
      bare.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    state.SetIterationTime(1);
    state.counters["p95_ms"] = Percentile(ours, 0.95);
    state.counters["p50_ms"] = Percentile(ours, 0.5);
    state.counters["bare_p95_ms"] = Percentile(bare, 0.95);
    state.counters["reached"] = double(ours.size());
  }
  bar->CloseVideo();
}

// The section export of `frames` frames at a size, against the ffmpeg command line encoding the
// same section to the same codec at the same fixed quantiser (the recording writer's 4).
void Export(benchmark::State& state) {
  const int frames = int(state.range(0));
  const cv::Size size = state.range(1) == 720 ? cv::Size(1280, 720) : cv::Size(1920, 1080);
  constexpr int kStart = 30;
  const fs::path file = NumberedFile("H264", size, kStart + frames + 30);
  MainFrame* frame = Window();
  const WindowProbe probe(frame);
  frame->OpenVideo(file.string());
  testenv::PumpEvents(1000);
  PlaybackBar* bar = probe.PlaybackPanel();
  bar->TogglePlay();
  bar->videoSlider->inFrame = kStart;
  bar->videoSlider->outFrame = kStart + frames - 1;
  for (auto _ : state) {
    const fs::path ours = Home().Root() / "section.mp4";
    const auto t0 = Clock::now();
    bar->SaveSection(ours);
    WaitFor([&] { return !bar->ExportRunning(); }, 600000);
    const double oursSeconds = std::chrono::duration<double>(Clock::now() - t0).count();

    const fs::path theirs = Home().Root() / "ffmpeg.mp4";
    const std::string command = "ffmpeg -y -loglevel error -ss " + std::to_string(kStart / kFps) + " -i '" +
                                file.string() + "' -frames:v " + std::to_string(frames) +
                                " -c:v mpeg4 -qscale:v 4 -g 30 -an '" + theirs.string() + "'";
    const auto t1 = Clock::now();
    const int status = std::system(command.c_str());
    const double theirSeconds = std::chrono::duration<double>(Clock::now() - t1).count();
    std::error_code ec;
    state.SetIterationTime(oursSeconds);
    state.counters["ours_s"] = oursSeconds;
    state.counters["ffmpeg_s"] = status == 0 ? theirSeconds : 0;
    state.counters["ratio"] = status == 0 ? theirSeconds / oursSeconds : 0;
    state.counters["ours_MB"] = double(fs::file_size(ours, ec)) / 1e6;
    state.counters["ffmpeg_MB"] = double(fs::file_size(theirs, ec)) / 1e6;
  }
  state.SetLabel(std::to_string(frames) + " frames " + std::to_string(size.width) + "x" + std::to_string(size.height));
  bar->CloseVideo();
}

double CpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The playback thread with nothing to show (speed 0, or a file that does not decode): the share
// of a core the model takes meanwhile, which should be next to none.
void IdleCpuShare(benchmark::State& state) {
  const fs::path video = NumberedFile("mp4v", {320, 240}, 60);
  const fs::path text = Home().Root() / "notes.mp4";
  testenv::WriteFile(text, "not a video at all\n");
  const bool undecodable = state.range(0) == 1;
  for (auto _ : state) {
    PlaybackModel model({});
    if (undecodable) {
      model.Open(text.string());
    } else {
      model.Open(video.string());
      model.SetSpeed(0);
    }
    // What the rest of the process (a main window of an earlier benchmark) takes meanwhile.
    const auto share = [] {
      const double cpu = CpuSeconds();
      const auto t0 = Clock::now();
      std::this_thread::sleep_for(std::chrono::seconds(2));
      return (CpuSeconds() - cpu) / std::chrono::duration<double>(Clock::now() - t0).count();
    };
    const double before = share();
    model.Play();
    const double seconds = 2;
    state.counters["core_share"] = std::max(0.0, share() - before);
    model.Pause();
    state.SetIterationTime(seconds);
  }
  state.SetLabel(undecodable ? "file that does not decode" : "speed 0");
}

BENCHMARK(PlaybackRate)
    ->Args({0, 720})
    ->Args({1, 720})
    ->Args({0, 1080})
    ->Args({1, 1080})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(PausedSeek)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(Export)->Args({1800, 720})->Args({300, 1080})->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(IdleCpuShare)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
