/*
 * Restarts the program by replacing the running process with a fresh start of its own executable.
 * RememberStartArguments has to run first, as the arguments and folder it stores are used by
 * CanRestart and RestartIfRequested. RequestRestart only sets a flag and ends the main loop; the
 * exec happens when RestartIfRequested is called.
 */
#include "uibase/Restart.h"

#include "platform/Log.h"

#include <wx/app.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kSelf = "/proc/self/exe";

std::vector<std::string> startArguments;
std::filesystem::path startFolder;
std::atomic<bool> restartPending{false};

}  // namespace

void RememberStartArguments(int argc, char** argv) {
  startArguments.assign(argv, argv + argc);
  std::error_code ec;
  startFolder = std::filesystem::current_path(ec);
}

// Fills why only when it returns false.
bool CanRestart(tell::Wording& why) {
  if (startArguments.empty()) {
    why = {{"messages", "restart", "noarguments"}, "the program's start-up arguments are not known.", {}};
    return false;
  }
  if (::access(kSelf, X_OK) != 0) {
    why = {{"messages", "restart", "noprogram"}, "its program file can no longer be started ({reason}).",
           {{"reason", std::strerror(errno)}}};
    return false;
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(startFolder, ec)) {
    why = {{"messages", "restart", "nofolder"}, "the folder it was started in ({folder}) is gone.",
           {{"folder", startFolder.string()}}};
    return false;
  }
  return true;
}

void RequestRestart() {
  restartPending = true;
  if (wxTheApp) wxTheApp->ExitMainLoop();
}

bool RestartRequested() { return restartPending; }

// True means no restart was asked for, false that one failed; a successful exec never returns.
bool RestartIfRequested() {
  if (!restartPending) return true;
  std::error_code ec;
  // Relative paths among the arguments then resolve as they did at the first start.
  std::filesystem::current_path(startFolder, ec);
  if (ec) {
    logs::Error("restart", "Restart failed: cannot return to " + startFolder.string() + ": " + ec.message());
    return false;
  }
  std::vector<char*> argv;
  // These pointers lead into startArguments, which must stay unchanged until the exec.
  for (auto& a : startArguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Exec discards unwritten stdio buffers.
  std::fflush(nullptr);
  ::execv(kSelf, argv.data());
  logs::Error("restart", std::string("Restart failed: ") + std::strerror(errno));
  return false;
}
