// A 50 MB package over HTTPS on 127.0.0.1: fetched by the update dialog with its gauge (then
// checked against its signature), against the web helper's plain download of the same file in
// the same run. Needs a display.

#include "services/HttpClient.h"
#include "services/Updater.h"
#include "tests/support/LoopbackTls.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestOwner.h"

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/weakref.h>

#include <chrono>

namespace fs = std::filesystem;

namespace {

struct Site {
  testenv::TestCertificate cert;
  testenv::Ed25519Key key;
  std::string package = std::string(50 << 20, 'p');
  std::string signature = key.Sign(package);
  std::unique_ptr<testenv::Running<httplib::SSLServer>> server;
  update::ServiceSetup setup;

  Site() {
    auto https = std::make_unique<httplib::SSLServer>(cert.cert.c_str(), cert.key.c_str());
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

Site& TheSite() {
  static Site site;
  return site;
}

double plainSeconds = 0, verifiedSeconds = 0, updaterSeconds = 0;

void BM_PlainDownload(benchmark::State& state) {
  Site& site = TheSite();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto got = web::GetToFile(site.setup.hosts.PackageUrl(), site.setup.downloadFolder / "plain.deb", "", {},
                                    site.setup.limits);
    if (!got.ok) state.SkipWithError(got.error.c_str());
    plainSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(plainSeconds);
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(site.package.size()));
}

// The same download followed by the signature check, without the dialog.
void BM_FetchAndVerify(benchmark::State& state) {
  Site& site = TheSite();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    fs::path file;
    std::string why;
    if (!update::FetchVerified(site.setup.hosts.PackageUrl(), "verified.deb", site.setup, {}, file, why))
      state.SkipWithError(why.c_str());
    verifiedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(verifiedSeconds);
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(site.package.size()));
}

void BM_UpdaterDownload(benchmark::State& state) {
  Site& site = TheSite();
  testenv::StartToolkit();
  for (auto _ : state) {
    wxWeakRef<testenv::TestOwner> owner(new testenv::TestOwner("owner"));
    owner->Show();
    bool launched = false;
    update::ServiceSetup setup = site.setup;
    setup.launch = [&](const fs::path&, std::string&) { return launched = true; };
    auto* dialog = new Updater(owner.get(), owner.get(), setup);
    testenv::PumpEvents(50);
    wxCommandEvent press(wxEVT_BUTTON);
    const auto start = std::chrono::steady_clock::now();
    dialog->OnUpdateNow(press);
    while (!launched && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
      testenv::PumpEvents(2);
    }
    updaterSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(updaterSeconds);
    if (!launched) state.SkipWithError("the package was not started");
    if (owner) owner->Destroy();
    testenv::PumpEvents(50);
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(site.package.size()));
  state.counters["ratio_to_plain"] = updaterSeconds > 0 ? plainSeconds / updaterSeconds : 0;
  state.counters["ratio_to_verified"] = updaterSeconds > 0 ? verifiedSeconds / updaterSeconds : 0;
}

}  // namespace

BENCHMARK(BM_PlainDownload)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FetchAndVerify)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdaterDownload)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
