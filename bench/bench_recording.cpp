// The recording thread's write path measured against the frame rate it must hold.
//  - BM_Write: frames a second that each codec's writer takes at 1280x720 and 1920x1080, with
//    fragments and without (the cost of fragmenting is the ratio of the two), and the file
//    size per minute.
//  - BM_RealTimeRecording: ten seconds of real time: a view thread shows a new numbered picture
//    at 30 fps, the recording loop takes each one once on the recording thread's schedule and
//    an encoding thread writes them; the file is read back to count the new pictures it holds.
// Run it on two cores: taskset -c 0,1 build/bench/bench_recording
// ORVIK_BENCH_X264_PRESET picks another x264 preset; ORVIK_BENCH_RECORD_SECONDS another length.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "bench/BenchSupport.h"
#include "mainwindow/recorder/FrameQueue.h"
#include "mainwindow/recordingfiles/RecordingFiles.h"
#include "mainwindow/recorder/RecordingPace.h"
#include "tests/support/FrameVideo.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace {

using Clock = std::chrono::steady_clock;

const char* const kCodecs[] = {"H264", "MJPG", "mp4v"};
const cv::Size kSizes[] = {{1280, 720}, {1920, 1080}};
constexpr int kFramesPerRun = 150;  // five seconds at 30 fps, the writer closed at the end
constexpr double kFps = 30;

recording::WriterOptions Options(bool fragmented) {
  recording::WriterOptions options;
  options.fragmented = fragmented;
  if (const char* preset = std::getenv("ORVIK_BENCH_X264_PRESET")) options.x264Preset = preset;
  if (const char* tune = std::getenv("ORVIK_BENCH_X264_TUNE")) options.x264Tune = tune;
  return options;
}

// Pictures that change from frame to frame like a camera's: the noisy frames, each shifted a
// little further, and each carrying its own number in the band at the top.
std::vector<cv::Mat> Pictures(cv::Size size, int count) {
  const auto base = benchsupport::DistinctFrames(size);
  const int band = std::max(16, size.height / 10) + 2;
  std::vector<cv::Mat> pictures;
  for (int n = 0; n < count; ++n) {
    cv::Mat out;
    const int shift = (n / benchsupport::kDistinctFrames) % 16;
    const cv::Mat move = (cv::Mat_<double>(2, 3) << 1, 0, shift, 0, 1, 0);
    cv::warpAffine(base[std::size_t(n % benchsupport::kDistinctFrames)], out, move, size, cv::INTER_NEAREST,
                   cv::BORDER_REPLICATE);
    framevideo::MakeFrame(n, size).rowRange(0, band).copyTo(out.rowRange(0, band));
    pictures.push_back(out);
  }
  return pictures;
}

// Opening, the writes and the closing that flushes the encoder, timed together.
void BM_Write(benchmark::State& state) {
  const std::string codec = kCodecs[state.range(0)];
  const cv::Size size = kSizes[state.range(1)];
  const bool fragmented = state.range(2) != 0;
  const auto pictures = Pictures(size, 64);
  const auto file = benchsupport::ScratchFolder() / ("write-" + codec + ".mp4");
  recording::VideoFileWriter writer;
  std::string used;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto code = recording::OpenRecordingWriter(writer, file, codec, size, kFps, Options(fragmented));
    if (!code) {
      state.SkipWithError(("the writer does not open: " + writer.Error()).c_str());
      return;
    }
    used = *code;
    for (int i = 0; i < kFramesPerRun; ++i)
      if (!writer.Write(pictures[std::size_t(i) % pictures.size()])) {
        state.SkipWithError(writer.Error().c_str());
        return;
      }
    if (!writer.Close()) {
      state.SkipWithError(writer.Error().c_str());
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
  }
  std::error_code ec;
  const double bytes = double(std::filesystem::file_size(file, ec));
  state.counters["frames_per_s"] =
      benchmark::Counter(double(state.iterations() * kFramesPerRun), benchmark::Counter::kIsRate);
  state.counters["MB_per_min"] = bytes / 1e6 * (60.0 * kFps / kFramesPerRun);
  state.SetLabel(codec + " as " + used + (fragmented ? ", fragmented" : ", one index"));
}

// A recording of real time, as the main window's recording thread does it.
void BM_RealTimeRecording(benchmark::State& state) {
  const std::string codec = kCodecs[state.range(0)];
  const cv::Size size = kSizes[state.range(1)];
  const char* secondsText = std::getenv("ORVIK_BENCH_RECORD_SECONDS");
  const double seconds = secondsText ? std::atof(secondsText) : 10.0;
  const auto pictures = Pictures(size, 64);
  const auto file = benchsupport::ScratchFolder() / ("live-" + codec + ".mp4");

  for (auto _ : state) {
    // The view: a new picture every period, counted as the live view counts its paints.
    std::mutex shownMutex;
    std::condition_variable shownChanged;
    cv::Mat shown;
    std::uint64_t serial = 0;
    std::atomic<bool> viewing{true};
    std::thread view([&] {
      auto next = Clock::now();
      for (int n = 0; viewing; ++n) {
        {
          std::lock_guard<std::mutex> lock(shownMutex);
          shown = pictures[std::size_t(n) % pictures.size()];  // replaced, never changed in place
          ++serial;
        }
        shownChanged.notify_all();
        next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1 / kFps));
        std::this_thread::sleep_until(next);
      }
    });

    recording::VideoFileWriter writer;
    if (!recording::OpenRecordingWriter(writer, file, codec, size, kFps)) {
      viewing = false;
      view.join();
      state.SkipWithError("the writer does not open");
      return;
    }
    FrameQueue queue{std::size_t(kFps)};
    std::thread encoder([&] {
      cv::Mat frame;
      while (queue.Pop(frame))
        if (!writer.Write(frame)) queue.Abandon();
    });
    RecordingPace pace(kFps);
    long handed = 0, repeats = 0, dropped = 0;
    std::uint64_t lastSerial = 0;
    cv::Mat last;
    auto hand = [&](const cv::Mat& f) {
      if (!queue.Push(f)) ++dropped;
      ++handed;
      pace.Filled();
    };
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < end) {
      cv::Mat fresh;
      {
        std::unique_lock<std::mutex> lock(shownMutex);
        auto newer = [&] { return !shown.empty() && serial != lastSerial; };
        const auto wake = pace.Started() ? std::min(pace.Deadline(), end) : Clock::now() + std::chrono::milliseconds(5);
        shownChanged.wait_until(lock, wake, newer);
        if (newer()) {
          fresh = shown;
          lastSerial = serial;
        }
      }
      const auto now = Clock::now();
      if (!last.empty())
        for (long owed = pace.Owed(now); owed > 0; --owed, ++repeats) hand(last);
      if (!fresh.empty()) {
        if (!pace.Started()) pace.Start(now);
        last = fresh;
        hand(last);
      }
    }
    const auto stop = Clock::now();
    for (long owed = pace.Owed(stop); owed > 0; --owed, ++repeats) hand(last);
    queue.Close();
    encoder.join();
    const double recordedSeconds = std::chrono::duration<double>(stop - start).count();
    const bool closed = writer.Close();
    const double finishSeconds = std::chrono::duration<double>(Clock::now() - stop).count();
    viewing = false;
    view.join();
    if (!closed) {
      state.SkipWithError(writer.Error().c_str());
      return;
    }

    // Read back: the frames the file holds and how many of them are new pictures.
    cv::VideoCapture in(file.string(), cv::CAP_FFMPEG);
    int held = 0, fresh = 0, previous = -1;
    for (cv::Mat m; in.read(m) && !m.empty(); ++held) {
      const int n = framevideo::ReadNumber(m);
      if (n >= 0 && n != previous) ++fresh;
      previous = n;
    }
    std::error_code ec;
    const double bytes = double(std::filesystem::file_size(file, ec));
    state.counters["recorded_s"] = recordedSeconds;
    state.counters["frames_held"] = held;
    state.counters["frames_due"] = recordedSeconds * kFps;
    state.counters["new_per_s"] = fresh / recordedSeconds;
    state.counters["repeats"] = double(repeats);
    state.counters["dropped"] = double(dropped + pace.Skipped());
    state.counters["plays_s"] = held / kFps;
    state.counters["closing_s"] = finishSeconds;
    state.counters["MB_per_min"] = bytes / 1e6 * 60.0 / recordedSeconds;
    state.SetIterationTime(recordedSeconds);
  }
  state.SetLabel(codec);
}

void WriteGrid(benchmark::internal::Benchmark* b) {
  for (int c = 0; c < 3; ++c)
    for (int s = 0; s < 2; ++s)
      for (int f = 1; f >= 0; --f) b->Args({c, s, f});
}

void RealTimeGrid(benchmark::internal::Benchmark* b) {
  for (int c = 0; c < 3; ++c)
    for (int s = 0; s < 2; ++s) b->Args({c, s});
}

BENCHMARK(BM_Write)->Apply(WriteGrid)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealTimeRecording)->Apply(RealTimeGrid)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
