// A 50 MB package over HTTPS on 127.0.0.1, in one run and round by round: the web helper's plain
// download; the update dialog's download with its gauge (press to gauge at 100), and the whole
// update (press to the package handed over, after the signature check); the signature check on
// its own (the .sig fetched, the file checked), and the file check alone. Then the dialog with a
// change log of 38,000 lines (3.98 MB), from the document's arrival to the dialog on screen, and
// the live view of a real main window while its prompt downloads a package that never ends at
// 2 KB/s. Needs a display.

#include "video/ImagePanel.h"  // before anything that includes the system's GL header

#include "mainwindow/MainFrame.h"
#include "services/HttpClient.h"
#include "services/PackageSignature.h"
#include "services/Updater.h"
#include "tests/support/LoopbackTls.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestOwner.h"
#include "tests/support/WindowProbe.h"

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Site {
  testenv::TestCertificate cert;
  testenv::Ed25519Key key;
  std::string package = std::string(50 << 20, 'p');
  std::string signature = key.Sign(package);
  std::unique_ptr<testenv::Running<httplib::SSLServer>> server;
  update::ServiceSetup setup;

  std::string document = R"({"orvikleap":{"stable":{"latest_version":"9.9.9"}}})";

  Site() {
    auto https = std::make_unique<httplib::SSLServer>(cert.cert.c_str(), cert.key.c_str());
    // As a web server sends: small answers are not held back waiting for the client's ACK.
    https->set_tcp_nodelay(true);
    https->Get("/Appversions/OrvikLeap.json", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(document, "application/json");
    });
    https->Get("/downloads/OrvikLeap.deb", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(package, "application/octet-stream");
    });
    https->Get("/downloads/OrvikLeap.deb.sig", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(signature, "application/octet-stream");
    });
    server = std::make_unique<testenv::Running<httplib::SSLServer>>(std::move(https));
    setup.hosts.makerHost = "127.0.0.1:" + std::to_string(server->port);
    setup.limits.caBundle = cert.cert.string();
    setup.publicKeyHex = key.PublicHex();
    setup.downloadFolder = testenv::FreshFolder("bench-updates");
  }
};

// Seconds of the helper's download into a file; negative when it failed.
double PlainDownload(const Site& site) {
  const auto start = Clock::now();
  const auto got = web::GetToFile(site.setup.hosts.PackageUrl(), site.setup.downloadFolder / "plain.deb", "", {},
                                  site.setup.limits);
  return got.ok ? Since(start) : -1;
}

// The dialog from the press of "Update now": seconds until its gauge shows 100 (the download as
// the user sees it) and until the verified package is handed over. False when it was not.
bool DialogUpdate(const Site& site, double& download, double& whole) {
  wxWeakRef<testenv::TestOwner> owner(new testenv::TestOwner("owner"));
  owner->Show();
  bool launched = false;
  update::ServiceSetup setup = site.setup;
  setup.launch = [&](const fs::path&, tell::Wording&) { return launched = true; };
  auto* dialog = new Updater(owner.get(), owner.get(), EnglishOnly(), setup);
  testenv::PumpEvents(50);
  download = whole = 0;
  {
    // The GUI thread's events are handled every few milliseconds, so the gauge's last step is
    // seen when it lands; the loop sleeps in between and leaves the cores to the transfer.
    wxEventLoop loop;
    wxEventLoopActivator active(&loop);
    wxCommandEvent press(wxEVT_BUTTON);
    const auto start = Clock::now();
    dialog->OnUpdateNow(press);
    while (!launched && Clock::now() - start < std::chrono::seconds(60)) {
      wxTheApp->ProcessPendingEvents();
      while (loop.Pending()) loop.Dispatch();
      if (download == 0 && owner && dialog->gauge && dialog->gauge->GetValue() == 100) download = Since(start);
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    whole = Since(start);
  }
  if (owner) owner->Destroy();
  testenv::PumpEvents(50);
  return launched && download > 0;
}

// Round by round, so that a slower or faster stretch of the machine meets every way alike.
void BM_UpdatePackage(benchmark::State& state) {
  Site site;
  testenv::StartToolkit();
  const fs::path dialogFile = site.setup.downloadFolder / "OrvikLeapSetup.deb";
  std::vector<double> plain, download, whole, check, fileCheck;
  for (auto _ : state) {
    const double p = PlainDownload(site);
    double d = 0, w = 0;
    if (p < 0 || !DialogUpdate(site, d, w)) {
      state.SkipWithError("a download failed");
      break;
    }
    auto start = Clock::now();
    tell::Wording why;
    if (!update::VerifyDownloaded(site.setup.hosts.PackageUrl(), dialogFile, site.setup, why)) {
      state.SkipWithError(tell::English(why).c_str());
      break;
    }
    check.push_back(Since(start));
    start = Clock::now();
    if (!update::VerifyPackage(dialogFile, site.signature, site.setup.publicKeyHex, why)) {
      state.SkipWithError(tell::English(why).c_str());
      break;
    }
    fileCheck.push_back(Since(start));
    plain.push_back(p);
    download.push_back(d);
    whole.push_back(w);
    state.SetIterationTime(d);
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(site.package.size()));
  const double plainS = Median(plain), downloadS = Median(download), wholeS = Median(whole);
  state.counters["plain_ms"] = plainS * 1000;
  state.counters["dialog_download_ms"] = downloadS * 1000;
  state.counters["dialog_whole_ms"] = wholeS * 1000;
  state.counters["check_ms"] = Median(check) * 1000;
  state.counters["file_check_ms"] = Median(fileCheck) * 1000;
  // The goal: the dialog's download with its gauge against the plain download.
  state.counters["ratio_download_to_plain"] = downloadS > 0 ? plainS / downloadS : 0;
  // What the check adds after the download, seen from the press.
  state.counters["check_added_ms"] = (wholeS - downloadS) * 1000;
  state.counters["ratio_whole_to_plain"] = wholeS > 0 ? plainS / wholeS : 0;
}

// The longest wait between the ticks of a 10 ms timer in a running event loop, in seconds.
double LongestTickGap(int milliseconds) {
  auto last = Clock::now();
  double longest = 0;
  wxGUIEventLoop loop;
  wxTimer tick, stop;
  tick.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    longest = std::max(longest, Since(last));
    last = Clock::now();
  });
  stop.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { loop.Exit(); });
  tick.Start(10);
  stop.StartOnce(milliseconds);
  loop.Run();
  return longest;
}

// A change log of 38,000 lines: from the document's arrival (its plain fetch subtracted) to the
// dialog on screen, and how long the event loop then waits at most while the text lays out.
void BM_LongChangeLog(benchmark::State& state) {
  Site site;
  std::string lines;
  for (int i = 0; i < 38000; ++i) lines += std::string(lines.empty() ? "" : ",") + "\"change " + std::to_string(i) + " " + std::string(88, 'x') + "\"";
  site.document = R"({"orvikleap":{"stable":{"latest_version":"9.9.9","changelog":[)" + lines + "]}}}";
  testenv::StartToolkit();
  std::vector<double> fetch, up, gaps;
  for (auto _ : state) {
    auto start = Clock::now();
    if (!web::GetText(site.setup.hosts.VersionDocumentUrl(), "", site.setup.limits).ok)
      return state.SkipWithError("the document did not come");
    fetch.push_back(Since(start));
    wxWeakRef<testenv::TestOwner> owner(new testenv::TestOwner("owner"));
    owner->Show();
    testenv::PumpEvents(100);
    start = Clock::now();
    auto* dialog = new Updater(owner.get(), owner.get(), EnglishOnly(), site.setup);
    while (!dialog->IsShownOnScreen() && Clock::now() - start < std::chrono::seconds(60)) testenv::PumpEvents(1);
    up.push_back(Since(start));
    gaps.push_back(LongestTickGap(5000));
    state.SetIterationTime(up.back());
    owner->Destroy();
    testenv::PumpEvents(100);
  }
  const double afterDocument = std::max(1e-6, Median(up) - Median(fetch));
  state.counters["fetch_ms"] = Median(fetch) * 1000;
  state.counters["up_after_document_ms"] = afterDocument * 1000;
  state.counters["ratio_goal_to_up"] = 1.0 / afterDocument;  // the goal: under a second
  state.counters["longest_tick_gap_ms"] = Median(gaps) * 1000;
}

// The live view of a real main window at 1280x720 and 30 fps, for 10 s before and 10 s after
// "Update Now" in its prompt starts a package that never ends (2 KB/s).
void BM_PromptDownloadLiveView(benchmark::State& state) {
  testenv::TempHome home;
  testenv::Ed25519Key key;
  std::atomic<bool> done{false};
  std::atomic<std::size_t> sent{0};
  auto raw = std::make_unique<httplib::Server>();
  std::string link;
  raw->Get("/orvikleapupdate", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content("<a href=\"" + link + "\">get</a>", "text/html");
  });
  raw->Get("/wp-content/orvikleap-v0.1.5.deb", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [&](size_t, httplib::DataSink& sink) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (done || !sink.write(std::string(200, 'e').data(), 200)) return false;
      sent += 200;
      return true;
    });
  });
  testenv::Running<httplib::Server> server(std::move(raw));
  link = server.Url("http", "/wp-content/orvikleap-v0.1.5.deb");
  std::filesystem::create_directories(home.PreferencesFile().parent_path());
  testenv::WriteFile(home.PreferencesFile(), "[Services]\nMakerHost=127.0.0.1:" + std::to_string(server.port) + "\n");
  update::Setup().publicKeyHex = key.PublicHex();
  update::Setup().downloadFolder = testenv::FreshFolder("bench-prompt");
  ::setenv("ORVIKLEAP_TEST_CAMERA",
           "videotestsrc is-live=true pattern=ball ! video/x-raw,width=1280,height=720,framerate=30/1 ! "
           "videoconvert ! video/x-raw,format=BGR ! appsink max-buffers=1 drop=true",
           1);
  testenv::StartToolkit();
  auto* frame = new MainFrame("bench");
  const WindowProbe probe(frame);
  testenv::PumpEvents(2000);
  if (!probe.UpdatePrompt()) {
    frame->Destroy();
    return state.SkipWithError("no prompt");
  }
  for (auto _ : state) {
    double idle = 0, downloading = 0;
    {
      testenv::PaintCounter counter(probe.LiveView());
      const auto t0 = Clock::now();
      testenv::PumpEvents(10000);
      idle = counter.paints / Since(t0);
    }
    wxMouseEvent press(wxEVT_LEFT_DOWN);
    probe.UpdateNowButton()->ProcessWindowEvent(press);  // "Update Now" pressed
    {
      testenv::PaintCounter counter(probe.LiveView());
      const auto t0 = Clock::now();
      testenv::PumpEvents(10000);
      downloading = counter.paints / Since(t0);
    }
    if (!probe.UpdateDownload().Running()) return state.SkipWithError("the download ended");
    state.SetIterationTime(10);
    state.counters["shown_per_s_idle"] = idle;
    state.counters["shown_per_s_downloading"] = downloading;
    state.counters["package_bytes_meanwhile"] = double(sent.load());
    state.counters["ratio_to_goal"] = downloading / 25.0;  // the goal: at least 25 a second
  }
  done = true;
  frame->Destroy();
  testenv::PumpEvents(200);
  ::unsetenv("ORVIKLEAP_TEST_CAMERA");
}

}  // namespace

BENCHMARK(BM_UpdatePackage)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongChangeLog)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PromptDownloadLiveView)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
