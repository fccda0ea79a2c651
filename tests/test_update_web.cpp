// The update and crash-report requests over real HTTP and HTTPS on 127.0.0.1: limits, trust,
// the crash report's POST, and that only a package signed with the right key survives.

#include "services/CrashReport.h"
#include "services/HttpClient.h"
#include "services/PackageFetch.h"
#include "tests/support/LoopbackTls.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace fs = std::filesystem;
using testenv::Ed25519Key;
using testenv::FreshFolder;
using testenv::Running;
using testenv::TestCertificate;

namespace {

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

web::HttpLimits Short(const TestCertificate& cert) {
  web::HttpLimits l;
  l.caBundle = cert.cert.string();
  l.connectTimeoutMs = 2000;
  l.totalTimeoutMs = 1500;
  l.lowSpeedSeconds = 1;
  return l;
}

}  // namespace

TEST(UpdateRequests, HttpsTrustsOnlyTheGivenCertificateAndKeepsItsLimits) {
  TestCertificate cert;
  auto https = std::make_unique<httplib::SSLServer>(cert.cert.c_str(), cert.key.c_str());
  ASSERT_TRUE(https->is_valid());
  https->Get("/doc", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("agent=" + req.get_header_value("User-Agent"), "text/plain");
  });
  https->Get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(5 << 20, 'x'), "text/plain");
  });
  // Silent until the client has given up (or for a minute, when it never does).
  std::atomic<bool> gaveUp{false};
  https->Get("/silent", [&gaveUp](const httplib::Request&, httplib::Response& res) {
    for (int i = 0; i < 6000 && !gaveUp; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    res.set_content("late", "text/plain");
  });
  Running<httplib::SSLServer> server(std::move(https));

  const auto limits = Short(cert);
  const auto doc = web::GetText(server.Url("https", "/doc"), "Orvikleap/1.0", limits);
  EXPECT_TRUE(doc.ok) << doc.error;
  EXPECT_EQ(doc.body, "agent=Orvikleap/1.0");

  web::HttpLimits untrusted = limits;
  untrusted.caBundle = (cert.dir / "none.pem").string();
  std::ofstream(untrusted.caBundle) << "";
  const auto refused = web::GetText(server.Url("https", "/doc"), "", untrusted);
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.body.empty());

  // The cap, not the clock, ends this one: a loaded machine may take seconds for the body.
  web::HttpLimits capped = limits;
  capped.maxBodyBytes = 64 * 1024;
  capped.totalTimeoutMs = 60000;
  const auto big = web::GetText(server.Url("https", "/big"), "", capped);
  EXPECT_FALSE(big.ok);
  EXPECT_NE(big.error.find("larger than"), std::string::npos) << big.error;

  // The request ends by its own time limit, while the server still says nothing.
  const auto silent = web::GetText(server.Url("https", "/silent"), "", limits);
  gaveUp = true;
  EXPECT_FALSE(silent.ok);
  EXPECT_TRUE(silent.body.empty()) << silent.body;
}

TEST(UpdateRequests, CrashReportPostIsCheckedForStatusAndConnection) {
  TestCertificate cert;
  auto https = std::make_unique<httplib::SSLServer>(cert.cert.c_str(), cert.key.c_str());
  std::string path, type, auth, body;
  https->Post("/v1/projects/proj/databases/\\(default\\)/documents/crash_reports",
              [&](const httplib::Request& req, httplib::Response& res) {
                path = req.path;
                type = req.get_header_value("Content-Type");
                auth = req.get_header_value("Authorization");
                body = req.body;
                res.set_content("{}", "application/json");
              });
  https->Post("/v1/projects/broken/databases/\\(default\\)/documents/crash_reports",
              [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
  Running<httplib::SSLServer> server(std::move(https));
  const auto limits = Short(cert);
  const std::string host = "127.0.0.1:" + std::to_string(server.port);
  const std::string doc = crash::Document({"Exception type: x\nMessage: \"y\"", "", "0.1.4"});

  const auto sent = web::PostJson(crash::Endpoint(host, "proj"), doc, limits);
  EXPECT_TRUE(sent.ok) << sent.error;
  EXPECT_EQ(path, "/v1/projects/proj/databases/(default)/documents/crash_reports");
  EXPECT_EQ(type, "application/json");
  EXPECT_EQ(auth, "");
  EXPECT_EQ(body, doc);

  const auto failed = web::PostJson(crash::Endpoint(host, "broken"), doc, limits);
  EXPECT_FALSE(failed.ok);
  EXPECT_NE(failed.error.find("500"), std::string::npos) << failed.error;

  // Nothing listens on the port of a stopped server.
  int freePort;
  {
    httplib::Server probe;
    freePort = probe.bind_to_any_port("127.0.0.1");
  }
  const auto refused = web::PostJson(crash::Endpoint("127.0.0.1:" + std::to_string(freePort), "proj"), doc, limits);
  EXPECT_FALSE(refused.ok);
  EXPECT_FALSE(refused.error.empty());
}

TEST(UpdatePackage, OnlyAPackageSignedWithTheBuildKeyIsKept) {
  TestCertificate cert;
  const Ed25519Key key, other;
  const std::string package(200 * 1024, 'p');
  std::string changed = package;
  changed[1000] ^= 1;
  auto https = std::make_unique<httplib::SSLServer>(cert.cert.c_str(), cert.key.c_str());
  auto serve = [&](const std::string& path, const std::string& content) {
    https->Get(path, [content](const httplib::Request&, httplib::Response& res) {
      res.set_content(content, "application/octet-stream");
    });
  };
  serve("/good.deb", package);
  serve("/good.deb.sig", key.Sign(package));
  serve("/changed.deb", changed);
  serve("/changed.deb.sig", key.Sign(package));
  serve("/nosig.deb", package);
  serve("/otherkey.deb", package);
  serve("/otherkey.deb.sig", other.Sign(package));
  serve("/empty.deb", "");
  serve("/empty.deb.sig", key.Sign(""));
  Running<httplib::SSLServer> server(std::move(https));

  update::ServiceSetup setup;
  setup.limits = Short(cert);
  setup.publicKeyHex = key.PublicHex();
  setup.downloadFolder = FreshFolder("pkg");

  struct Case {
    const char* path;
    bool kept;
    const char* reason;  // part of what the user is told
  } cases[] = {
      {"/good.deb", true, ""},
      {"/changed.deb", false, "does not match"},
      {"/nosig.deb", false, "signature could not be fetched"},
      {"/otherkey.deb", false, "does not match"},
      {"/empty.deb", false, "is empty"},
  };
  for (const auto& c : cases) {
    fs::path file;
    tell::Wording why;
    const bool ok = update::FetchVerified(server.Url("https", c.path), "update.deb", setup, {}, file, why);
    const std::string told = tell::English(why);
    EXPECT_EQ(ok, c.kept) << c.path << ": " << told;
    EXPECT_EQ(fs::exists(setup.downloadFolder / "update.deb"), c.kept) << c.path;
    EXPECT_NE(told.find(c.reason), std::string::npos) << c.path << ": " << told;
    if (c.kept) {
      EXPECT_EQ(ReadAll(file), package);
      EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }
  }

  update::ServiceSetup noKey = setup;
  noKey.publicKeyHex = "";
  fs::path file;
  tell::Wording why;
  EXPECT_FALSE(update::FetchVerified(server.Url("https", "/good.deb"), "update.deb", noKey, {}, file, why));
  EXPECT_NE(tell::English(why).find("no key"), std::string::npos) << tell::English(why);
}

TEST(UpdatePackage, LinkPlantedAtTheTargetIsNotFollowedAndCancelRemovesThePartialFile) {
  httplib::Server* raw = new httplib::Server;
  raw->Get("/pkg.deb", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(64 * 1024, 'p'), "application/octet-stream");
  });
  raw->Get("/slow.deb", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(10 << 20, "application/octet-stream",
                             [](size_t, size_t, httplib::DataSink& sink) {
                               std::this_thread::sleep_for(std::chrono::milliseconds(20));
                               return sink.write(std::string(4096, 's').data(), 4096);
                             });
  });
  Running<httplib::Server> server{std::unique_ptr<httplib::Server>(raw)};
  const fs::path dir = FreshFolder("link");
  const fs::path victim = dir / "victim.txt";
  std::ofstream(victim) << "keep me";
  fs::create_symlink(victim, dir / "update.deb");

  const auto got = web::GetToFile(server.Url("http", "/pkg.deb"), dir / "update.deb", "", {});
  EXPECT_TRUE(got.ok) << got.error;
  EXPECT_EQ(ReadAll(victim), "keep me");
  EXPECT_FALSE(fs::is_symlink(dir / "update.deb"));
  EXPECT_EQ(fs::file_size(dir / "update.deb"), 64u * 1024);

  // Cancelled from the progress function, as closing the dialog does.
  std::int64_t lastNow = 0, lastTotal = 0;
  const auto cancelled = web::GetToFile(server.Url("http", "/slow.deb"), dir / "slow.deb", "",
                                        [&](std::int64_t now, std::int64_t total) {
                                          lastNow = now;
                                          lastTotal = total;
                                          return now < 100 * 1024;
                                        });
  EXPECT_FALSE(cancelled.ok);
  EXPECT_FALSE(fs::exists(dir / "slow.deb"));
  EXPECT_EQ(lastTotal, 10 << 20);
  EXPECT_GE(lastNow, 100 * 1024);
}

TEST(UpdateRequests, AnHttpsAddressNeverFollowsARedirectToHttp) {
  TestCertificate cert;
  auto plainServer = std::make_unique<httplib::Server>();
  plainServer->Get("/doc", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("swapped", "text/plain");
  });
  Running<httplib::Server> plain(std::move(plainServer));
  auto https = std::make_unique<httplib::SSLServer>(cert.cert.c_str(), cert.key.c_str());
  https->Get("/doc", [](const httplib::Request&, httplib::Response& res) { res.set_content("real", "text/plain"); });
  https->Get("/to-http", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(plain.Url("http", "/doc")); });
  Running<httplib::SSLServer> tls(std::move(https));
  auto hopServer = std::make_unique<httplib::Server>();
  hopServer->Get("/to-https", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(tls.Url("https", "/doc")); });
  hopServer->Get("/to-http", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(plain.Url("http", "/doc")); });
  Running<httplib::Server> hop(std::move(hopServer));
  auto tlsSelf = [&](const char* path) { return tls.Url("https", path); };
  // The redirect from TLS to TLS is followed too.
  {
    auto https2 = std::make_unique<httplib::SSLServer>(cert.cert.c_str(), cert.key.c_str());
    https2->Get("/to-https", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(tlsSelf("/doc")); });
    Running<httplib::SSLServer> tls2(std::move(https2));
    const auto followed = web::GetText(tls2.Url("https", "/to-https"), "", Short(cert));
    EXPECT_TRUE(followed.ok) << followed.error;
    EXPECT_EQ(followed.body, "real");
  }
  const struct {
    std::string url;
    bool ok;
    const char* body;
  } cases[] = {
      {tls.Url("https", "/to-http"), false, ""},
      {tls.Url("HTTPS", "/to-http"), false, ""},
      {hop.Url("http", "/to-https"), true, "real"},
      {hop.Url("http", "/to-http"), true, "swapped"},
  };
  const fs::path dir = FreshFolder("redirect");
  for (const auto& c : cases) {
    const auto text = web::GetText(c.url, "", Short(cert));
    EXPECT_EQ(text.ok, c.ok) << c.url << ": " << text.error;
    EXPECT_EQ(text.body, c.body) << c.url;
    if (!c.ok) {
      EXPECT_NE(text.error.find("\"http\""), std::string::npos) << text.error;
    }
    const auto file = web::GetToFile(c.url, dir / "f", "", {}, Short(cert));
    EXPECT_EQ(file.ok, c.ok) << c.url << ": " << file.error;
    EXPECT_EQ(fs::exists(dir / "f"), c.ok) << c.url;
  }
}

TEST(UpdatePackage, ADownloadEndsAtItsSizeCapItsTimeLimitAndItsLowSpeed) {
  std::atomic<bool> done{false};
  auto raw = std::make_unique<httplib::Server>();
  // Without a length: as long as the client takes it, at full speed or at 2 KB/s.
  auto endless = [&](std::size_t piece, int pauseMs) {
    return [&, piece, pauseMs](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [&, piece, pauseMs](size_t, httplib::DataSink& sink) {
        if (pauseMs) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        return !done && sink.write(std::string(piece, 'e').data(), piece);
      });
    };
  };
  raw->Get("/endless.deb", endless(64 * 1024, 0));
  raw->Get("/trickle.deb", endless(200, 100));
  raw->Get("/announced.deb", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(2 << 20, 'a'), "application/octet-stream");
  });
  raw->Get("/stall.deb", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [&](size_t offset, httplib::DataSink& sink) {
      if (offset == 0) return sink.write("s", 1);
      while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return false;
    });
  });
  Running<httplib::Server> server(std::move(raw));
  const fs::path dir = FreshFolder("limits");
  web::HttpLimits limits;
  limits.maxDownloadBytes = 1 << 20;
  limits.downloadTimeoutMs = 1500;
  limits.lowSpeedSeconds = 1;
  limits.lowSpeedBytes = 100;
  const struct {
    const char* path;
    const char* told;
  } cases[] = {
      {"/endless.deb", "larger than 1048576 bytes"},
      {"/announced.deb", "larger than 1048576 bytes"},
      {"/trickle.deb", "timed out"},  // 2 KB/s is above the low speed: the whole-transfer limit ends it
      {"/stall.deb", "too slow"},
  };
  for (const auto& c : cases) {
    std::int64_t got = 0;
    const auto result = web::GetToFile(server.Url("http", c.path), dir / "p.deb", "", [&](std::int64_t now, std::int64_t) {
      got = now;
      return true;
    }, limits);
    EXPECT_FALSE(result.ok) << c.path;
    EXPECT_NE(result.error.find(c.told), std::string::npos) << c.path << ": " << result.error;
    EXPECT_FALSE(fs::exists(dir / "p.deb")) << c.path;
    EXPECT_LE(got, 1 << 20) << c.path;
  }
  done = true;
}
