/*
 * Downloads an update package, checks its signature and can hand a package to the desktop.
 * PackageDownload::Start runs FetchVerified on a worker thread; that downloads with GetToFile and
 * then calls VerifyDownloaded, which fetches the signature and deletes the package if the check
 * fails. Failures come back through why as a wording. The worker shares running and cancelled with
 * its PackageDownload, so the destructor waits for it to end.
 */
#include "services/PackageFetch.h"

#include "platform/Paths.h"
#include "platform/Preferences.h"
#include "services/PackageSignature.h"

#include <cerrno>
#include <cstring>
#include "platform/ThreadName.h"
#include <spawn.h>
#include <sys/stat.h>
#include <system_error>
#include <vector>

extern char** environ;

namespace update {

// Built on the first call and then shared: a change made through the returned reference is seen by
// later callers.
ServiceSetup& Setup() {
  static ServiceSetup setup = [] {
    ServiceSetup s;
    s.hosts = ReadServiceHosts();
    s.publicKeyHex = BuildPublicKeyHex();
    const auto config = paths::ConfigFolder();
    if (!config.empty()) s.downloadFolder = config / prefs::kFolderName;
    s.launch = OpenWithDesktop;
    return s;
  }();
  return setup;
}

bool OpenWithDesktop(const std::filesystem::path& package, tell::Wording& why) {
  std::string program = "xdg-open";
  std::string argument = package.string();
  std::vector<char*> argv{program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  // The error number is the return value, not errno. Success means that xdg-open was started, not
  // that it opened the package.
  const int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    why = {{"messages", "update", "noxdgopen"}, "xdg-open could not be started: {reason}",
           {{"reason", std::strerror(rc)}}};
    return false;
  }
  return true;
}

bool VerifyDownloaded(const std::string& url, const std::filesystem::path& file, const ServiceSetup& setup,
                      tell::Wording& why) {
  bool ok = false;
  // Without a key ok stays false whatever VerifyPackage returns; the call serves to fill why.
  if (setup.publicKeyHex.empty()) {
    VerifyPackage(file, "", "", why);
  } else {
    const web::HttpResult sig = web::GetText(url + ".sig", "OrvikLeapUpdater/1.0", setup.limits);
    // GetText reports ok for any finished transfer, so the status is tested here. A 404 leaves
    // sig.error empty and gives the text without a reason.
    if (!sig.ok || sig.status < 200 || sig.status >= 300)
      why = sig.error.empty() ? tell::Wording{{"messages", "update", "nosignaturefile"},
                                              "The package's signature could not be fetched.", {}}
                              : tell::Wording{{"messages", "update", "nosignaturefilewhy"},
                                              "The package's signature could not be fetched: {reason}",
                                              {{"reason", sig.error}}};
    else
      ok = VerifyPackage(file, sig.body, setup.publicKeyHex, why);
  }
  if (!ok) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
  }
  return ok;
}

bool FetchVerified(const std::string& url, const std::string& fileName, const ServiceSetup& setup,
                   const web::Progress& progress, std::filesystem::path& file, tell::Wording& why) {
  if (setup.publicKeyHex.empty()) {
    VerifyPackage({}, "", "", why);  // the no-key text; nothing is downloaded
    return false;
  }
  if (setup.downloadFolder.empty()) {
    why = {{"messages", "update", "nofolder"}, "There is no configuration folder to download the update to.", {}};
    return false;
  }
  std::error_code ec;
  // A failure is not reported here: GetToFile then can't create the file and gives the reason.
  std::filesystem::create_directories(setup.downloadFolder, ec);
  file = setup.downloadFolder / fileName;
  const web::HttpResult got = web::GetToFile(url, file, "OrvikLeapUpdater/1.0", progress, setup.limits);
  if (!got.ok) {
    why = {{"messages", "update", "notdownloaded"}, "The update could not be downloaded: {reason}",
           {{"reason", got.error}}};
    return false;
  }
  return VerifyDownloaded(url, file, setup, why);
}

// 1 of 3 bytes gives 33, as the fraction is cut off; -1 stands for an unknown total.
int WholePercent(std::int64_t now, std::int64_t total) {
  if (total <= 0) return -1;
  return static_cast<int>(static_cast<double>(now) / static_cast<double>(total) * 100.0);
}

PackageDownload::~PackageDownload() {
  // Cancel comes first, or Join could wait for the whole download.
  Cancel();
  Join();
}

void PackageDownload::Join() {
  if (thread.joinable()) thread.join();
}

bool PackageDownload::Start(const std::string& url, const std::string& fileName, const ServiceSetup& setup,
                            std::function<void(std::int64_t, std::int64_t)> progress,
                            std::function<void(const Result&)> finished) {
  if (running) return false;
  // The previous worker may have ended and still be joinable, and assigning over a joinable
  // std::thread terminates the program.
  Join();
  // Both flags are set before the thread exists, so the worker's own change to running can't be
  // overwritten.
  cancelled = false;
  running = true;
  thread = std::thread([this, url, fileName, setup, progress = std::move(progress),
                         finished = std::move(finished)] {
    threads::NameThisThread("update");
    Result result;
    result.ok = FetchVerified(
        url, fileName, setup,
        [&](std::int64_t now, std::int64_t total) {
          // Returning false aborts the transfer. The signature step has no such test, so cancelled
          // is looked at again after FetchVerified.
          if (cancelled) return false;
          if (progress) progress(now, total);
          return true;
        },
        result.file, result.why);
    if (cancelled) {
      // Cancelled, even when the last bytes beat the request: nothing is left behind.
      if (result.ok) {
        std::error_code ignored;
        std::filesystem::remove(result.file, ignored);
      }
      result = Result{false, true, {}, {{"messages", "update", "cancelled"}, "The download was cancelled.", {}}};
    }
    // Cleared before finished is called on this worker thread, so the callback already finds the
    // download over.
    running = false;
    if (finished) finished(result);
  });
  return true;
}

}  // namespace update
