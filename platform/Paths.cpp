/*
 * Finds folders from environment variables, user-dirs.dirs and /proc, trying fallbacks in a fixed
 * order. DocumentsFolder relies on ConfigFolder to locate user-dirs.dirs, and both rely on Home.
 * An empty path means not found, and file system queries take an error_code so that a failing one
 * counts as not found instead of throwing. Nothing is cached.
 */
#include "platform/Paths.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/statvfs.h>
#include <system_error>

namespace paths {
namespace {

std::filesystem::path EnvPath(const char* name) {
  const char* v = std::getenv(name);
  // A variable set to an empty string counts as unset.
  return (v && *v) ? std::filesystem::path(v) : std::filesystem::path();
}

std::filesystem::path Home() { return EnvPath("HOME"); }

// XDG_DOCUMENTS_DIR="$HOME/Dokument" from user-dirs.dirs.
std::filesystem::path FromUserDirs(const std::filesystem::path& config) {
  // If the file cannot be opened, the first getline fails and the result is empty.
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    const std::string prefix = "XDG_DOCUMENTS_DIR=";
    if (line.rfind(prefix, 0) != 0) continue;
    std::string value = line.substr(prefix.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // With HOME=/home/me, "$HOME/Dokument" becomes /home/me/Dokument; 5 is the length of "$HOME".
    if (value.rfind("$HOME", 0) == 0) value = Home().string() + value.substr(5);
    // A value that is not absolute is passed over, and the search goes on with the next line.
    if (!value.empty() && value.front() == '/') return value;
  }
  return {};
}

}  // namespace

std::filesystem::path ConfigFolder() {
  if (auto p = EnvPath("XDG_CONFIG_HOME"); !p.empty()) return p;
  if (auto h = Home(); !h.empty()) return h / ".config";
  return {};
}

std::filesystem::path DocumentsFolder() {
  if (auto p = EnvPath("XDG_DOCUMENTS_DIR"); !p.empty()) return p;
  if (auto c = ConfigFolder(); !c.empty())
    if (auto p = FromUserDirs(c); !p.empty()) return p;
  const auto home = Home();
  if (home.empty()) return {};
  std::error_code ec;
  if (std::filesystem::is_directory(home / "Documents", ec)) return home / "Documents";
  return home;
}

std::filesystem::path TempFolder() {
  std::error_code ec;
  if (auto p = EnvPath("TMPDIR"); !p.empty() && std::filesystem::is_directory(p, ec)) return p;
  return "/tmp";
}

std::filesystem::path ExecutableFolder() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

std::filesystem::path FindDataFile(const std::filesystem::path& relative) {
  std::error_code ec;
  if (std::filesystem::exists(relative, ec)) return relative;
  // When the executable's folder is unknown, beside equals relative, so the answer is still the
  // relative path.
  const auto beside = ExecutableFolder() / relative;
  if (std::filesystem::exists(beside, ec)) return beside;
  return relative;
}

std::optional<std::uint64_t> FreeDiskSpace(const std::filesystem::path& folder) {
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) != 0) return std::nullopt;
  // f_bavail counts units of f_frsize bytes. Both are widened before multiplying, since 2,000,000
  // units of 4096 bytes give 8,192,000,000, more than 32 bits hold.
  return std::uint64_t(st.f_bavail) * std::uint64_t(st.f_frsize);
}

}  // namespace paths
