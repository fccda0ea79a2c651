// The server for phones against nginx serving the same 200 MB file to the same libcurl client
// on 127.0.0.1: throughput, time to the first byte of the page and of a download, and the
// resident memory that 8 downloads at once add to the program.
//
// nginx runs from a temporary configuration on a loopback port (single process, sendfile on).
// Without nginx on the machine only the server's own figures are reported.

#include "bench/BenchSupport.h"
#include "library/OrvikServer.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

// Runs the same libcurl requests against an OrvikServer living in this process and against an
// nginx child process. The first benchmark to call TheSetup builds what the others share: the
// video file, the server offering it, a saved copy of its page and the nginx process. BM_Download
// and BM_FirstByte choose a side by argument and take its address from Setup; with no nginx
// address, their nginx runs end in an error instead of a figure. BM_EightDownloads uses the shared
// server alone, while BM_Stop builds and stops servers of its own and borrows just the file.
extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kFileBytes = 200u * 1024 * 1024;
const char* const kFileName = "2026-12-16-120000.mp4";

// Returning the full count tells libcurl that the data was taken, so the transfer runs to its end
// without the cost of storing it.
std::size_t Discard(char*, std::size_t size, std::size_t n, void*) { return size * n; }
// Accepting 0 bytes of a chunk makes libcurl abort the transfer, so a first-byte measurement does
// not pull in the whole file.
std::size_t StopAtFirstByte(char*, std::size_t, std::size_t, void*) { return 0; }

int FreeLoopbackPort() {
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so sin_port is 0 and bind lets the kernel pick an unused port; getsockname then reads
  // back which one it was.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(sock);
  return ntohs(address.sin_port);
}

// True once an HTTP exchange completes, whatever its status code, since libcurl counts an error
// status as success by default. A refused connection gives false, which is what the wait in
// StartNginx relies on.
bool Answers(const std::string& url) {
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  const bool ok = curl_easy_perform(curl) == CURLE_OK;
  curl_easy_cleanup(curl);
  return ok;
}

// The second field of statm counts resident pages: 25,600 pages of 4,096 bytes give 104.9 MB. It
// covers this whole process, the libcurl clients as well as the server, but not the nginx child.
double ResidentMB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

// The file, our server, and nginx, once for the process.
struct Setup {
  // The order matters: the page is fetched after AddVideo, so that nginx's copy is of the page
  // with the video added, and nginx starts last, when both files it serves are in place.
  Setup() {
    const fs::path root = benchsupport::ScratchFolder() / "server";
    fs::create_directories(root / "www");
    file = root / "www" / kFileName;
    {
      std::mt19937_64 random(1);
      // 131,072 words of 8 bytes make 1 MiB, so 200 rounds end exactly on kFileBytes. A block that
      // does not divide it would overshoot, and BM_Download would reject the size.
      std::vector<std::uint64_t> block(1 << 17);
      std::ofstream out(file, std::ios::binary);
      for (std::size_t written = 0; written < kFileBytes; written += block.size() * 8) {
        for (auto& word : block) word = random();
        out.write(reinterpret_cast<const char*>(block.data()), block.size() * 8);
      }
    }
    net::Interface wifi;
    wifi.name = "wlan0";
    wifi.address = 0xC0A80114;  // 192.168.1.20
    wifi.netmask = 0xFFFFFF00;
    wifi.up = wifi.running = true;
    server = std::make_unique<OrvikServer>(0, std::vector<net::Interface>{wifi});
    server->AddVideo(nullptr, (root / "www").string(), kFileName);
    ours = std::regex_replace(server->url, std::regex("^http://[0-9.]+:"), "http://127.0.0.1:");
    {
      // nginx serves the same page text as its index.
      CURL* curl = curl_easy_init();
      std::string page;
      curl_easy_setopt(curl, CURLOPT_URL, ours.c_str());
      curl_easy_setopt(curl, CURLOPT_PROXY, "");
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, &page);
      // The plus turns the lambda into a plain function pointer; curl_easy_setopt is variadic and
      // would otherwise be handed the closure object.
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* d, std::size_t s, std::size_t n, void* out) {
        static_cast<std::string*>(out)->append(d, s * n);
        return s * n;
      });
      curl_easy_perform(curl);
      curl_easy_cleanup(curl);
      std::ofstream(root / "www" / "index.html", std::ios::binary) << page;
    }
    StartNginx(root);
  }

  ~Setup() {
    // The test also protects the kill: a pid of -1 would address every process this user may
    // signal. waitpid then reaps the child.
    if (nginxPid > 0) {
      ::kill(nginxPid, SIGTERM);
      ::waitpid(nginxPid, nullptr, 0);
    }
  }

  // Leaves reference empty on each failure, which is how the benchmarks learn that there is no
  // nginx to compare with.
  void StartNginx(const fs::path& root) {
    const std::string nginx = "/usr/sbin/nginx";
    if (::access(nginx.c_str(), X_OK) != 0) {
      std::fprintf(stderr, "nginx is not installed: no reference figures\n");
      return;
    }
    const int port = FreeLoopbackPort();
    const std::string dir = root.string();
    // With daemon and master_process off, nginx stays in the one process that is spawned, so
    // nginxPid is the process that the destructor ends. The temporary stream closes at the end of
    // the statement, so the file is complete before nginx reads it.
    std::ofstream(root / "nginx.conf")
        << "daemon off;\nmaster_process off;\nworker_processes 1;\nerror_log " << dir << "/error.log;\npid " << dir
        << "/nginx.pid;\nevents { worker_connections 64; }\nhttp {\n  access_log off;\n  sendfile on;\n"
        << "  tcp_nopush on;\n  keepalive_timeout 5;\n  default_type application/octet-stream;\n"
        << "  types { text/html html; }\n"
        << "  client_body_temp_path " << dir << "/body;\n  proxy_temp_path " << dir << "/proxy;\n"
        << "  fastcgi_temp_path " << dir << "/fastcgi;\n  uwsgi_temp_path " << dir << "/uwsgi;\n"
        << "  scgi_temp_path " << dir << "/scgi;\n"
        << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << dir << "/www;\n  }\n}\n";
    std::vector<std::string> args = {nginx, "-p", dir, "-c", dir + "/nginx.conf"};
    std::vector<char*> argv;
    // The pointers refer into args, so args must be complete before this loop and outlive the
    // spawn. The list has to end in a null pointer.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&nginxPid, nginx.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
      // A failed spawn leaves the pid unspecified, so it is reset to keep the destructor from
      // signalling some other process.
      nginxPid = -1;
      return;
    }
    reference = "http://127.0.0.1:" + std::to_string(port) + "/";
    // The spawn returns before nginx listens, so it is polled for up to ten seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Answers(reference) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!Answers(reference)) {
      std::fprintf(stderr, "nginx did not start (see %s/error.log)\n", dir.c_str());
      reference.clear();
    }
  }

  // The page and the download of one side.
  std::string Page(bool nginx) const { return nginx ? reference : ours; }
  // nginx has the file at its root, the server under download/; both base addresses must end in a
  // slash.
  std::string Download(bool nginx) const {
    return nginx ? reference + kFileName : ours + "download/" + kFileName;
  }

  fs::path file;
  std::unique_ptr<OrvikServer> server;
  std::string ours, reference;
  pid_t nginxPid = -1;
};

// Built on the first call and destroyed at normal exit, which stops nginx. Benchmarks call it
// ahead of their timed loop, so that writing the file and starting nginx are not measured.
Setup& TheSetup() {
  static Setup setup;
  return setup;
}

// Whole downloads over one kept-alive connection.
void BM_Download(benchmark::State& state) {
  const bool nginx = state.range(0) == 1;
  auto& setup = TheSetup();
  if (nginx && setup.reference.empty()) return state.SkipWithError("no nginx");
  state.SetLabel(nginx ? "nginx" : "server");
  // One handle for all iterations lets libcurl reuse its connection.
  CURL* curl = curl_easy_init();
  const std::string url = setup.Download(nginx);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 512L * 1024);
  for (auto _ : state) {
    if (curl_easy_perform(curl) != CURLE_OK) return state.SkipWithError("download failed");
    curl_off_t bytes = 0;
    curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &bytes);
    // Catches an error page too, which libcurl would report as a successful transfer.
    if (static_cast<std::size_t>(bytes) != kFileBytes) return state.SkipWithError("short download");
  }
  curl_easy_cleanup(curl);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
// Real time is used because much of the work happens in other threads or in nginx, which this
// thread's CPU time would miss.
BENCHMARK(BM_Download)->Arg(0)->Arg(1)->Iterations(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// Time to the first byte on a new connection, as a phone opening the page or starting a
// download sees it; the median of the iterations.
void BM_FirstByte(benchmark::State& state) {
  const bool nginx = state.range(0) == 1;
  const bool download = state.range(1) == 1;
  auto& setup = TheSetup();
  if (nginx && setup.reference.empty()) return state.SkipWithError("no nginx");
  state.SetLabel(std::string(nginx ? "nginx" : "server") + (download ? " download" : " page"));
  const std::string url = download ? setup.Download(nginx) : setup.Page(nginx);
  std::vector<double> times;
  for (auto _ : state) {
    // A fresh handle has no connection to reuse, so connecting is part of each sample.
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, download ? StopAtFirstByte : Discard);
    // A download ends here with a write error by design, through StopAtFirstByte; the timing can
    // still be read afterwards.
    curl_easy_perform(curl);
    curl_off_t micros = 0;
    curl_easy_getinfo(curl, CURLINFO_STARTTRANSFER_TIME_T, &micros);
    times.push_back(micros / 1000.0);
    curl_easy_cleanup(curl);
  }
  std::sort(times.begin(), times.end());
  // With 200 samples this is index 100, the upper of the two middle values.
  state.counters["median_ms"] = times[times.size() / 2];
}
BENCHMARK(BM_FirstByte)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Iterations(200)->UseRealTime();

// Eight phones downloading at once from our server: what the process's resident memory grows
// by (the largest of samples every 5 ms), and the bytes a second of all of them.
void BM_EightDownloads(benchmark::State& state) {
  auto& setup = TheSetup();
  const std::string url = setup.Download(false);
  double growth = 0;
  for (auto _ : state) {
    const double before = ResidentMB();
    std::atomic<bool> running{true};
    // A plain double is enough: after the thread starts, only the sampler touches it until the
    // join.
    double peak = before;
    std::thread sampler([&] {
      while (running) {
        peak = std::max(peak, ResidentMB());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    std::vector<std::thread> phones;
    for (int i = 0; i < 8; ++i) {
      phones.emplace_back([&url] {
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        // Keeps libcurl from using signals, which do not suit transfers in several threads.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
        curl_easy_perform(curl);
        curl_easy_cleanup(curl);
      });
    }
    // The phones finish before the sampler is stopped, so the samples span all the downloads.
    for (auto& phone : phones) phone.join();
    running = false;
    sampler.join();
    growth = std::max(growth, peak - before);
  }
  state.counters["rss_growth_MB"] = growth;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 8 * kFileBytes));
}
BENCHMARK(BM_EightDownloads)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// How long the server's stop takes, as the program's end waits for it: with a phone's download
// under way (arg 1), and right after the server was built (arg 0, twenty times). Goal: within
// a second each.
void BM_Stop(benchmark::State& state) {
  const bool downloading = state.range(0) == 1;
  state.SetLabel(downloading ? "during a download" : "right after construction");
  const fs::path folder = benchsupport::ScratchFolder() / "server" / "www";
  TheSetup();  // the file
  double longestMs = 0;
  for (auto _ : state) {
    net::Interface wifi;
    wifi.name = "wlan0";
    wifi.address = 0xC0A80114;
    wifi.netmask = 0xFFFFFF00;
    wifi.up = wifi.running = true;
    for (int round = 0; round < (downloading ? 1 : 20); ++round) {
      OrvikServer server(0, {wifi});
      server.AddVideo(nullptr, folder.string(), kFileName);
      std::atomic<std::size_t> received{0};
      std::thread client;
      if (downloading) {
        const std::string url = std::regex_replace(server.url, std::regex("^http://[0-9.]+:"), "http://127.0.0.1:") +
                                "download/" + kFileName;
        client = std::thread([url, &received] {
          CURL* curl = curl_easy_init();
          curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
          curl_easy_setopt(curl, CURLOPT_PROXY, "");
          // At 30 MB/s the file takes about seven seconds, so the transfer is still under way when
          // Stop is called after the first 5 MB.
          curl_easy_setopt(curl, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(30'000'000));
          curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
          curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, std::size_t size, std::size_t n, void* count) {
            *static_cast<std::atomic<std::size_t>*>(count) += size * n;
            return size * n;
          });
          curl_easy_perform(curl);
          curl_easy_cleanup(curl);
        });
        while (received < 5'000'000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      const auto start = std::chrono::steady_clock::now();
      server.Stop();
      longestMs = std::max(longestMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      // Joined outside the timed part, and before received goes out of scope, because the client's
      // callback writes to it.
      if (client.joinable()) client.join();
    }
  }
  state.counters["longest_stop_ms"] = longestMs;
  // The one-second goal over the longest stop: 250 ms gives 4, and anything from 1 up meets the
  // goal. The lower bound avoids dividing by zero.
  state.counters["ratio"] = 1000.0 / std::max(longestMs, 0.001);
}
BENCHMARK(BM_Stop)->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
