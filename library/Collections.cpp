/*
 * Works on collections straight on the disk and keeps no list in memory, so ids from one listing
 * hold only for that listing. Errors travel as text, with an empty string for success. Copier
 * gives each copy a thread that runs CopyInto, and one cancel flag shared by all its copies is
 * looked at before each block.
 */
#include "library/Collections.h"

#include "platform/ThreadName.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace fs = std::filesystem;

namespace collections {

const char kBadName[] = "A collection name must be a single folder name (not empty, . or .., and without /).";

fs::path Folder(const fs::path& programFolder) { return programFolder / kFolderName; }

std::vector<Entry> List(const fs::path& collectionsFolder, int firstId) {
  std::vector<Entry> entries;
  std::error_code ec;
  fs::directory_iterator it(collectionsFolder, ec), end;
  // A missing folder sets ec at once and gives an empty list; an error on the way ends the walk
  // with the entries found so far.
  for (; !ec && it != end; it.increment(ec)) {
    // Kept apart from ec, so an entry that cannot be examined is skipped without ending the walk.
    std::error_code typeError;
    if (!it->is_directory(typeError)) continue;
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    entries.push_back({0, name, it->path()});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.label < b.label; });
  // Ids follow the sorted order, which compares bytes: with firstId 100, "B" gets 100 and "a" gets
  // 101.
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i].id = firstId + static_cast<int>(i);
  return entries;
}

bool IsValidName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::string Create(const fs::path& collectionsFolder, const std::string& name) {
  if (!IsValidName(name)) return kBadName;
  // The parent comes first because create_directory makes one level only. A folder that already
  // exists is no error, so creating a collection twice succeeds.
  for (const fs::path& folder : {collectionsFolder, collectionsFolder / name}) {
    std::error_code ec;
    fs::create_directory(folder, ec);
    if (ec) return folder.string() + ": " + ec.message();
    if (!fs::is_directory(folder, ec)) return folder.string() + ": " + std::strerror(ENOTDIR);
  }
  return "";
}

namespace {

std::string ErrnoText(const fs::path& path) { return path.string() + ": " + std::strerror(errno); }

}  // namespace

std::string CopyInto(const fs::path& source, const fs::path& folder, const std::atomic<bool>* cancel) {
  const fs::path target = folder / source.filename();
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return ErrnoText(source);
  // O_EXCL: an existing file (or a link planted in its place) is never written through.
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) {
    // Taken before close, which may change errno.
    const std::string error = ErrnoText(target);
    ::close(in);
    return error;
  }
  std::string error;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    if (cancel && cancel->load()) {
      error = "the copy was cancelled";
      break;
    }
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      error = ErrnoText(source);
      break;
    }
    if (got == 0) break;
    // A write may take less than asked: if 1,000,000 of 1,048,576 bytes go out, the next turn
    // writes the other 48,576.
    for (ssize_t done = 0; done < got && error.empty();) {
      const ssize_t put = ::write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) error = ErrnoText(target);
      else done += put;
    }
    if (!error.empty()) break;
  }
  ::close(in);
  // Some file systems report a failed write only at close.
  if (::close(out) != 0 && error.empty()) error = ErrnoText(target);
  // O_EXCL means this call created the target, so an older file is not deleted here.
  if (!error.empty()) ::unlink(target.c_str());
  return error;
}

Copier::~Copier() {
  // A running copy sees this before its next block, so the join waits for the block in hand at
  // most.
  cancel = true;
  Wait();
}

void Copier::Start(fs::path source, fs::path folder, Done done) {
  std::lock_guard<std::mutex> lock(mutex);
  threads.emplace_back([this, source = std::move(source), folder = std::move(folder), done = std::move(done)] {
    threads::NameThisThread("copy");
    const std::string error = CopyInto(source, folder, &cancel);
    if (done) done(error);
  });
}

void Copier::Wait() {
  // Joined outside the lock, so Start is not held up meanwhile. A done callback must not call
  // this: its thread would join itself.
  std::vector<std::thread> running;
  {
    std::lock_guard<std::mutex> lock(mutex);
    running.swap(threads);
  }
  for (auto& t : running) t.join();
}

}  // namespace collections
