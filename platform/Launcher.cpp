/*
 * Starts xdg-open for a path and later turns its exit status into a message for the user. Open can
 * tell only what is known at once, a missing path or a failed start; a child that did start goes
 * into the children list, where Reap finds it. Until Reap runs, an ended child stays a zombie and
 * its failure is untold.
 */
#include "platform/Launcher.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace launcher {

DesktopOpener::~DesktopOpener() { Reap(); }

std::optional<tell::Wording> DesktopOpener::Open(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec || path.empty() || !std::filesystem::exists(absolute, ec))
    return tell::Wording{{"messages", "filelocation", "missing"}, "The folder {folder} does not exist.",
                         {{"folder", path.string()}}};
  // An absolute path starts with "/": xdg-open never reads it as an option.
  std::string program = "xdg-open";
  std::string argument = absolute.string();
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  // posix_spawnp returns the error number itself and need not set errno, so strerror gets the
  // return value.
  const int error = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (error != 0)
    return tell::Wording{{"messages", "filelocation", "notstarted"},
                         "The folder {folder} could not be opened: xdg-open could not be started ({reason}). "
                         "Install xdg-utils.",
                         {{"folder", argument}, {"reason", std::strerror(error)}}};
  children.push_back({pid, argument});
  return std::nullopt;
}

std::vector<tell::Wording> DesktopOpener::Reap() {
  std::vector<tell::Wording> failures;
  for (auto it = children.begin(); it != children.end();) {
    int status = 0;
    const pid_t done = ::waitpid(it->pid, &status, WNOHANG);
    // Zero means still running; after EINTR nothing is known, so the child stays for the next
    // call.
    if (done == 0 || (done < 0 && errno == EINTR)) {
      ++it;
      continue;
    }
    // When waitpid fails, status says nothing about the child, which is then dropped without a
    // message.
    if (done == it->pid && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
      if (WIFEXITED(status))
        failures.push_back({{"messages", "filelocation", "failed"},
                            "The folder {folder} could not be opened: xdg-open ended with status {status}.",
                            {{"folder", it->path}, {"status", std::to_string(WEXITSTATUS(status))}}});
      else
        failures.push_back({{"messages", "filelocation", "stopped"},
                            "The folder {folder} could not be opened: xdg-open was stopped.",
                            {{"folder", it->path}}});
    }
    // A collected pid may be given to another process, so it must not be waited for again.
    it = children.erase(it);
  }
  return failures;
}

}  // namespace launcher
