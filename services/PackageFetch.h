#pragma once
// Getting an update package and starting it: download, signature, hand-over to the desktop's
// package installer. Shared by both update paths; no window code.

#include "platform/Wording.h"
#include "services/HttpClient.h"
#include "services/ServiceHosts.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace update {

// Hands a verified package to the desktop; false with why when it could not be started.
using Launcher = std::function<bool(const std::filesystem::path& package, tell::Wording& why)>;

// What the update paths and the crash report use: hosts, request limits, the key packages are
// checked with, where downloads go, and how a package is started. The defaults come from
// Preferences.ini, the build and the system; only tests change them.
struct ServiceSetup {
  ServiceHosts hosts;
  web::HttpLimits limits;
  std::string publicKeyHex;
  std::filesystem::path downloadFolder;  // the program's configuration folder
  Launcher launch;
};

// The process's setup, built from the defaults on first use.
ServiceSetup& Setup();

// `xdg-open <package>` as an argument vector, never through a shell.
bool OpenWithDesktop(const std::filesystem::path& package, tell::Wording& why);

// url + ".sig" must hold the 64-byte Ed25519 signature of the file. When not verified, the
// file is removed and why says so.
bool VerifyDownloaded(const std::string& url, const std::filesystem::path& file, const ServiceSetup& setup,
                      tell::Wording& why);

// Downloads url into setup.downloadFolder / fileName and verifies it. On failure nothing is
// left behind and why says what went wrong.
bool FetchVerified(const std::string& url, const std::string& fileName, const ServiceSetup& setup,
                   const web::Progress& progress, std::filesystem::path& file, tell::Wording& why);

// The whole percentage of a transfer, or -1 while its size is unknown.
int WholePercent(std::int64_t now, std::int64_t total);

// One FetchVerified on a thread of its own ("orvik-update"), so that no window waits for the
// network: it can be cancelled at any moment and ends within the request limits.
//
// Threads: Start, Cancel, Join and the destructor on the owner's thread; `progress` and
// `finished` on the download thread, `finished` as its last act.
class PackageDownload {
 public:
  struct Result {
    bool ok = false;
    bool cancelled = false;
    std::filesystem::path file;  // the verified package when ok
    tell::Wording why;           // what went wrong, for the user
  };
  ~PackageDownload();  // cancels a running download and joins it

  // False, doing nothing, while one runs; an ended one is joined first.
  bool Start(const std::string& url, const std::string& fileName, const ServiceSetup& setup,
             std::function<void(std::int64_t now, std::int64_t total)> progress,
             std::function<void(const Result&)> finished);
  // Asks the transfer to end; `finished` still comes, with cancelled set and no file left.
  // Does not wait.
  void Cancel() { cancelled = true; }
  void Join();
  bool Running() const { return running; }

 private:
  std::thread thread;                  // started and joined on the owner's thread
  std::atomic<bool> cancelled{false};  // set by the owner, read by the download thread
  std::atomic<bool> running{false};    // set by Start; the download thread clears it before `finished`
};

}  // namespace update
