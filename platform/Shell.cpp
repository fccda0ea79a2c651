/*
 * Shows a file to the user by running desktop programs. LocateFile takes the gdbus command from
 * ShowItemsCommand, which gets its argument from FileUri, and hands it to the launcher; when that
 * reports false it tries xdg-open on the folder, and it logs an error if both fail. RunAndWait is
 * the default launcher, so its result decides whether the fallback runs.
 */
#include "platform/Shell.h"

#include "platform/Log.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>

extern char** environ;

namespace shell {

bool RunAndWait(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  // The pointers borrow the strings of argv, so argv has to stay unchanged until the spawn call
  // returns. The list must end in a null pointer.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  int status = 0;
  // A signal can interrupt the wait before the child ends; EINTR therefore waits again.
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  // A program killed by a signal counts as failed, like a non-zero exit.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string FileUri(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) absolute = path;
  static const char hex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  // Unsigned, since a negative char would index outside hex. A space (0x20) becomes %20.
  for (unsigned char c : absolute.string()) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    }
  }
  return uri;
}

std::vector<std::string> ShowItemsCommand(const std::filesystem::path& file) {
  // The URI holds no quote or backslash once encoded, so it is safe inside the GVariant text.
  return {"gdbus",
          "call",
          "--session",
          "--timeout",
          "5",
          "--dest",
          "org.freedesktop.FileManager1",
          "--object-path",
          "/org/freedesktop/FileManager1",
          "--method",
          "org.freedesktop.FileManager1.ShowItems",
          "['" + FileUri(file) + "']",
          "''"};
}

bool LocateFile(const std::filesystem::path& file, const Launcher& launch) {
  if (launch(ShowItemsCommand(file))) return true;
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::absolute(file, ec).parent_path();  // never "-..."
  if (ec || folder.empty()) folder = "/";
  if (launch({"xdg-open", folder.string()})) return true;
  logs::Error("file manager", "Could not show " + file.string() + " in a file manager.");
  return false;
}

}  // namespace shell
