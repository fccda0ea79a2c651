// A 50 MB package over HTTPS on 127.0.0.1, in one run and round by round: the web helper's plain
// download; the update dialog's download with its gauge (press to gauge at 100), and the whole
// update (press to the package handed over, after the signature check); the signature check on
// its own (the .sig fetched, the file checked), and the file check alone. Needs a display.

#include "services/HttpClient.h"
#include "services/PackageSignature.h"
#include "services/Updater.h"
#include "tests/support/LoopbackTls.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestOwner.h"

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/gauge.h>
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

  Site() {
    auto https = std::make_unique<httplib::SSLServer>(cert.cert.c_str(), cert.key.c_str());
    // As a web server sends: small answers are not held back waiting for the client's ACK.
    https->set_tcp_nodelay(true);
    https->Get("/Appversions/OrvikLeap.json", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"orvikleap":{"stable":{"latest_version":"9.9.9"}}})", "application/json");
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
  setup.launch = [&](const fs::path&, std::string&) { return launched = true; };
  auto* dialog = new Updater(owner.get(), owner.get(), setup);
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
    std::string why;
    if (!update::VerifyDownloaded(site.setup.hosts.PackageUrl(), dialogFile, site.setup, why)) {
      state.SkipWithError(why.c_str());
      break;
    }
    check.push_back(Since(start));
    start = Clock::now();
    if (!update::VerifyPackage(dialogFile, site.signature, site.setup.publicKeyHex, why)) {
      state.SkipWithError(why.c_str());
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

}  // namespace

BENCHMARK(BM_UpdatePackage)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
