// The recording thread's write path measured against the frame rate it must hold: frames a
// second that each codec's writer takes at 1280x720 and 1920x1080 (new pictures, and the same
// picture again as the schedule's repeats write it), and ten seconds of real-time recording
// at 30 fps with the recording thread's own schedule, read back to count what the file holds.
// Run it on two cores: taskset -c 0,1 build/bench/bench_recording

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "bench/BenchSupport.h"
#include "mainwindow/RecordingFiles.h"
#include "mainwindow/RecordingPace.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kCodecs[] = {"H264", "MJPG", "mp4v"};
const cv::Size kSizes[] = {{1280, 720}, {1920, 1080}};
constexpr int kFramesPerRun = 90;   // three seconds at 30 fps, the writer closed at the end
constexpr double kFps = 30;

int FramesIn(const std::filesystem::path& file) {
  cv::VideoCapture in(file.string(), cv::CAP_FFMPEG);
  int n = 0;
  cv::Mat m;
  while (in.read(m) && !m.empty()) ++n;
  return n;
}

// Opening, 90 writes and the closing that flushes the encoder, timed together.
void WriteRun(benchmark::State& state, bool repeat) {
  const std::string codec = kCodecs[state.range(0)];
  const cv::Size size = kSizes[state.range(1)];
  const auto pictures = benchsupport::DistinctFrames(size);
  const auto file = benchsupport::ScratchFolder() / ("write-" + codec + ".mp4");
  cv::VideoWriter writer;
  std::string used;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto code = recording::OpenRecordingWriter(writer, file, codec, size, kFps);
    if (!code) {
      state.SkipWithError("the writer does not open");
      return;
    }
    used = *code;
    for (int i = 0; i < kFramesPerRun; ++i) writer.write(pictures[repeat ? 0 : i % benchsupport::kDistinctFrames]);
    writer.release();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
  }
  state.SetItemsProcessed(state.iterations() * kFramesPerRun);
  state.counters["frames_per_s"] =
      benchmark::Counter(double(state.iterations() * kFramesPerRun), benchmark::Counter::kIsRate);
  state.SetLabel(codec + " as " + used + (repeat ? ", same picture" : ", new pictures"));
}

void BM_WriteNewPictures(benchmark::State& state) { WriteRun(state, false); }
void BM_WriteSamePicture(benchmark::State& state) { WriteRun(state, true); }

// A recording of real time: a view thread replaces the shown picture at 30 fps while the
// recording loop samples it on the recording thread's schedule.
void BM_RealTimeRecording(benchmark::State& state) {
  const std::string codec = kCodecs[state.range(0)];
  const cv::Size size = kSizes[state.range(1)];
  const char* secondsText = std::getenv("ORVIK_BENCH_RECORD_SECONDS");
  const double seconds = secondsText ? std::atof(secondsText) : 10.0;
  const auto pictures = benchsupport::DistinctFrames(size);
  const auto file = benchsupport::ScratchFolder() / ("live-" + codec + ".mp4");

  for (auto _ : state) {
    std::mutex shownMutex;
    cv::Mat shown = pictures[0];
    std::atomic<bool> viewing{true};
    std::thread view([&] {
      auto next = Clock::now();
      for (int n = 1; viewing; ++n) {
        next += std::chrono::milliseconds(33);
        std::this_thread::sleep_until(next);
        std::lock_guard<std::mutex> lock(shownMutex);
        shown = pictures[std::size_t(n % benchsupport::kDistinctFrames)];
      }
    });

    cv::VideoWriter writer;
    if (!recording::OpenRecordingWriter(writer, file, codec, size, kFps)) {
      viewing = false;
      view.join();
      state.SkipWithError("the writer does not open");
      return;
    }
    RecordingPace pace(kFps);
    long written = 0, repeats = 0;
    const auto start = Clock::now();
    pace.Start(start);
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    Clock::time_point stop;
    for (;;) {
      if (Clock::now() >= end) {  // stopped while sleeping: every slot before now is written
        stop = Clock::now();
        break;
      }
      cv::Mat frame;
      {
        std::lock_guard<std::mutex> lock(shownMutex);
        frame = shown.clone();
      }
      writer.write(frame);
      ++written;
      const long owed = pace.Written(Clock::now());
      for (long i = 0; i < owed; ++i) writer.write(frame);
      written += owed;
      repeats += owed;
      if (Clock::now() >= end) {  // stopped during the writes: fill what passed meanwhile
        stop = Clock::now();
        const long owedAtStop = pace.OwedAtStop(stop);
        for (long i = 0; i < owedAtStop; ++i) writer.write(frame);
        written += owedAtStop;
        repeats += owedAtStop;
        break;
      }
      std::this_thread::sleep_until(pace.Next());
    }
    const double recordedSeconds = std::chrono::duration<double>(stop - start).count();
    writer.release();
    const double finishSeconds = std::chrono::duration<double>(Clock::now() - start).count() - recordedSeconds;
    viewing = false;
    view.join();

    const int held = FramesIn(file);
    state.counters["recorded_s"] = recordedSeconds;
    state.counters["frames_held"] = held;
    state.counters["frames_due"] = recordedSeconds * kFps;
    state.counters["frames_written"] = double(written);
    state.counters["repeats"] = double(repeats);
    state.counters["skipped_slots"] = double(pace.Skipped());
    state.counters["plays_s"] = held / kFps;
    state.counters["closing_s"] = finishSeconds;
    state.SetIterationTime(recordedSeconds);
  }
  state.SetLabel(codec);
}

void Grid(benchmark::internal::Benchmark* b) {
  for (int c = 0; c < 3; ++c)
    for (int s = 0; s < 2; ++s) b->Args({c, s});
}

BENCHMARK(BM_WriteNewPictures)->Apply(Grid)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteSamePicture)->Apply(Grid)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealTimeRecording)->Apply(Grid)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
