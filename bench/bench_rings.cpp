// The delay rings measured against the limits they live under: storing a frame against plain
// TurboJPEG compression of it, fetching one against plain decompression, how long a fetch
// waits for the ring lock while the capture thread runs, and resident memory over a long
// capture. scripts/bench.sh runs this and prints the ratios.

#include <benchmark/benchmark.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "bench/BenchSupport.h"
#include "platform/Preferences.h"
#include "video/CameraSource.h"
#include "video/DelayRings.h"
#include "video/RecordOwner.h"

namespace {

using clock_type = std::chrono::steady_clock;

const cv::Size kSizes[] = {{640, 480}, {1280, 720}, {1920, 1080}};
constexpr int kQuality = 85;
constexpr double kQuotaBytes = 1e9;  // the default AllowedSpaceUsage

class BenchOwner : public RecordOwner {
 public:
  void OnFrameCaptured(std::int64_t) override { ++captured; }
  std::atomic<int> captured{0};
};

std::unique_ptr<DelayRings> RingsOnly(cv::Size size, const char* name) {
  auto r = std::make_unique<DelayRings>();
  r->SetRingFile(benchsupport::ScratchFolder() / name / "Temp.osv");
  r->OpenDiskRing(RingSettings{kQuality, 200'000'000});
  r->StartReading(size);
  return r;
}

cv::Size SizeArg(const benchmark::State& state) { return kSizes[state.range(0)]; }

void SetLabel(benchmark::State& state) {
  auto s = SizeArg(state);
  state.SetLabel(std::to_string(s.width) + "x" + std::to_string(s.height));
}

// Each pair is measured in the same loop, frame for frame, so that the load of the machine
// falls on both alike; the ratio is plain / ring (1.0 = no cost beyond TurboJPEG itself).

double Ms(clock_type::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// DelayRings::WriteFrameToBuffer against tjCompress2 with one reused handle and buffer.
void BM_Store(benchmark::State& state) {
  auto size = SizeArg(state);
  auto frames = benchsupport::DistinctFrames(size);
  auto r = RingsOnly(size, "store");
  tjhandle handle = tjInitCompress();
  unsigned long capacity = tjBufSize(size.width, size.height, TJSAMP_444);
  unsigned char* out = tjAlloc(static_cast<int>(capacity));
  std::size_t i = 0;
  std::uint64_t bytes = 0;
  double ringMs = 0, plainMs = 0;
  for (auto _ : state) {
    const auto& f = frames[i++ % benchsupport::kDistinctFrames];
    const auto slot = r->Index().writeSlot;
    auto t0 = clock_type::now();
    unsigned long jpegBytes = capacity;
    tjCompress2(handle, f.data, f.cols, 0, f.rows, TJPF_BGR, &out, &jpegBytes, TJSAMP_444, kQuality,
                TJFLAG_FASTDCT | TJFLAG_NOREALLOC);
    benchmark::DoNotOptimize(jpegBytes);
    auto t1 = clock_type::now();
    r->WriteFrameToBuffer(f);
    auto t2 = clock_type::now();
    bytes += static_cast<std::uint64_t>(r->Index().sizes[slot]);
    plainMs += Ms(t1 - t0);
    ringMs += Ms(t2 - t1);
    state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
  }
  tjFree(out);
  tjDestroy(handle);
  const double n = static_cast<double>(state.iterations());
  const double perFrame = double(bytes) / n;
  state.counters["ring_ms"] = ringMs / n;
  state.counters["plain_ms"] = plainMs / n;
  state.counters["ratio"] = plainMs / ringMs;
  state.counters["bytes_per_frame"] = perFrame;
  state.counters["delay_minutes_at_30fps"] = kQuotaBytes / perFrame / 30.0 / 60.0;
  SetLabel(state);
}

// DelayRings::ReadFrameFromBuffer (file read, decode into a new frame) against tjDecompress2 of
// the same JPEG from memory into one reused frame.
void BM_Fetch(benchmark::State& state) {
  auto size = SizeArg(state);
  auto frames = benchsupport::DistinctFrames(size);
  auto r = RingsOnly(size, "fetch");
  tjhandle compressor = tjInitCompress();
  std::vector<std::vector<unsigned char>> jpegs;
  for (int k = 0; k < 30; ++k) {
    const auto& f = frames[k % benchsupport::kDistinctFrames];
    unsigned char* out = nullptr;
    unsigned long bytes = 0;
    tjCompress2(compressor, f.data, f.cols, 0, f.rows, TJPF_BGR, &out, &bytes, TJSAMP_444, kQuality, TJFLAG_FASTDCT);
    jpegs.emplace_back(out, out + bytes);
    tjFree(out);
    r->WriteFrameToBuffer(f);
  }
  tjDestroy(compressor);
  tjhandle handle = tjInitDecompress();
  cv::Mat target(size, CV_8UC3);
  int d = 0;
  double ringMs = 0, plainMs = 0;
  for (auto _ : state) {
    // Delay d is record 29 - d of the ones written above.
    const auto& j = jpegs[29 - d];
    r->SetDelay(static_cast<float>(d));
    d = (d + 1) % 30;
    auto t0 = clock_type::now();
    int w, h, sub, cs;
    tjDecompressHeader3(handle, j.data(), j.size(), &w, &h, &sub, &cs);
    tjDecompress2(handle, j.data(), j.size(), target.data, w, 0, h, TJPF_BGR, TJFLAG_FASTUPSAMPLE | TJFLAG_FASTDCT);
    benchmark::DoNotOptimize(target.data);
    auto t1 = clock_type::now();
    auto frame = r->ReadFrameFromBuffer();
    auto t2 = clock_type::now();
    if (frame.empty()) state.SkipWithError("empty fetch");
    benchmark::DoNotOptimize(frame.data);
    plainMs += Ms(t1 - t0);
    ringMs += Ms(t2 - t1);
    state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
  }
  tjDestroy(handle);
  const double n = static_cast<double>(state.iterations());
  state.counters["ring_ms"] = ringMs / n;
  state.counters["plain_ms"] = plainMs / n;
  state.counters["ratio"] = plainMs / ringMs;
  SetLabel(state);
}

// --- Lock wait and memory under a running capture -------------------------------------------

struct LiveCapture {
  std::filesystem::path folder;
  PreferenceStore store;
  BenchOwner owner;
  DelayRings rings;
  std::unique_ptr<CameraSource> camera;
  bool ok = false;

  LiveCapture(const char* name, cv::Size size, const char* quotaBytes = nullptr) {
    folder = benchsupport::ScratchFolder() / name;
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "Preferences.ini") << "\n[Settings]\n";
    store.SetFile(folder / "Preferences.ini");
    if (quotaBytes) store.Write("Settings", "AllowedSpaceUsage", quotaBytes);
    std::string pipeline = "videotestsrc is-live=true pattern=ball ! video/x-raw,format=BGR,width=" +
                           std::to_string(size.width) + ",height=" + std::to_string(size.height) +
                           ",framerate=30/1 ! appsink";
    setenv("ORVIKLEAP_TEST_CAMERA", pipeline.c_str(), 1);
    rings.SetRingFile(folder / "Temp" / "Temp.osv");
    camera = std::make_unique<CameraSource>(store, rings, owner);
    ok = camera->OpenCamera(0);
  }
};

void BM_GetFrameLockWait(benchmark::State& state) {
  LiveCapture live("lockwait", {1920, 1080});
  if (!live.ok) {
    state.SkipWithError("test camera did not open");
    return;
  }
  std::vector<double> waits;
  for (auto _ : state) {
    const auto end = clock_type::now() + std::chrono::seconds(10);
    live.rings.SetDelay(0);  // the memory path: a copy under the lock, nothing else
    while (clock_type::now() < end) {
      const auto t0 = clock_type::now();
      auto frame = live.rings.GetFrame();
      waits.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - t0).count());
      benchmark::DoNotOptimize(frame.data);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  std::sort(waits.begin(), waits.end());
  state.counters["p50_ms"] = waits[waits.size() / 2];
  state.counters["p95_ms"] = waits[waits.size() * 95 / 100];
  state.counters["max_ms"] = waits.back();
  state.counters["capture_fps"] = live.owner.captured / 10.0;
  state.counters["samples"] = static_cast<double>(waits.size());
  state.SetLabel("1920x1080 live at 30 fps");
}

double ResidentMb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Minutes from ORVIK_BENCH_RSS_MINUTES, the disk quota from ORVIK_BENCH_RSS_QUOTA (bytes; the
// default otherwise; a small one makes the ring wrap early); a fetch at a changing delay every
// frame period, as the live view does.
void BM_ResidentMemory(benchmark::State& state) {
  const double minutes = std::atof(std::getenv("ORVIK_BENCH_RSS_MINUTES"));
  LiveCapture live("memory", {1280, 720}, std::getenv("ORVIK_BENCH_RSS_QUOTA"));
  if (!live.ok) {
    state.SkipWithError("test camera did not open");
    return;
  }
  double atOneMinute = 0, atEnd = 0;
  for (auto _ : state) {
    const auto start = clock_type::now();
    const auto end = start + std::chrono::duration<double, std::ratio<60>>(minutes);
    int tick = 0;
    while (clock_type::now() < end) {
      // Delays from live to as far back as is stored, in a saw-tooth.
      const int stored = live.rings.FramesBuffered();
      live.rings.SetDelay(stored > 0 ? static_cast<float>((tick * 7) % stored) : 0.0f);
      benchmark::DoNotOptimize(live.rings.GetFrame().data);
      ++tick;
      std::this_thread::sleep_for(std::chrono::milliseconds(33));
      if (atOneMinute == 0 && clock_type::now() - start >= std::chrono::minutes(1)) atOneMinute = ResidentMb();
    }
    atEnd = ResidentMb();
  }
  state.counters["rss_1min_MB"] = atOneMinute;
  state.counters["rss_end_MB"] = atEnd;
  state.counters["growth_MB"] = atEnd - atOneMinute;
  state.counters["minutes"] = minutes;
  state.counters["frames_captured"] = live.owner.captured.load();
  state.counters["ring_slots"] = static_cast<double>(live.rings.FramesBuffered());
  {
    const FrameIndex index = live.rings.Index();
    state.counters["ring_wrapped"] = index.recordsAdded > static_cast<std::uint64_t>(index.capacity);
  }
  state.SetLabel("1280x720 live at 30 fps");
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int i = 0; i < 3; ++i) b->Arg(i);
  b->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseManualTime();
}

}  // namespace

BENCHMARK(BM_Store)->Apply(Sizes);
BENCHMARK(BM_Fetch)->Apply(Sizes);
BENCHMARK(BM_GetFrameLockWait)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  if (std::getenv("ORVIK_BENCH_RSS_MINUTES"))
    benchmark::RegisterBenchmark("BM_ResidentMemory", BM_ResidentMemory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
