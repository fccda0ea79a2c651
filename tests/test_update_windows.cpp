// The update prompt, the update dialog and the crash-report window against loopback servers,
// pressed as a user presses them: real pointer and key events through the X server, on a
// display of the test's own with a window manager.

#include "video/ImagePanel.h"  // before anything that includes the system's GL header
#include <wx/stattext.h>  // before the kit's generic label, which hides it otherwise

#include "mainwindow/MainFrame.h"
#include "services/CrashReport.h"
#include "services/Crasher.h"
#include "services/Updater.h"
#include "tests/support/Clients.h"
#include "tests/support/FrameVideo.h"
#include "tests/support/LiveProbe.h"
#include "tests/support/LoopbackTls.h"
#include "tests/support/XInput.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestOwner.h"
#include "tests/support/XInput.h"
#include "tests/support/WindowProbe.h"
#include "widgets/OrvikButton.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <wx/app.h>
#include <wx/settings.h>
#include <wx/gauge.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/textctrl.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;
using std::chrono::steady_clock;

namespace {

constexpr const char* kMainTitle = "OrvikLeap | Velmora Studios";

// Each case runs on a display of its own with openbox, so stacking, focus and the close box
// behave as on a desktop.
// The process's update setup as a case found it, given back when the case ends: a case that
// changes it leaves nothing for the next one run in the same process.
struct SetupKept {
  update::ServiceSetup saved = update::Setup();
  ~SetupKept() { update::Setup() = saved; }
};

struct OnDesktop : testing::Test {
  testenv::TempHome home;
  SetupKept setupKept;
  void SetUp() override {
    testenv::UsePrivateDisplay();
    ASSERT_TRUE(testenv::StartWindowManager());
    testenv::StartToolkit();
  }
};

// Waits until the control is on screen and the window manager has stopped moving its window.
void Settled(wxWindow* control) {
  ASSERT_TRUE(testenv::WaitUntil([&] { return control->IsShownOnScreen(); }));
  testenv::WaitUntilStill(control);
}

// A user's press: a click through the X server on the middle of the control.
void Press(wxWindow* control) {
  Settled(control);
  xinput::Click(control);
}

// Two presses that both reach the X server before the first is handled, far enough apart
// that the toolkit takes the second for a press of its own rather than a double click.
void DoublePress(wxWindow* control) {
  Settled(control);
  xinput::MoveTo(control);
  xinput::ClickUnhandled();
  // The program handles nothing meanwhile; the X server stamps the second press this much later.
  std::this_thread::sleep_for(std::chrono::milliseconds(std::max(600, wxSystemSettings::GetMetric(wxSYS_DCLICK_MSEC) + 200)));
  xinput::ClickUnhandled();
  xinput::Settle();
}

// A handler that holds the request until the test ends: the server took it and never answers.
struct Stall {
  std::atomic<bool> released{false};
  void Hold() const {
    const auto end = steady_clock::now() + std::chrono::seconds(60);
    while (!released && steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
};

struct UpdaterFixture : OnDesktop {
  testenv::TestCertificate cert;
  testenv::Ed25519Key key;
  std::string package = std::string(3 << 20, 'p');
  std::atomic<int> packageRequests{0};
  std::atomic<bool> throttle{false};  // 64 KiB every 50 ms: about 2.5 s for the package
  std::atomic<bool> noLength{false};  // chunked: no total size is known
  std::atomic<bool> stallAfterFirstChunk{false};
  Stall stall;
  std::string document = R"({"orvikleap":{"stable":{"latest_version":"0.1.5","changelog":["one","two","three"]}}})";
  std::string redirectTo;  // the document's address answers with a redirect there
  std::unique_ptr<testenv::Running<httplib::SSLServer>> server;
  update::ServiceSetup setup;
  int launches = 0;
  fs::path launched;
  wxWeakRef<testenv::TestOwner> owner;

  void SetUp() override {
    OnDesktop::SetUp();
    if (HasFatalFailure()) return;
    auto https = std::make_unique<httplib::SSLServer>(cert.cert.c_str(), cert.key.c_str());
    https->Get("/Appversions/OrvikLeap.json", [this](const httplib::Request&, httplib::Response& res) {
      if (!redirectTo.empty()) return res.set_redirect(redirectTo);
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
                                 if (stallAfterFirstChunk && offset > 0) {
                                   stall.Hold();
                                   return false;
                                 }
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
    setup.launch = [this](const fs::path& file, tell::Wording&) {
      ++launches;
      launched = file;
      return true;
    };
    NewOwner();
  }
  void TearDown() override {
    stall.released = true;
    if (owner) owner->Destroy();
    testenv::PumpEvents(100);
  }

  void NewOwner() {
    owner = new testenv::TestOwner("owner");
    owner->SetSize(40, 40, 1000, 800);
    owner->Show();
    EXPECT_TRUE(testenv::WaitUntil([&] { return owner->IsShownOnScreen(); }));
    testenv::PumpEvents(200);
  }
  // The dialog when it showed itself, else null.
  Updater* Open(const update::ServiceSetup& with) {
    new Updater(owner.get(), owner.get(), EnglishOnly(), with);
    testenv::PumpEvents(100);
    for (wxWindow* w : wxTopLevelWindows)
      if (auto* u = dynamic_cast<Updater*>(w); u && !wxTheApp->IsScheduledForDestruction(u)) {
        EXPECT_TRUE(testenv::WaitUntil([&] { return u->IsShownOnScreen(); }));
        return u;
      }
    return nullptr;
  }
  Updater* Open() { return Open(setup); }
  fs::path Package() const { return setup.downloadFolder / "OrvikLeapSetup.deb"; }
};

}  // namespace

TEST_F(UpdaterFixture, OfferedOnlyForAnotherVersionFromATrustedServerAndLaterClosesIt) {
  Updater* dialog = Open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->GetTitle(), "Update orvikleap");
  const wxString text = static_cast<wxTextCtrl*>(wxWindow::FindWindowByName("text", dialog))->GetValue();
  EXPECT_NE(text.Find("ORVIKLEAP 0.1.5"), wxNOT_FOUND) << text;
  EXPECT_NE(text.Find(wxString::FromUTF8("   \u2022 three")), wxNOT_FOUND) << text;
  wxWeakRef<wxWindow> dialogRef(dialog);
  Press(dialog->laterButton);
  EXPECT_TRUE(testenv::WaitUntil([&] { return !dialogRef; }));
  EXPECT_EQ(packageRequests.load(), 0);

  document = R"({"orvikleap":{"stable":{"latest_version":"0.1.4"}}})";
  EXPECT_EQ(Open(), nullptr);

  document = R"({"orvikleap":{"stable":{"latest_version":"0.1.3"}}})";
  update::ServiceSetup untrusted = setup;
  untrusted.limits.caBundle = "/nonexistent/ca.pem";
  EXPECT_EQ(Open(untrusted), nullptr);
}

TEST_F(UpdaterFixture, ADocumentRedirectedToPlainHttpIsNotFollowedAndToldOnStandardError) {
  auto plain = std::make_unique<httplib::Server>();
  std::atomic<int> asked{0};
  plain->Get("/OrvikLeap.json", [&](const httplib::Request&, httplib::Response& res) {
    ++asked;
    res.set_content(document, "application/json");
  });
  testenv::Running<httplib::Server> swapped(std::move(plain));
  redirectTo = swapped.Url("http", "/OrvikLeap.json");
  testing::internal::CaptureStderr();
  EXPECT_EQ(Open(), nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Update check: https://127.0.0.1:"), std::string::npos) << err;
  EXPECT_NE(err.find("\"http\""), std::string::npos) << err;
  EXPECT_EQ(asked.load(), 0);
}

TEST_F(UpdaterFixture, ALongChangeLogIsShownWholeAndTheDialogAnswersAtOnce) {
  // 38,000 lines, 3.98 MB: just under the 4 MB cap of a document.
  nlohmann::json lines = nlohmann::json::array();
  for (int i = 0; i < 38000; ++i) lines.push_back("change " + std::to_string(i) + " " + std::string(88, 'x'));
  document = nlohmann::json{{"orvikleap", {{"stable", {{"latest_version", "0.1.5"}, {"changelog", lines}}}}}}.dump();
  ASSERT_LT(document.size(), 4u << 20);
  ASSERT_GT(document.size(), 3'900'000u);
  auto* dialog = new Updater(owner.get(), owner.get(), EnglishOnly(), setup);
  // Shown at the owner's next paint, which a loaded machine may hold back while the text is taken
  // in: the limit only ends a hung case.
  ASSERT_TRUE(testenv::WaitUntil([&] { return dialog->IsShownOnScreen(); }, 120000));
  const wxString text = static_cast<wxTextCtrl*>(wxWindow::FindWindowByName("text", dialog))->GetValue();
  EXPECT_TRUE(text.StartsWith("ORVIKLEAP 0.1.5\n")) << text.Left(40);
  EXPECT_EQ(text.Freq(wxUniChar(0x2022)), 38000u);
  EXPECT_NE(text.Find(wxString::FromUTF8("   \u2022 change 0 x")), wxNOT_FOUND);
  EXPECT_NE(text.Find(wxString::FromUTF8("   \u2022 change 37999 x")), wxNOT_FOUND);
  // The text view lays out the rest while it idles; a press is handled meanwhile.
  wxWeakRef<wxWindow> dialogRef(dialog);
  Press(dialog->laterButton);
  EXPECT_TRUE(testenv::WaitUntil([&] { return !dialogRef; }));
}

TEST_F(UpdaterFixture, DoublePressDownloadsOnceAndStartsTheVerifiedPackageThenTheProgramCloses) {
  throttle = true;
  Updater* dialog = Open();
  ASSERT_NE(dialog, nullptr);
  // The download runs on while the presses are handled, and may end (closing the program)
  // before the second press is done with.
  wxWeakRef<wxWindow> button(dialog->updateNowButton);
  DoublePress(dialog->updateNowButton);
  if (button) {
    EXPECT_FALSE(button->IsEnabled());
  }
  ASSERT_TRUE(testenv::WaitUntil([&] { return launches > 0; }));
  EXPECT_EQ(packageRequests.load(), 1);
  EXPECT_EQ(launches, 1);
  EXPECT_EQ(launched, Package());
  EXPECT_TRUE(testenv::WaitUntil([&] { return !owner; }));  // the program's window closed
}

TEST_F(UpdaterFixture, WrongSignatureIsToldTheFileRemovedAndTheDialogStays) {
  setup.publicKeyHex = testenv::Ed25519Key().PublicHex();
  Updater* dialog = Open();
  ASSERT_NE(dialog, nullptr);
  wxWeakRef<wxWindow> dialogRef(dialog);
  testing::internal::CaptureStderr();
  Press(dialog->updateNowButton);
  testenv::WaitUntil([&] { return dialog->updateNowButton->IsEnabled(); });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("does not match"), std::string::npos) << err;
  EXPECT_EQ(launches, 0);
  EXPECT_FALSE(fs::exists(Package()));
  EXPECT_TRUE(dialogRef && dialog->IsShown());
  EXPECT_EQ(dialog->gauge->GetValue(), 100);  // with a length the gauge reached the end
}

TEST_F(UpdaterFixture, GaugeStaysAtZeroWithoutATotalSize) {
  noLength = true;
  // A launch that fails keeps the dialog open to look at.
  setup.launch = [this](const fs::path&, tell::Wording& why) {
    ++launches;
    why.english = "no installer here";
    return false;
  };
  Updater* dialog = Open();
  ASSERT_NE(dialog, nullptr);
  Press(dialog->updateNowButton);
  ASSERT_TRUE(testenv::WaitUntil([&] { return launches > 0; }));
  testenv::PumpEvents(50);
  EXPECT_EQ(dialog->gauge->GetValue(), 0);
  EXPECT_TRUE(dialog->updateNowButton->IsEnabled());
}

TEST_F(UpdaterFixture, StalledDownloadIsToldAndTheDialogStaysUsable) {
  stallAfterFirstChunk = true;
  setup.limits.lowSpeedSeconds = 1;
  Updater* dialog = Open();
  ASSERT_NE(dialog, nullptr);
  wxWeakRef<wxWindow> dialogRef(dialog);
  testing::internal::CaptureStderr();
  Press(dialog->updateNowButton);
  const bool told = testenv::WaitUntil([&] { return dialog->updateNowButton->IsEnabled(); });
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(told);
  EXPECT_NE(err.find("could not be downloaded"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(Package()));
  EXPECT_EQ(launches, 0);
  Press(dialog->laterButton);
  EXPECT_TRUE(testenv::WaitUntil([&] { return !dialogRef; }));
}

TEST_F(UpdaterFixture, LaterTheCloseBoxAndQuittingDuringAThrottledDownloadEndItCleanly) {
  throttle = true;
  // Quitting comes last: it takes the owner with it.
  const std::vector<std::pair<const char*, std::function<void(Updater*)>>> ways = {
      {"Later", [](Updater* d) { xinput::Click(d->laterButton); }},
      {"close box", [](Updater* d) { xinput::CloseBox(d); }},
      {"quitting", [this](Updater*) { xinput::CloseBox(owner.get()); }},
  };
  for (const auto& [name, stop] : ways) {
    SCOPED_TRACE(name);
    Updater* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    wxWeakRef<wxWindow> dialogRef(dialog);
    const int before = packageRequests;
    Press(dialog->updateNowButton);
    ASSERT_TRUE(testenv::WaitUntil([&] { return dialog->gauge && dialog->gauge->GetValue() > 0; }));
    stop(dialog);
    EXPECT_TRUE(testenv::WaitUntil([&] { return !dialogRef; }));
    testenv::PumpEvents(100);
    EXPECT_EQ(packageRequests.load(), before + 1);
    EXPECT_EQ(launches, 0);
    EXPECT_FALSE(fs::exists(Package()));
  }
  EXPECT_FALSE(owner);
}

namespace {

// The maker's page over plain HTTP, with the package it links to.
struct PromptFixture : OnDesktop {
  testenv::Ed25519Key key;
  std::string package = std::string(1 << 20, 'q');
  std::string agent, path;
  std::atomic<int> packageRequests{0};
  std::atomic<bool> throttle{false};  // 64 KiB every 50 ms: at least 0.8 s for the package
  std::atomic<bool> endless{false};   // 200 bytes every 100 ms without end, 2 KB/s
  std::atomic<std::size_t> endlessSent{0};
  std::atomic<bool> endlessEnded{false};  // the client went away
  std::unique_ptr<testenv::Running<httplib::Server>> server;
  MainFrame* frame = nullptr;
  WindowProbe probe;

  void SetUp() override {
    OnDesktop::SetUp();
    if (HasFatalFailure()) return;
    auto raw = std::make_unique<httplib::Server>();
    raw->Get("/orvikleapupdate", [this](const httplib::Request& req, httplib::Response& res) {
      agent = req.get_header_value("User-Agent");
      path = req.path;
      res.status = 404;
      res.set_content("<html><a href=\"http://127.0.0.1:" + std::to_string(server->port) +
                          "/wp-content/orvikleap-v0.1.5.deb\">get</a></html>",
                      "text/html");
    });
    raw->Get("/wp-content/orvikleap-v0.1.5.deb", [this](const httplib::Request&, httplib::Response& res) {
      ++packageRequests;
      if (endless) {
        res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          if (!sink.write(std::string(200, 'e').data(), 200)) {
            endlessEnded = true;
            return false;
          }
          endlessSent += 200;
          return true;
        });
        return;
      }
      res.set_content_provider(package.size(), "application/octet-stream",
                               [this](size_t offset, size_t length, httplib::DataSink& sink) {
                                 if (throttle) std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                 return sink.write(package.data() + offset, std::min<size_t>(length, 64 * 1024));
                               });
    });
    raw->Get("/wp-content/orvikleap-v0.1.5.deb.sig", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(key.Sign(package), "application/octet-stream");
    });
    server = std::make_unique<testenv::Running<httplib::Server>>(std::move(raw));
    // The hosts come from Preferences.ini, read when first needed; read again here, since an
    // earlier case in the same process may have needed them already.
    fs::create_directories(home.PreferencesFile().parent_path());
    testenv::WriteFile(home.PreferencesFile(),
                       "[Services]\nMakerHost=127.0.0.1:" + std::to_string(server->port) + "\n");
    update::Setup().hosts = ReadServiceHosts();
    ASSERT_EQ(update::Setup().hosts.makerHost, "127.0.0.1:" + std::to_string(server->port));
  }
  void TearDown() override {
    if (frame) probe.Close();
    testenv::PumpEvents(100);
  }

  // The main window, which asks the page while it is built; its prompt when one came.
  wxWindow* Build() {
    testenv::ServeOnAnyFreePort();
    frame = new MainFrame(kMainTitle);
    probe = WindowProbe(frame);
    testenv::PumpEvents(200);
    if (probe.UpdatePrompt()) {
      EXPECT_TRUE(testenv::WaitUntil([&] { return probe.UpdatePrompt()->IsShownOnScreen(); }));
    }
    return probe.UpdatePrompt();
  }
  wxWindow* Button(const char* label) const {
    return probe.UpdatePrompt() ? wxWindow::FindWindowByLabel(label, probe.UpdatePrompt()) : nullptr;
  }
};

}  // namespace

TEST_F(PromptFixture, NewerLinkOnA404PageShowsThePromptAndWithoutAKeyUpdateNowStartsNothing) {
  ASSERT_NE(Build(), nullptr);
  EXPECT_EQ(path, "/orvikleapupdate");
  EXPECT_EQ(agent, "Orvikleap/1.0");
  EXPECT_EQ(probe.AppVersion(), "0.1.4");
  EXPECT_NE(Button("     Orvikleap 0.1.5 is available"), nullptr);

  // This build carries no key: the press is told, nothing is fetched and the prompt stays.
  testing::internal::CaptureStderr();
  ASSERT_NE(Button("Update Now"), nullptr);
  Press(Button("Update Now"));
  // The gauge comes with the press and hides again with the answer.
  EXPECT_TRUE(testenv::WaitUntil([&] { return probe.UpdateGauge() && !probe.UpdateGauge()->IsShown(); }));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("no key"), std::string::npos);
  EXPECT_TRUE(Button("Update Now")->IsEnabled());
  EXPECT_EQ(packageRequests.load(), 0);
  ASSERT_NE(Button("Later"), nullptr);
  Press(Button("Later"));
  EXPECT_TRUE(testenv::WaitUntil([&] { return probe.UpdatePrompt() == nullptr; }));
}

TEST_F(PromptFixture, DoublePressOnUpdateNowFetchesTheSignedPackageOnceAndHandsItOver) {
  update::ServiceSetup& setup = update::Setup();
  setup.publicKeyHex = key.PublicHex();
  setup.downloadFolder = testenv::FreshFolder("prompt");
  int launches = 0;
  fs::path launched;
  setup.launch = [&](const fs::path& file, tell::Wording&) {
    ++launches;
    launched = file;
    return true;
  };
  // A package left by an earlier try is removed first, and said so.
  const fs::path old = setup.downloadFolder / "update.deb";
  testenv::WriteFile(old, "an older package");
  throttle = true;
  ASSERT_NE(Build(), nullptr);
  wxWindow* now = Button("Update Now");
  ASSERT_NE(now, nullptr);
  testing::internal::CaptureStdout();
  // The second press comes while the first one's download runs.
  DoublePress(now);
  EXPECT_TRUE(testenv::WaitUntil([&] { return launches > 0 && probe.UpdatePrompt() == nullptr; }));
  testenv::PumpEvents(300);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("File deleted successfully: " + old.string() + "\n"), std::string::npos) << out;
  EXPECT_EQ(packageRequests.load(), 1);
  EXPECT_EQ(launches, 1);
  EXPECT_EQ(launched, setup.downloadFolder / "update.deb");
  EXPECT_TRUE(fs::exists(launched));
}

TEST_F(PromptFixture, AnEndlessPackageKeepsTheLiveViewGoingAndCancelEndsItWithNothingLeft) {
  const fs::path video = home.Root() / "numbered.avi";
  ASSERT_TRUE(framevideo::WriteVideo(video, 1200, {320, 240}, 30));
  ::setenv("ORVIKLEAP_TEST_CAMERA", video.c_str(), 1);
  endless = true;
  update::ServiceSetup& setup = update::Setup();
  setup.publicKeyHex = key.PublicHex();
  setup.downloadFolder = testenv::FreshFolder("endless");
  int launches = 0;
  setup.launch = [&](const fs::path&, tell::Wording&) { return ++launches, true; };
  ASSERT_NE(Build(), nullptr);
  ::unsetenv("ORVIKLEAP_TEST_CAMERA");
  ASSERT_TRUE(testenv::WaitUntil([&] { return liveprobe::NumberShown(frame) >= 0; }));

  Press(Button("Update Now"));
  ASSERT_TRUE(testenv::WaitUntil([&] { return endlessSent >= 2000; }));
  // While the package trickles in, the live view keeps showing new pictures.
  int last = liveprobe::NumberShown(frame), fresh = 0;
  ASSERT_TRUE(testenv::WaitUntil(
      [&] {
        const int n = liveprobe::NumberShown(frame);
        if (n != last) ++fresh;
        last = n;
        return fresh >= 60;
      },
      60000));
  EXPECT_TRUE(probe.UpdateDownload().Running());
  EXPECT_FALSE(endlessEnded);
  EXPECT_FALSE(Button("Update Now")->IsEnabled());

  ASSERT_NE(Button("Cancel"), nullptr);
  Press(Button("Cancel"));
  EXPECT_TRUE(testenv::WaitUntil([&] { return endlessEnded.load(); }));  // the server saw it go
  ASSERT_TRUE(testenv::WaitUntil([&] { return Button("Later") != nullptr; }));
  EXPECT_FALSE(probe.UpdateDownload().Running());
  EXPECT_TRUE(Button("Update Now")->IsEnabled());
  EXPECT_FALSE(probe.UpdateGauge()->IsShown());
  EXPECT_TRUE(fs::is_empty(setup.downloadFolder));
  EXPECT_EQ(launches, 0);
  EXPECT_EQ(packageRequests.load(), 1);
}

TEST(PageCheck, SilentServerEndsTheCheckWithOneLineAndNoWindow) {
  testenv::TempHome home;
  SetupKept setupKept;
  testenv::StartToolkit();
  auto* raw = new httplib::Server;
  // Answers only once the check has given up, however long the machine takes to get there.
  Stall stall;
  raw->Get("/orvikleapupdate", [&stall](const httplib::Request&, httplib::Response& res) {
    stall.Hold();
    res.set_content("late", "text/html");
  });
  testenv::Running<httplib::Server> server{std::unique_ptr<httplib::Server>(raw)};
  update::Setup().hosts.makerHost = "127.0.0.1:" + std::to_string(server.port);
  update::Setup().limits.totalTimeoutMs = 800;
  testing::internal::CaptureStderr();
  testenv::ServeOnAnyFreePort();
  auto* frame = new MainFrame(kMainTitle);
  const WindowProbe probe(frame);
  const std::string err = testing::internal::GetCapturedStderr();
  stall.released = true;
  EXPECT_NE(err.find("Update check: http://127.0.0.1"), std::string::npos) << err;
  EXPECT_EQ(probe.UpdatePrompt(), nullptr);
  probe.Close();
  testenv::PumpEvents(50);
}

namespace {

// The crash store over HTTPS: answers every report with `status`, or holds it when stalling.
struct CrashStore {
  struct Received {
    std::string body, contentType, authorization;
  };
  testenv::TestCertificate cert;
  std::atomic<int> status{200};
  std::atomic<bool> stalling{false};
  Stall stall;
  std::mutex mutex;
  std::vector<Received> received;
  std::unique_ptr<testenv::Running<httplib::SSLServer>> server;

  CrashStore() {
    auto https = std::make_unique<httplib::SSLServer>(cert.cert.c_str(), cert.key.c_str());
    https->Post("/v1/projects/p/databases/\\(default\\)/documents/crash_reports",
                [this](const httplib::Request& req, httplib::Response& res) {
                  {
                    std::lock_guard<std::mutex> lock(mutex);
                    received.push_back({req.body, req.get_header_value("Content-Type"),
                                        req.get_header_value("Authorization")});
                  }
                  if (stalling) stall.Hold();
                  res.status = status;
                });
    server = std::make_unique<testenv::Running<httplib::SSLServer>>(std::move(https));
  }
  ~CrashStore() { stall.released = true; }
  std::string Host() const { return "127.0.0.1:" + std::to_string(server->port); }
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return received.size();
  }
};

// A loopback port nobody listens on.
int RefusingPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof at;
  ::bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&at), &len);
  ::close(s);
  return ntohs(at.sin_port);
}

struct CrashWindow : OnDesktop {
  CrashStore store;
  update::ServiceSetup setup;
  wxWeakRef<wxWindow> main;

  void SetUp() override {
    OnDesktop::SetUp();
    if (HasFatalFailure()) return;
    setup.limits.caBundle = store.cert.cert.string();
    setup.limits.totalTimeoutMs = 1500;
    setup.hosts.crashStoreHost = store.Host();
    setup.hosts.crashStoreProject = "p";
  }
  // The hidden main window and the crash window over it.
  Crasher* Open(const wxString& crashText) {
    main = new wxFrame(nullptr, wxID_ANY, "main");
    auto* crasher = new Crasher(main.get(), EnglishOnly(), crashText, setup);
    EXPECT_TRUE(testenv::WaitUntil([&] { return crasher->IsShownOnScreen(); }));
    return crasher;
  }
  // The close box, after which nothing of it is left.
  void CloseByBox(Crasher* crasher) {
    wxWeakRef<wxWindow> ref(crasher);
    xinput::CloseBox(crasher);
    EXPECT_TRUE(testenv::WaitUntil([&] { return !ref; }));
  }
};

}  // namespace

TEST_F(CrashWindow, SendFailuresAreToldWithinTheTimeOutAndTheUserGoesOn) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* told;
  };
  const Case cases[] = {
      {"no store set up", [&] { setup.hosts.crashStoreHost.clear(); }, "sending is not set up"},
      {"server error", [&] { store.status = 500; }, "not sent: the server answered 500"},
      {"refused", [&] { setup.hosts.crashStoreHost = "127.0.0.1:" + std::to_string(RefusingPort()); },
       "The crash report was not sent: "},
      {"stall", [&] { store.stalling = true; }, "The crash report was not sent: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const update::ServiceSetup before = setup;
    c.arrange();
    Crasher* crasher = Open("Exception type: std::runtime_error\nMessage: boom");
    EXPECT_NE(wxWindow::FindWindowByLabel("Send and close", crasher), nullptr);  // English stands in
    testing::internal::CaptureStderr();
    Press(crasher->sendAndCloseButton);
    // Told, and the handler went on to close the main window while a stalled store still says
    // nothing (it answers after a minute, past this wait).
    const bool closed = testenv::WaitUntil([&] { return !main; });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(closed);
    EXPECT_NE(err.find(c.told), std::string::npos) << err;
    EXPECT_FALSE(crasher->sendAndCloseButton->IsEnabled());
    EXPECT_FALSE(crasher->sendAndRestartButton->IsEnabled());
    EXPECT_FALSE(crasher->sentText->IsShown()) << "a failed send never says it was sent";
    CloseByBox(crasher);
    setup = before;
    store.status = 200;
    store.stalling = false;
  }
  EXPECT_EQ(store.Count(), 2u);  // the 500 and the stall reached the store; the others nothing
}

// The window and what it tells speak the main window's language.
TEST_F(CrashWindow, OverASwedishMainWindowItSpeaksSwedish) {
  fs::create_directories(home.PreferencesFile().parent_path());
  testenv::WriteFile(home.PreferencesFile(), "[General]\nlanguage=sv\n");
  auto* frame = new MainFrame(kMainTitle, MainFrame::Bare{});
  main = frame;
  setup.hosts.crashStoreHost.clear();
  auto* crasher = new Crasher(frame, *frame, "Exception type: std::runtime_error\nMessage: boom", setup);
  ASSERT_TRUE(testenv::WaitUntil([&] { return crasher->IsShownOnScreen(); }));
  EXPECT_EQ(crasher->sendAndCloseButton->GetLabel(), wxString::FromUTF8("Skicka och st\xC3\xA4ng"));
  testenv::LogCapture log;
  Press(crasher->sendAndCloseButton);
  EXPECT_TRUE(testenv::WaitUntil([&] { return !main; }));
  EXPECT_TRUE(log.Has(wxLOG_Error, "Kraschrapporten skickades inte: skickandet \xC3\xA4r inte konfigurerat")) << log.All();
  CloseByBox(crasher);
  EXPECT_EQ(store.Count(), 0u);
}

TEST_F(CrashWindow, SendCarriesTheTypedCommentAndCloseWithoutSendingSendsNothing) {
  const std::string crashText = "Exception type: std::runtime_error\nMessage: \"quoted\" \\ back";
  Crasher* crasher = Open(wxString::FromUTF8(crashText));
  Press(crasher->userTextCtrl);
  xinput::Type("fell off, \xC3\xA9 \xE6\xBC\xA2");
  Press(crasher->sendAndCloseButton);
  ASSERT_TRUE(testenv::WaitUntil([&] { return !main; }));
  ASSERT_EQ(store.Count(), 1u);
  CrashReport expected{crashText, "fell off, \xC3\xA9 \xE6\xBC\xA2", "0.1.4"};
  EXPECT_EQ(store.received[0].body, crash::Document(expected));
  EXPECT_EQ(store.received[0].contentType, "application/json");
  EXPECT_EQ(store.received[0].authorization, "");
  // The window says so, below the comment and above its buttons.
  EXPECT_TRUE(crasher->sentText->IsShownOnScreen());
  EXPECT_EQ(crasher->sentText->GetLabel(), "The report was sent. Thank you.");
  EXPECT_GT(crasher->sentText->GetRect().y, crasher->userTextCtrl->GetRect().GetBottom());
  EXPECT_LT(crasher->sentText->GetRect().GetBottom(), crasher->sendAndCloseButton->GetRect().y);
  CloseByBox(crasher);

  crasher = Open("text");
  Press(crasher->closeWithoutSendingButton);
  EXPECT_TRUE(testenv::WaitUntil([&] { return !main; }));
  xinput::Click(crasher->sendAndCloseButton);  // disabled by now
  testenv::PumpEvents(200);
  EXPECT_EQ(store.Count(), 1u);
  CloseByBox(crasher);
}

TEST_F(CrashWindow, SendAndRestartPostsTheReportThenRunsTheSameProgramAgain) {
  fs::create_directories(home.PreferencesFile().parent_path());
  testenv::WriteFile(home.PreferencesFile(),
                     "[Services]\nCrashStoreHost=" + store.Host() + "\nCrashStoreProject=p\n");
  const fs::path report = home.Root() / "report.txt";
  const std::vector<std::string> args = {CRASH_RESTART_PROBE, report.string(), store.cert.cert.string(), "two words"};
  EXPECT_EQ(testenv::RunProgram(args, 120).exitCode, 0) << testenv::ReadFile(report);
  const std::string text = testenv::ReadFile(report);
  EXPECT_NE(text.find("restart requested"), std::string::npos) << text;
  std::string again = "second run, cwd " + fs::current_path().string() + ", args";
  for (const std::string& a : args) again += " [" + a + "]";
  EXPECT_NE(text.find(again), std::string::npos) << text;
  ASSERT_EQ(store.Count(), 1u);
  const std::string& body = store.received[0].body;
  EXPECT_NE(body.find(R"("exception":{"stringValue":"Exception type: std::runtime_error\nMessage: the probe broke"})"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find(R"("userMessage":{"stringValue":"was jumping"})"), std::string::npos) << body;
}
