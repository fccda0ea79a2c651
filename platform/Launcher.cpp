#include "platform/Launcher.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace launcher {

DesktopOpener::~DesktopOpener() { Reap(); }

std::string DesktopOpener::Open(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec || path.empty() || !std::filesystem::exists(absolute, ec))
    return "The folder " + path.string() + " does not exist.";
  // An absolute path starts with "/": xdg-open never reads it as an option.
  std::string program = "xdg-open";
  std::string argument = absolute.string();
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  const int error = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (error != 0)
    return "The folder " + argument + " could not be opened: xdg-open could not be started (" +
           std::strerror(error) + "). Install xdg-utils.";
  children.push_back({pid, argument});
  return "";
}

std::vector<std::string> DesktopOpener::Reap() {
  std::vector<std::string> failures;
  for (auto it = children.begin(); it != children.end();) {
    int status = 0;
    const pid_t done = ::waitpid(it->pid, &status, WNOHANG);
    if (done == 0 || (done < 0 && errno == EINTR)) {
      ++it;
      continue;
    }
    if (done == it->pid && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
      const std::string how = WIFEXITED(status) ? "ended with status " + std::to_string(WEXITSTATUS(status))
                                                : std::string("was stopped");
      failures.push_back("The folder " + it->path + " could not be opened: xdg-open " + how + ".");
    }
    it = children.erase(it);
  }
  return failures;
}

}  // namespace launcher
