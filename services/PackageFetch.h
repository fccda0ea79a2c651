#pragma once
// Getting an update package and starting it: download, signature, hand-over to the desktop's
// package installer. Shared by both update paths; no window code.

#include "services/HttpClient.h"
#include "services/ServiceHosts.h"

#include <filesystem>
#include <functional>
#include <string>

namespace update {

// Hands a verified package to the desktop; false with why when it could not be started.
using Launcher = std::function<bool(const std::filesystem::path& package, std::string& why)>;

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
bool OpenWithDesktop(const std::filesystem::path& package, std::string& why);

// url + ".sig" must hold the 64-byte Ed25519 signature of the file. When not verified, the
// file is removed and why says so.
bool VerifyDownloaded(const std::string& url, const std::filesystem::path& file, const ServiceSetup& setup,
                      std::string& why);

// Downloads url into setup.downloadFolder / fileName and verifies it. On failure nothing is
// left behind and why says what went wrong.
bool FetchVerified(const std::string& url, const std::string& fileName, const ServiceSetup& setup,
                   const web::Progress& progress, std::filesystem::path& file, std::string& why);

}  // namespace update
