#pragma once
// Hands a folder or a file to the desktop: `xdg-open`, looked up on PATH and started with an
// argument vector (never through a shell), so no character of the path can become a command or
// an option. The child runs on its own; Reap collects the ones that have ended.
//
// Threads: one owner thread.

#include "platform/Wording.h"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace launcher {

class DesktopOpener {
 public:
  DesktopOpener() = default;
  DesktopOpener(const DesktopOpener&) = delete;
  DesktopOpener& operator=(const DesktopOpener&) = delete;
  // Collects the children that have ended; those still running are left to the system.
  ~DesktopOpener();

  // Starts `xdg-open <absolute path>`. nullopt when it started, else what to tell the user (no
  // such path, xdg-open missing).
  std::optional<tell::Wording> Open(const std::filesystem::path& path);

  // Collects every child that has ended since the last call and returns what to tell the user
  // of each that failed. Does not wait.
  std::vector<tell::Wording> Reap();

  bool Waiting() const { return !children.empty(); }

 private:
  struct Child {
    pid_t pid;
    std::string path;
  };
  std::vector<Child> children;
};

}  // namespace launcher
