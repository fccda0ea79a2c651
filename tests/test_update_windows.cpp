// The update dialog and the crash-report window under Xvfb against loopback servers.

#include "video/ImagePanel.h"  // before anything that includes the system's GL header

#include "mainwindow/MainFrame.h"
#include "services/Crasher.h"
#include "services/Updater.h"
#include "tests/support/LoopbackTls.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestOwner.h"
#include "widgets/OrvikButton.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/gauge.h>
#include <wx/richtext/richtextctrl.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace fs = std::filesystem;

namespace {

Updater* OpenUpdater(wxWindow* parent, WidgetOwner* owner, const update::ServiceSetup& setup) {
  new Updater(parent, owner, setup);
  testenv::PumpEvents(100);
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* u = dynamic_cast<Updater*>(w); u && !wxTheApp->IsScheduledForDestruction(u)) return u;
  return nullptr;
}

bool WaitFor(const std::function<bool()>& done, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    testenv::PumpEvents(20);
  }
  return done();
}

struct UpdaterFixture : testing::Test {
  testenv::TempHome home;
  testenv::TestCertificate cert;
  testenv::Ed25519Key key;
  std::string package = std::string(3 << 20, 'p');
  std::atomic<int> packageRequests{0};
  std::atomic<bool> throttle{false};
  std::atomic<bool> noLength{false};  // chunked: no total size is known
  std::string document = R"({"orvikleap":{"stable":{"latest_version":"0.1.5","changelog":["one","two","three"]}}})";
  std::unique_ptr<testenv::Running<httplib::SSLServer>> server;
  update::ServiceSetup setup;
  int launches = 0;
  fs::path launched;

  void SetUp() override {
    testenv::StartToolkit();
    auto https = std::make_unique<httplib::SSLServer>(cert.cert.c_str(), cert.key.c_str());
    https->Get("/Appversions/OrvikLeap.json", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(document, "application/json");
    });
    https->Get("/downloads/OrvikLeap.deb", [this](const httplib::Request&, httplib::Response& res) {
      ++packageRequests;
      if (noLength) {
        auto sent = std::make_shared<size_t>(0);
        res.set_chunked_content_provider("application/octet-stream", [this, sent](size_t, httplib::DataSink& sink) {
          const size_t n = std::min<size_t>(package.size() - *sent, 64 * 1024);
          if (n == 0) {
            sink.done();
            return true;
          }
          sink.write(package.data() + *sent, n);
          *sent += n;
          return true;
        });
        return;
      }
      res.set_content_provider(package.size(), "application/octet-stream",
                               [this](size_t offset, size_t length, httplib::DataSink& sink) {
                                 if (throttle) std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                 const size_t n = std::min<size_t>(length, 64 * 1024);
                                 return sink.write(package.data() + offset, n);
                               });
    });
    https->Get("/downloads/OrvikLeap.deb.sig", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(key.Sign(package), "application/octet-stream");
    });
    server = std::make_unique<testenv::Running<httplib::SSLServer>>(std::move(https));
    setup.hosts.makerHost = "127.0.0.1:" + std::to_string(server->port);
    setup.limits.caBundle = cert.cert.string();
    setup.limits.totalTimeoutMs = 3000;
    setup.publicKeyHex = key.PublicHex();
    setup.downloadFolder = testenv::FreshFolder("updater");
    setup.launch = [this](const fs::path& file, std::string&) {
      ++launches;
      launched = file;
      return true;
    };
  }
};

}  // namespace

TEST_F(UpdaterFixture, OfferedOnlyForAnotherVersionFromATrustedServer) {
  auto* owner = new testenv::TestOwner("owner");
  owner->Show();
  Updater* dialog = OpenUpdater(owner, owner, setup);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->IsShown());
  EXPECT_EQ(dialog->GetTitle(), "Update orvikleap");
  const wxString text = static_cast<wxRichTextCtrl*>(wxWindow::FindWindowByName("text", dialog))->GetValue();
  EXPECT_NE(text.Find("ORVIKLEAP 0.1.5"), wxNOT_FOUND) << text;
  EXPECT_NE(text.Find(wxString::FromUTF8("   \u2022 three")), wxNOT_FOUND) << text;
  dialog->Destroy();

  document = R"({"orvikleap":{"stable":{"latest_version":"0.1.4"}}})";
  EXPECT_EQ(OpenUpdater(owner, owner, setup), nullptr);

  document = R"({"orvikleap":{"stable":{"latest_version":"0.1.3"}}})";
  update::ServiceSetup untrusted = setup;
  untrusted.limits.caBundle = "/nonexistent/ca.pem";
  EXPECT_EQ(OpenUpdater(owner, owner, untrusted), nullptr);
  owner->Destroy();
  testenv::PumpEvents(50);
}

TEST_F(UpdaterFixture, UpdateNowStartsTheVerifiedPackageOnceAndClosesTheProgram) {
  auto* owner = new testenv::TestOwner("owner");
  owner->Show();
  wxWeakRef<wxWindow> ownerRef(owner);
  Updater* dialog = OpenUpdater(owner, owner, setup);
  ASSERT_NE(dialog, nullptr);
  wxCommandEvent press(wxEVT_BUTTON);
  dialog->OnUpdateNow(press);
  dialog->OnUpdateNow(press);  // a second press while it runs starts nothing
  ASSERT_TRUE(WaitFor([&] { return launches > 0; }, 10000));
  EXPECT_EQ(packageRequests.load(), 1);
  EXPECT_EQ(launches, 1);
  EXPECT_EQ(launched, setup.downloadFolder / "OrvikLeapSetup.deb");
  EXPECT_TRUE(WaitFor([&] { return !ownerRef; }, 2000));  // the program's window closed
}

TEST_F(UpdaterFixture, WrongSignatureIsToldAndTheProgramStays) {
  setup.publicKeyHex = testenv::Ed25519Key().PublicHex();
  auto* owner = new testenv::TestOwner("owner");
  owner->Show();
  Updater* dialog = OpenUpdater(owner, owner, setup);
  ASSERT_NE(dialog, nullptr);
  wxWeakRef<wxWindow> dialogRef(dialog);
  testing::internal::CaptureStderr();
  wxCommandEvent press(wxEVT_BUTTON);
  dialog->OnUpdateNow(press);
  WaitFor([&] { return dialog->updateNowButton->IsEnabled(); }, 10000);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("does not match"), std::string::npos) << err;
  EXPECT_EQ(launches, 0);
  EXPECT_FALSE(fs::exists(setup.downloadFolder / "OrvikLeapSetup.deb"));
  EXPECT_TRUE(dialogRef && dialog->IsShown());
  EXPECT_EQ(dialog->gauge->GetValue(), 100);
  owner->Destroy();
  testenv::PumpEvents(50);
}

TEST_F(UpdaterFixture, GaugeStaysAtZeroWithoutATotalSize) {
  noLength = true;
  // A launch that fails keeps the dialog open to look at.
  setup.launch = [this](const fs::path&, std::string& why) {
    ++launches;
    why = "no installer here";
    return false;
  };
  auto* owner = new testenv::TestOwner("owner");
  owner->Show();
  Updater* dialog = OpenUpdater(owner, owner, setup);
  ASSERT_NE(dialog, nullptr);
  wxCommandEvent press(wxEVT_BUTTON);
  dialog->OnUpdateNow(press);
  ASSERT_TRUE(WaitFor([&] { return launches > 0; }, 10000));
  testenv::PumpEvents(50);
  EXPECT_EQ(dialog->gauge->GetValue(), 0);
  EXPECT_TRUE(dialog->updateNowButton->IsEnabled());
  owner->Destroy();
  testenv::PumpEvents(50);
}

TEST_F(UpdaterFixture, ClosingDuringAThrottledDownloadRemovesThePartialFile) {
  throttle = true;
  auto* owner = new testenv::TestOwner("owner");
  owner->Show();
  Updater* dialog = OpenUpdater(owner, owner, setup);
  ASSERT_NE(dialog, nullptr);
  wxCommandEvent press(wxEVT_BUTTON);
  dialog->OnUpdateNow(press);
  ASSERT_TRUE(WaitFor([&] { return dialog->gauge->GetValue() > 0; }, 5000));
  dialog->Close();  // the close box
  testenv::PumpEvents(100);
  EXPECT_EQ(launches, 0);
  EXPECT_FALSE(fs::exists(setup.downloadFolder / "OrvikLeapSetup.deb"));
  // Quitting during a download: the owner takes the dialog with it.
  dialog = OpenUpdater(owner, owner, setup);
  ASSERT_NE(dialog, nullptr);
  dialog->OnUpdateNow(press);
  testenv::PumpEvents(200);
  owner->Destroy();
  testenv::PumpEvents(100);
  EXPECT_EQ(launches, 0);
}

TEST(CrashWindow, SendFailuresAreToldAndEnglishStandsInForMissingTexts) {
  testenv::TempHome home;
  testenv::StartToolkit();
  testenv::TestCertificate cert;
  auto https = std::make_unique<httplib::SSLServer>(cert.cert.c_str(), cert.key.c_str());
  https->Post("/v1/projects/p/databases/\\(default\\)/documents/crash_reports",
              [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
  testenv::Running<httplib::SSLServer> server(std::move(https));

  update::ServiceSetup setup;
  setup.limits.caBundle = cert.cert.string();
  setup.limits.totalTimeoutMs = 3000;
  auto noTexts = [](const std::string&, const std::string& english) { return wxString::FromUTF8(english); };

  auto* main = new wxFrame(nullptr, wxID_ANY, "main");
  wxWeakRef<wxWindow> mainRef(main);
  auto* crasher = new Crasher(main, noTexts, "Exception type: std::runtime_error\nMessage: boom", setup);
  EXPECT_TRUE(crasher->IsShown());
  EXPECT_NE(wxWindow::FindWindowByLabel("Send and close", crasher), nullptr);

  // No store set up: told, and the main window is closed all the same.
  testing::internal::CaptureStderr();
  wxCommandEvent press(wxEVT_BUTTON);
  crasher->OnSendAndClose(press);
  testenv::PumpEvents(50);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("sending is not set up"), std::string::npos) << err;
  EXPECT_FALSE(mainRef);
  EXPECT_FALSE(crasher->sendAndRestartButton->IsEnabled());
  crasher->Destroy();

  setup.hosts.crashStoreHost = "127.0.0.1:" + std::to_string(server.port);
  setup.hosts.crashStoreProject = "p";
  main = new wxFrame(nullptr, wxID_ANY, "main");
  crasher = new Crasher(main, noTexts, "text", setup);
  testing::internal::CaptureStderr();
  crasher->OnSendAndClose(press);
  testenv::PumpEvents(50);
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("not sent: the server answered 500"), std::string::npos) << err;
  crasher->Destroy();
  testenv::PumpEvents(50);
}

TEST(PageCheck, NewerLinkOnA404PageShowsThePromptAndNoKeyStartsNothing) {
  testenv::TempHome home;
  testenv::StartToolkit();
  std::string agent, path;
  auto* raw = new httplib::Server;
  raw->Get("/orvikleapupdate", [&](const httplib::Request& req, httplib::Response& res) {
    agent = req.get_header_value("User-Agent");
    path = req.path;
    res.status = 404;
    res.set_content("<html><a href=\"http://127.0.0.1:1/wp-content/orvikleap-v0.1.5.deb\">get</a></html>", "text/html");
  });
  testenv::Running<httplib::Server> server{std::unique_ptr<httplib::Server>(raw)};
  // The hosts come from Preferences.ini, read when first needed.
  fs::create_directories(home.PreferencesFile().parent_path());
  testenv::WriteFile(home.PreferencesFile(),
                     "[Services]\nMakerHost=127.0.0.1:" + std::to_string(server.port) + "\n");
  ASSERT_EQ(update::Setup().hosts.makerHost, "127.0.0.1:" + std::to_string(server.port));

  auto* frame = new MainFrame("OrvikLeap | Velmora Studios");
  testenv::PumpEvents(200);
  EXPECT_EQ(path, "/orvikleapupdate");
  EXPECT_EQ(agent, "Orvikleap/1.0");
  EXPECT_EQ(frame->appVersion, "0.1.4");
  ASSERT_NE(frame->updatePrompt, nullptr);
  EXPECT_NE(wxWindow::FindWindowByLabel("     Orvikleap 0.1.5 is available", frame->updatePrompt), nullptr);

  // This build carries no key: the press is told and the prompt stays.
  testing::internal::CaptureStderr();
  auto* now = wxWindow::FindWindowByLabel("Update Now", frame->updatePrompt);
  ASSERT_NE(now, nullptr);
  wxMouseEvent down(wxEVT_LEFT_DOWN);
  down.SetEventObject(now);
  now->GetEventHandler()->ProcessEvent(down);
  testenv::PumpEvents(50);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("no key"), std::string::npos);
  EXPECT_NE(frame->updatePrompt, nullptr);
  frame->Destroy();
  testenv::PumpEvents(50);
}

TEST(PageCheck, SilentServerEndsTheCheckWithOneLineAndNoWindow) {
  testenv::TempHome home;
  testenv::StartToolkit();
  auto* raw = new httplib::Server;
  raw->Get("/orvikleapupdate", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    res.set_content("late", "text/html");
  });
  testenv::Running<httplib::Server> server{std::unique_ptr<httplib::Server>(raw)};
  update::Setup().hosts.makerHost = "127.0.0.1:" + std::to_string(server.port);
  update::Setup().limits.totalTimeoutMs = 800;
  testing::internal::CaptureStderr();
  auto* frame = new MainFrame("OrvikLeap | Velmora Studios");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Update check: http://127.0.0.1"), std::string::npos) << err;
  EXPECT_EQ(frame->updatePrompt, nullptr);
  frame->Destroy();
  testenv::PumpEvents(50);
}
