/*
 * Changes a folder's list by reading it whole, editing the lines in memory and writing all of them
 * back. Hide and Unhide hold one mutex from the read to the rename, so two calls in this process
 * cannot lose each other's change. Neither writes when the list already says what is asked.
 */
#include "platform/HiddenFiles.h"

#include "platform/Log.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace hidden {
namespace {

std::mutex listMutex;

// For /a/b.txt this is /a/.hidden; a bare file name gives a relative path, so the list of the
// current folder.
std::filesystem::path ListOf(const std::filesystem::path& file) { return file.parent_path() / ".hidden"; }

std::vector<std::string> ReadLines(const std::filesystem::path& list) {
  std::vector<std::string> lines;
  std::ifstream in(list, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Writes beside the list and renames over it, so a file manager never reads half a list.
bool WriteLines(const std::filesystem::path& list, const std::vector<std::string>& lines) {
  std::error_code ec;
  if (lines.empty()) {
    std::filesystem::remove(list, ec);
    return !ec;
  }
  auto temp = list;
  // The process id keeps two processes from writing the same temporary file; within one process
  // the mutex does.
  temp += ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    for (const auto& line : lines) out << line << '\n';
    // Flushing here brings a full disk to light before the rename, while the old list is still in
    // place.
    out.flush();
    if (!out) {
      std::filesystem::remove(temp, ec);
      logs::Error("hidden files", "cannot write " + list.string());
      return false;
    }
  }
  std::filesystem::rename(temp, list, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    logs::Error("hidden files", "cannot replace " + list.string());
    return false;
  }
  return true;
}

}  // namespace

bool Hide(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  if (name.empty()) return false;
  std::lock_guard<std::mutex> lock(listMutex);
  auto lines = ReadLines(ListOf(file));
  if (std::find(lines.begin(), lines.end(), name) != lines.end()) return true;
  lines.push_back(name);
  return WriteLines(ListOf(file), lines);
}

bool Unhide(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  if (name.empty()) return false;
  std::lock_guard<std::mutex> lock(listMutex);
  std::error_code ec;
  if (!std::filesystem::exists(ListOf(file), ec)) return true;
  auto lines = ReadLines(ListOf(file));
  // With the lines a, x, b, x and the name x, a and b move to the front in order and kept points
  // just after b.
  const auto kept = std::remove(lines.begin(), lines.end(), name);
  if (kept == lines.end()) return true;
  lines.erase(kept, lines.end());
  return WriteLines(ListOf(file), lines);
}

bool IsHidden(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  std::lock_guard<std::mutex> lock(listMutex);
  const auto lines = ReadLines(ListOf(file));
  return std::find(lines.begin(), lines.end(), name) != lines.end();
}

}  // namespace hidden
