#include "platform/IniFile.h"

#include "platform/Text.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace ini {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr const char* kBlanks = " \t\r";

std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(kBlanks);
  return s.substr(first, last - first + 1);
}

// The section name of a "[name]" line.
bool SectionName(std::string_view line, std::string_view& name) {
  const auto t = Trim(line);
  if (t.size() < 2 || t.front() != '[') return false;
  const auto close = t.find(']');
  if (close == std::string_view::npos) return false;
  name = Trim(t.substr(1, close - 1));
  return true;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

struct NoCaseHash {
  std::size_t operator()(std::string_view s) const {
    std::size_t h = 14695981039346656037ull;
    for (char c : s) h = (h ^ static_cast<unsigned char>(Lower(c))) * 1099511628211ull;
    return h;
  }
};
struct NoCaseEqual {
  bool operator()(std::string_view a, std::string_view b) const { return text::EqualsNoCase(a, b); }
};

// One "key=value" line, as byte offsets into the file's data.
struct KeyLine {
  std::size_t valueFrom, valueTo;  // the value without its edge blanks
  std::size_t afterEquals;         // a new value replaces [afterEquals, contentEnd)
  std::size_t contentEnd;          // the line's end before its "\r\n" or "\n"
};

struct Section {
  std::size_t from = 0, to = 0;  // the lines after the header, up to the next header
  bool indexed = false;
  std::size_t insertAt = 0;  // just after the section's last non-blank line
  std::unordered_map<std::string_view, KeyLine, NoCaseHash, NoCaseEqual> keys;  // first of each name
};

// The bytes of one version of a file and, built on demand, where its sections and keys are.
// The views point into `data`, which never changes once the document is made.
class Document {
 public:
  explicit Document(std::string bytes) : data(std::move(bytes)) {
    if (std::string_view(data).substr(0, kByteOrderMark.size()) == kByteOrderMark) body = kByteOrderMark.size();
    const auto firstBreak = data.find('\n', body);
    crlf = firstBreak != std::string::npos && firstBreak > body && data[firstBreak - 1] == '\r';
  }

  const std::string data;
  std::size_t body = 0;  // where the text starts, after a byte-order mark
  bool crlf = false;     // the first line ends in "\r\n": added lines do too

  // The first section of this name, with its keys indexed; null when there is none.
  const Section* Find(std::string_view name) {
    IndexSections();
    const auto it = sections_.find(name);
    if (it == sections_.end()) return nullptr;
    IndexKeys(it->second);
    return &it->second;
  }

 private:
  // Calls f(lineFrom, lineTo, next) for each line in [from, to); lineTo excludes the "\n".
  template <typename F>
  void ForEachLine(std::size_t from, std::size_t to, F f) const {
    while (from < to) {
      const void* nl = std::memchr(data.data() + from, '\n', to - from);
      const std::size_t end = nl ? std::size_t(static_cast<const char*>(nl) - data.data()) : to;
      const std::size_t next = nl ? end + 1 : to;
      f(from, end, next);
      from = next;
    }
  }

  void IndexSections() {
    if (sectionsIndexed_) return;
    sectionsIndexed_ = true;
    Section* open = nullptr;
    ForEachLine(body, data.size(), [&](std::size_t from, std::size_t to, std::size_t next) {
      std::string_view name;
      if (!SectionName(View(from, to), name)) return;
      if (open) open->to = from;
      const auto [it, added] = sections_.try_emplace(name);
      open = added ? &it->second : nullptr;  // a later section of the same name is never read
      if (open) open->from = open->to = open->insertAt = next;
    });
    if (open) open->to = data.size();
  }

  void IndexKeys(Section& s) {
    if (s.indexed) return;
    s.indexed = true;
    ForEachLine(s.from, s.to, [&](std::size_t from, std::size_t to, std::size_t next) {
      const auto line = View(from, to);
      const auto t = Trim(line);
      if (t.empty()) return;
      s.insertAt = next;
      if (t.front() == ';' || t.front() == '#') return;
      const auto eq = t.find('=');
      if (eq == std::string_view::npos) return;
      const auto key = Trim(t.substr(0, eq));
      if (key.empty()) return;
      const auto value = Trim(t.substr(eq + 1));
      const std::size_t afterEquals = std::size_t(t.data() + eq + 1 - data.data());
      const std::size_t valueFrom = value.empty() ? afterEquals : std::size_t(value.data() - data.data());
      std::size_t contentEnd = to;
      if (contentEnd > from && data[contentEnd - 1] == '\r') --contentEnd;
      s.keys.try_emplace(key, KeyLine{valueFrom, valueFrom + value.size(), afterEquals, contentEnd});
    });
  }

  std::string_view View(std::size_t from, std::size_t to) const {
    return std::string_view(data).substr(from, to - from);
  }

  bool sectionsIndexed_ = false;
  std::unordered_map<std::string_view, Section, NoCaseHash, NoCaseEqual> sections_;
};

// What identifies one version of a file without reading it.
struct Stamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{}, ctime{};

  static Stamp Of(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim}; }
  bool operator==(const Stamp& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

std::int64_t Nanoseconds(const timespec& t) { return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

std::int64_t Now() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return Nanoseconds(t);
}

// A file changed this close to the moment it was read may change again without its times
// moving (coarse time stamps: a kernel tick on most file systems, two seconds on FAT), so
// such a copy is compared byte for byte before it is trusted.
constexpr std::int64_t kStampGranularityNs = 2'000'000'000;

// The last file read, and what it looked like.
struct Cache {
  std::mutex mutex;
  std::string path;
  Stamp stamp;
  std::int64_t readAt = 0;  // wall time just before it was read
  std::shared_ptr<Document> doc;

  bool Racy() const {
    const auto changed = std::max(Nanoseconds(stamp.mtime), Nanoseconds(stamp.ctime));
    return changed + kStampGranularityNs > readAt;
  }
};

Cache& TheCache() {
  static Cache cache;
  return cache;
}

bool ReadAll(int fd, std::string& out, std::size_t sizeHint) {
  out.clear();
  out.reserve(sizeHint + 1);
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out.append(buffer, std::size_t(n));
  }
}

// The file as it is now: from memory when its stamp shows no change, else read again. A file
// that is missing or cannot be read is an empty document; `readable` tells the two apart.
// Call with the cache's mutex held.
std::shared_ptr<Document> Load(Cache& cache, const std::filesystem::path& file, bool* readable = nullptr) {
  if (readable) *readable = true;
  struct stat st {};
  const bool same = cache.doc && cache.path == file.native();
  if (same && ::stat(file.c_str(), &st) == 0 && Stamp::Of(st) == cache.stamp && !cache.Racy()) return cache.doc;

  const std::int64_t readAt = Now();
  std::string data;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  const bool read = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ReadAll(fd, data, std::size_t(st.st_size));
  if (!read && readable) *readable = fd < 0 && (errno == ENOENT || errno == ENOTDIR);
  if (fd >= 0) ::close(fd);
  if (!read) {
    cache.doc.reset();
    return std::make_shared<Document>(std::string());
  }
  if (!(same && Stamp::Of(st) == cache.stamp && data == cache.doc->data))
    cache.doc = std::make_shared<Document>(std::move(data));
  cache.path = file.native();
  cache.stamp = Stamp::Of(st);
  cache.readAt = readAt;
  return cache.doc;
}

std::atomic<bool> failureReported{false};
std::mutex handlerMutex;
std::function<void(const std::string&)> failureHandler;

// The file a write must replace: the end of a chain of symbolic links, relative links taken
// from the folder of the link that holds them.
bool ResolveLinks(std::filesystem::path& target) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::error_code ec;
    const auto to = std::filesystem::read_symlink(target, ec);
    if (ec) return false;
    target = to.is_absolute() ? to : target.parent_path() / to;
  }
  errno = ELOOP;
  return false;
}

// Writes `data` beside `target` (created so the umask applies, then given `mode` when the old
// file had one) and renames it over `target`. Returns "" or what went wrong.
std::string Replace(const std::filesystem::path& target, const std::string& data, const struct stat* old) {
  static std::atomic<unsigned> counter{0};
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = target.string() + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return std::strerror(errno);
  std::string error;
  for (std::size_t done = 0; done < data.size() && error.empty();) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) error = std::strerror(n < 0 ? errno : ENOSPC);
    else done += std::size_t(n);
  }
  if (error.empty() && old && ::fchmod(fd, old->st_mode & 07777) != 0) error = std::strerror(errno);
  if (::close(fd) != 0 && error.empty()) error = std::strerror(errno);
  if (error.empty() && ::rename(temp.c_str(), target.c_str()) != 0) error = std::strerror(errno);
  if (!error.empty()) ::unlink(temp.c_str());
  return error;
}

}  // namespace

bool SectionNameReadsBack(std::string_view section) {
  return !section.empty() && !HasLineBreak(section) && Trim(section) == section &&
         section.find(']') == std::string_view::npos;
}

bool KeyNameReadsBack(std::string_view key) {
  return !key.empty() && !HasLineBreak(key) && Trim(key) == key && key.find('=') == std::string_view::npos &&
         key.front() != '[' && key.front() != ';' && key.front() != '#';
}

std::string ReadValue(const std::filesystem::path& file, std::string_view section, std::string_view key) {
  if (file.empty()) return {};
  Cache& cache = TheCache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  const auto doc = Load(cache, file);
  const Section* s = doc->Find(section);
  if (!s) return {};
  const auto it = s->keys.find(key);
  if (it == s->keys.end()) return {};
  const auto value = std::string_view(doc->data).substr(it->second.valueFrom, it->second.valueTo - it->second.valueFrom);
  return std::string(text::TruncateCodePoints(value, kMaxValueChars));
}

bool WriteValue(const std::filesystem::path& file, std::string_view section, std::string_view key,
                std::string_view value) {
  if (file.empty()) return false;
  if (!SectionNameReadsBack(section) || !KeyNameReadsBack(key) || HasLineBreak(value)) {
    std::fprintf(stderr, "preferences: refused to write a name that could not be read back or a value with a line "
                 "break (%.*s/%.*s)\n", int(section.size()), section.data(), int(key.size()), key.data());
    return false;
  }

  std::filesystem::path target = file;
  if (!ResolveLinks(target)) {
    ReportWriteFailure(file, std::strerror(errno));
    return false;
  }
  struct stat old {};
  const bool existed = ::stat(target.c_str(), &old) == 0;
  if (existed && !S_ISREG(old.st_mode)) {
    ReportWriteFailure(file, "not a regular file");
    return false;
  }
  // Root may write anything; a file that nobody may write is still left alone.
  if (existed && (old.st_mode & 0222) == 0) {
    ReportWriteFailure(file, "the file is read-only");
    return false;
  }

  Cache& cache = TheCache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  bool readable = true;
  const auto doc = Load(cache, file, &readable);
  if (!readable) {  // writing it would lose what it holds
    ReportWriteFailure(file, "the file cannot be read");
    return false;
  }
  const std::string& d = doc->data;
  const std::string_view eol = doc->crlf ? "\r\n" : "\n";
  // A line added after a last line that has no line break of its own gets one first.
  const auto breakBefore = [&](std::size_t at) {
    return at == d.size() && d.size() > doc->body && d.back() != '\n' ? eol : std::string_view();
  };

  std::string out;
  out.reserve(d.size() + section.size() + key.size() + value.size() + 8);
  const Section* s = doc->Find(section);
  const KeyLine* line = nullptr;
  if (s) {
    const auto it = s->keys.find(key);
    if (it != s->keys.end()) line = &it->second;
  }
  if (line) {
    out.append(d, 0, line->afterEquals).append(value).append(d, line->contentEnd);
  } else if (s) {
    out.append(d, 0, s->insertAt).append(breakBefore(s->insertAt)).append(key).append("=").append(value).append(eol);
    out.append(d, s->insertAt);
  } else {
    out.append(d).append(breakBefore(d.size())).append("[").append(section).append("]").append(eol);
    out.append(key).append("=").append(value).append(eol);
  }

  const std::int64_t writtenAt = Now();
  const std::string error = Replace(target, out, existed ? &old : nullptr);
  if (!error.empty()) {
    ReportWriteFailure(file, error);
    return false;
  }
  struct stat now {};
  if (::stat(file.c_str(), &now) == 0) {
    cache.doc = std::make_shared<Document>(std::move(out));
    cache.path = file.native();
    cache.stamp = Stamp::Of(now);
    cache.readAt = writtenAt;
  } else {
    cache.doc.reset();
  }
  return true;
}

void SetWriteFailureHandler(std::function<void(const std::string& line)> handler) {
  std::lock_guard<std::mutex> lock(handlerMutex);
  failureHandler = std::move(handler);
}

void ReportWriteFailure(const std::filesystem::path& file, const std::string& reason) {
  if (failureReported.exchange(true)) return;
  const std::string line = "preferences: settings cannot be saved to " + file.string() + " (" + reason +
                           "); changes made in this run will not be kept";
  std::fprintf(stderr, "%s\n", line.c_str());
  std::lock_guard<std::mutex> lock(handlerMutex);
  if (failureHandler) failureHandler(line);
}

}  // namespace ini
