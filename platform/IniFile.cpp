#include "platform/IniFile.h"

#include "platform/Log.h"
#include "platform/Text.h"
#include "platform/ThreadName.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ini {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kBlanks = " \t\r";
constexpr char kModule[] = "preferences";  // the prefix of the store's lines on standard error

// Compiles to a few comparisons, where find() on kBlanks would be a call for every byte.
bool IsBlank(char c) {
  for (char blank : kBlanks)
    if (c == blank) return true;
  return false;
}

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

constexpr std::uint64_t kHashBasis = 14695981039346656037ull;  // FNV-1a
constexpr std::uint64_t kHashPrime = 1099511628211ull;

std::uint64_t NoCaseHash(std::string_view s) {
  std::uint64_t h = kHashBasis;
  for (char c : s) h = (h ^ static_cast<unsigned char>(Lower(c))) * kHashPrime;
  return h;
}

// A "key=value" line: its key and value without edge blanks. Comments, lines without "=" and
// lines with an empty key are malformed: kept in the file, never read.
bool ParseKeyLine(std::string_view line, std::string_view& key, std::string_view& value) {
  const auto t = Trim(line);
  if (t.empty() || t.front() == ';' || t.front() == '#') return false;
  const auto eq = t.find('=');
  if (eq == std::string_view::npos) return false;
  key = Trim(t.substr(0, eq));
  value = Trim(t.substr(eq + 1));
  return !key.empty();
}

// Memory of a file of tens of megabytes, or of its index, is otherwise touched one small page
// at a time, which costs more than reading the file. A large block starts on a huge page, so
// that all of it, not only what lies past the first boundary, is given huge pages when first
// written.
constexpr std::size_t kHugePage = 2u << 20;

void* Allocate(std::size_t bytes) {
  if (bytes < kHugePage) return ::operator new(bytes);
  void* memory = ::operator new(bytes, std::align_val_t(kHugePage));
  ::madvise(memory, bytes / kHugePage * kHugePage, MADV_HUGEPAGE);
  return memory;
}

void Free(void* memory, std::size_t bytes) {
  if (bytes < kHugePage) ::operator delete(memory);
  else ::operator delete(memory, std::align_val_t(kHugePage));
}

// A file of tens of megabytes is read, scanned and sorted in parts on several threads, so a
// large file costs the start little more than a small one. Below this size one thread does it.
constexpr std::size_t kPartBytes = 4u << 20;
constexpr unsigned kMostParts = 4;

unsigned PartsFor(std::size_t bytes) {
  if (bytes < 2 * kPartBytes) return 1;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return unsigned(std::min<std::size_t>({kMostParts, cores, bytes / kPartBytes}));
}

// Runs work(0) ... work(parts - 1), each on a thread of its own but the first; a thread that
// cannot be started leaves its part to this one.
template <typename Work>
void RunParts(unsigned parts, const Work& work) {
  std::vector<std::thread> threads;
  std::vector<unsigned> leftOver;
  for (unsigned k = 1; k < parts; ++k) {
    try {
      threads.emplace_back([&work, k] {
        threads::NameThisThread("ini");
        work(k);
      });
    } catch (const std::system_error&) {
      leftOver.push_back(k);
    }
  }
  work(0u);
  for (unsigned k : leftOver) work(k);
  for (auto& t : threads) t.join();
}

// An allocator that takes its blocks from Allocate, for an index that may grow large.
template <typename T>
struct LargeBlocks {
  using value_type = T;
  LargeBlocks() = default;
  template <typename U>
  LargeBlocks(const LargeBlocks<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(Allocate(n * sizeof(T))); }
  void deallocate(T* memory, std::size_t n) { Free(memory, n * sizeof(T)); }
  bool operator==(const LargeBlocks&) const { return true; }
  bool operator!=(const LargeBlocks&) const { return false; }
};

// One key line found by a lookup, as byte offsets into the file's data.
struct KeyLine {
  std::size_t valueFrom, valueTo;  // the value without its edge blanks
  std::size_t afterEquals;         // a new value replaces [afterEquals, contentEnd)
  std::size_t contentEnd;          // the line's end before its "\r\n" or "\n"
};

// A name's hash and the byte offset of the line that holds it, in one word: the hash's top 24
// bits above a 40-bit offset (a file in memory is far below a terabyte). Sorted as numbers, the
// lines of one hash come together in file order. A lookup compares the text of each, so hashes
// that collide cost a comparison, never a wrong answer; half the size of a pair, a section of a
// million keys sorts faster and touches half the memory.
struct Entry {
  static constexpr int kOffsetBits = 40;
  std::uint64_t word;
  Entry(std::uint64_t hash, std::size_t at) : word((hash >> kOffsetBits << kOffsetBits) | at) {}
  std::uint64_t Hash() const { return word >> kOffsetBits; }
  std::size_t At() const { return std::size_t(word & ((std::uint64_t(1) << kOffsetBits) - 1)); }
  void SetAt(std::size_t at) { word = (word >> kOffsetBits << kOffsetBits) | at; }
  bool operator<(const Entry& o) const { return word < o.word; }
};

using Entries = std::vector<Entry, LargeBlocks<Entry>>;

// Sorts by the whole word, in place; on a section of a million keys several times faster than
// std::sort. The words are dealt into buckets by their top byte (American flag sort), each
// bucket is sorted by the hash's next two bytes through a small buffer, one byte at a time
// and stable, and the few runs of one hash are then put in order of their lines.
void SortEntries(Entries& keys) {
  constexpr int kTop = 56;
  const auto top = [](const Entry& e) { return std::size_t(e.word >> kTop); };
  std::size_t count[256] = {};
  for (const Entry& e : keys) ++count[top(e)];
  Entry* begin[257];
  Entry* next[256];
  begin[0] = keys.data();
  for (std::size_t b = 0; b < 256; ++b) next[b] = begin[b], begin[b + 1] = begin[b] + count[b];
  for (std::size_t b = 0; b < 256; ++b) {
    while (next[b] < begin[b + 1]) {
      // Carry the word to its bucket and take the one found there, until one belongs here.
      Entry e = *next[b];
      for (std::size_t d = top(e); d != b; d = top(e)) std::swap(e, *next[d]++);
      *next[b]++ = e;
    }
  }

  std::vector<Entry> buffer;
  for (std::size_t b = 0; b < 256; ++b) {
    Entry* const first = begin[b];
    const std::size_t n = std::size_t(begin[b + 1] - first);
    if (n < 2) continue;
    if (buffer.size() < n) buffer.resize(n, Entry(0, 0));
    constexpr int kLow = Entry::kOffsetBits, kHigh = Entry::kOffsetBits + 8;
    const auto byte = [](const Entry& e, int shift) { return std::size_t(e.word >> shift) & 255; };
    std::size_t low[256] = {}, high[256] = {};
    for (std::size_t i = 0; i < n; ++i) ++low[byte(first[i], kLow)], ++high[byte(first[i], kHigh)];
    for (std::size_t d = 0, lowAt = 0, highAt = 0; d < 256; ++d) {
      const std::size_t l = low[d], h = high[d];
      low[d] = lowAt, high[d] = highAt;
      lowAt += l, highAt += h;
    }
    for (std::size_t i = 0; i < n; ++i) buffer[low[byte(first[i], kLow)]++] = first[i];
    for (std::size_t i = 0; i < n; ++i) first[high[byte(buffer[i], kHigh)]++] = buffer[i];
    Entry* const last = first + n;
    for (Entry* run = first; run < last;) {
      Entry* end = run + 1;
      while (end < last && end->Hash() == run->Hash()) ++end;
      if (end - run > 1) std::sort(run, end);
      run = end;
    }
  }
}

struct Header {
  std::size_t at;    // where the "[name]" line starts
  std::size_t next;  // where the line after it starts: the first of the section
  bool indexed = false;
  // The section's key lines, once asked for: one sorted index for each part of the section,
  // in file order, so the first part that holds a key holds its first line.
  std::vector<Entries> parts;
};

// Bytes in memory given huge pages when large. Room is kept behind the bytes, so a write can
// splice its line in place.
class Bytes {
 public:
  explicit Bytes(std::size_t capacity)
      : capacity_(capacity), bytes_(static_cast<char*>(Allocate(capacity)), FreeBytes{capacity}) {}
  static std::size_t RoomFor(std::size_t size) { return size + size / 16 + 4096; }

  char* Data() { return bytes_.get(); }
  std::string_view View() const { return {bytes_.get(), size_}; }
  std::size_t Capacity() const { return capacity_; }
  std::size_t size_ = 0;

 private:
  std::size_t capacity_;
  struct FreeBytes {
    std::size_t capacity;
    void operator()(char* bytes) const { Free(bytes, capacity); }
  };
  std::unique_ptr<char[], FreeBytes> bytes_;
};

// The bytes of one version of a file and, built on demand, where its sections and keys are:
// the headers in file order, and each section's key lines once that section is asked for.
// A write splices its bytes in and moves the index along instead of building it again.
class Document {
 public:
  explicit Document(Bytes bytes) : bytes_(std::move(bytes)) { Scan(); }
  Document() : Document(Bytes(1)) {}

  std::string_view Data() const { return bytes_.View(); }
  std::size_t body = 0;  // where the text starts, after a byte-order mark
  bool crlf = false;     // the first line ends in "\r\n": added lines do too

  // The first section of this name, with its key lines indexed; -1 when there is none.
  int Find(std::string_view name) {
    IndexHeaders();
    const Entry probe{NoCaseHash(name), 0};
    for (auto it = std::lower_bound(names_.begin(), names_.end(), probe); it != names_.end() && it->Hash() == probe.Hash(); ++it) {
      std::string_view found;
      if (SectionName(Line(headers_[it->At()].at), found) && text::EqualsNoCase(found, name)) {
        IndexKeys(it->At());
        return int(it->At());
      }
    }
    return -1;
  }

  // The first line of `key` in section `section` (from Find).
  bool FindKey(int section, std::string_view key, KeyLine& out) const {
    const Entry probe{NoCaseHash(key), 0};
    for (const Entries& keys : headers_[std::size_t(section)].parts)
      for (auto it = std::lower_bound(keys.begin(), keys.end(), probe);
           it != keys.end() && it->Hash() == probe.Hash(); ++it)
        if (Take(it->At(), key, out)) return true;
    return false;
  }

  // Where the value of the line at `at` lies, when it is a line of `key`.
  bool Take(std::size_t at, std::string_view key, KeyLine& out) const {
    const auto line = Line(at);
    std::string_view k, v;
    if (!ParseKeyLine(line, k, v) || !text::EqualsNoCase(k, key)) return false;
    const char* data = Data().data();
    const auto t = Trim(line);
    out.afterEquals = std::size_t(t.data() + t.find('=') + 1 - data);
    out.valueFrom = v.empty() ? out.afterEquals : std::size_t(v.data() - data);
    out.valueTo = out.valueFrom + v.size();
    out.contentEnd = std::size_t(line.data() + line.size() - data);
    if (!line.empty() && line.back() == '\r') --out.contentEnd;
    return true;
  }

  // Just after the last non-blank line of a section, or after its header when it has none.
  std::size_t InsertAt(int section) const {
    const auto i = std::size_t(section);
    const std::size_t first = headers_[i].next;
    std::size_t end = i + 1 < headers_.size() ? headers_[i + 1].at : Data().size();
    while (end > first) {
      // The line that ends just before `end` (without its line break).
      std::size_t lineEnd = end;
      if (Data()[lineEnd - 1] == '\n') --lineEnd;
      const auto nl = Data().rfind('\n', lineEnd == 0 ? 0 : lineEnd - 1);
      const std::size_t lineStart = nl == std::string_view::npos || nl < first ? first : nl + 1;
      if (!Trim(Data().substr(lineStart, lineEnd - lineStart)).empty()) return end;
      end = lineStart;
    }
    return first;
  }

  // Replaces [from, to) with `with`, in place when there is room; false when there is not.
  // `addedKeyAt` is where a key line the write added starts, in `section`; a write that adds a
  // header, or a line break before its line, makes the index be built again.
  bool Splice(std::size_t from, std::size_t to, std::string_view with, int section, std::size_t addedKeyAt,
              std::string_view addedKey, bool keepIndex) {
    const std::size_t size = bytes_.size_ - (to - from) + with.size();
    if (size > bytes_.Capacity()) return false;
    std::memmove(bytes_.Data() + from + with.size(), bytes_.Data() + to, bytes_.size_ - to);
    std::memcpy(bytes_.Data() + from, with.data(), with.size());
    bytes_.size_ = size;
    Scan();
    if (!keepIndex || !headersIndexed_) {
      headers_.clear();
      names_.clear();
      headersIndexed_ = false;
      return true;
    }
    // Lines that started at or after `to` moved; the section a line was added to keeps it.
    const auto move = [&](std::size_t& at, bool atToMoves) {
      if (at > to || (atToMoves && at == to)) at = at + with.size() - (to - from);
    };
    for (std::size_t i = 0; i < headers_.size(); ++i) {
      move(headers_[i].at, true);
      move(headers_[i].next, false);
      for (auto& keys : headers_[i].parts)
        for (auto& e : keys) {
          std::size_t at = e.At();
          move(at, true);
          e.SetAt(at);
        }
    }
    if (section >= 0 && !addedKey.empty()) {
      // An added line ends its section, so it belongs to the last part.
      auto& parts = headers_[std::size_t(section)].parts;
      if (parts.empty()) parts.emplace_back();
      auto& keys = parts.back();
      const Entry added{NoCaseHash(addedKey), addedKeyAt};
      keys.insert(std::lower_bound(keys.begin(), keys.end(), added), added);
    }
    return true;
  }

 private:
  void Scan() {
    const auto data = Data();
    body = data.substr(0, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0;
    const auto firstBreak = data.find('\n', body);
    crlf = firstBreak != std::string_view::npos && firstBreak > body && data[firstBreak - 1] == '\r';
  }

  // The line that starts at `at`, without its "\n".
  std::string_view Line(std::size_t at) const {
    const auto data = Data();
    const auto nl = data.find('\n', at);
    return data.substr(at, (nl == std::string_view::npos ? data.size() : nl) - at);
  }

  // Only a line whose first non-blank is "[" can be a header, so the scan goes from "[" to "["
  // rather than line by line: a section of a million lines without one costs one memchr.
  void IndexHeaders() {
    if (headersIndexed_) return;
    headersIndexed_ = true;
    const char* data = Data().data();
    const std::size_t size = Data().size();
    std::size_t at = body;
    while (at < size) {
      const void* bracket = std::memchr(data + at, '[', size - at);
      if (!bracket) break;
      const std::size_t open = std::size_t(static_cast<const char*>(bracket) - data);
      std::size_t from = open;
      while (from > body && IsBlank(data[from - 1])) --from;
      const void* nl = std::memchr(data + open, '\n', size - open);
      const std::size_t to = nl ? std::size_t(static_cast<const char*>(nl) - data) : size;
      const std::size_t next = nl ? to + 1 : size;
      std::string_view name;
      if ((from == body || data[from - 1] == '\n') && SectionName(Data().substr(from, to - from), name)) {
        names_.push_back({NoCaseHash(name), headers_.size()});
        headers_.push_back(Header{from, next, false, {}});
      }
      at = next;
    }
    std::sort(names_.begin(), names_.end());
  }

  // The section's key lines in one pass that reads each line only up to its "=" and finds the
  // line's end from there: a million lines of a large section cost one memchr each. Takes
  // exactly the lines ParseKeyLine takes, and hashes each key as NoCaseHash does.
  void IndexKeys(std::size_t i) {
    Header& h = headers_[i];
    if (h.indexed) return;
    h.indexed = true;
    const char* data = Data().data();
    const std::size_t end = i + 1 < headers_.size() ? headers_[i + 1].at : Data().size();
    // A large section is cut into parts at line starts, so the parts hold exactly the lines of
    // the whole; each part is scanned and sorted on a thread of its own.
    const unsigned parts = PartsFor(end - h.next);
    std::vector<std::size_t> cut(parts + 1, end);
    cut[0] = h.next;
    for (unsigned k = 1; k < parts; ++k) {
      const std::size_t from = std::max(cut[k - 1], h.next + (end - h.next) / parts * k);
      const void* nl = from < end ? std::memchr(data + from, '\n', end - from) : nullptr;
      cut[k] = nl ? std::size_t(static_cast<const char*>(nl) - data) + 1 : end;
    }
    h.parts.resize(parts);
    RunParts(parts, [&](unsigned k) {
      ScanKeys(cut[k], cut[k + 1], h.parts[k]);
      SortEntries(h.parts[k]);
    });
  }

  // The key lines of [from, to), which starts at a line's start, appended to keys.
  void ScanKeys(std::size_t from, std::size_t end, Entries& keys) const {
    const char* data = Data().data();
    // Room for every line at once, from the shortest key line ("k=\n") rather than a count:
    // growing step by step would touch twice the memory, and room never filled is never touched.
    keys.reserve(keys.size() + (end - from) / 3 + 1);
    std::size_t at = from;
    while (at < end) {
      const std::size_t line = at;
      while (at < end && IsBlank(data[at])) ++at;
      if (at < end && data[at] != '\n' && data[at] != ';' && data[at] != '#' && data[at] != '=') {
        // The hash of the key up to its last non-blank, so blanks before the "=" are left out.
        std::uint64_t hash = kHashBasis, keyHash = hash;
        for (; at < end && data[at] != '=' && data[at] != '\n'; ++at) {
          hash = (hash ^ static_cast<unsigned char>(Lower(data[at]))) * kHashPrime;
          if (!IsBlank(data[at])) keyHash = hash;
        }
        if (at < end && data[at] == '=') keys.push_back({keyHash, line});
      }
      const void* nl = at < end ? std::memchr(data + at, '\n', end - at) : nullptr;
      at = nl ? std::size_t(static_cast<const char*>(nl) - data) + 1 : end;
    }
  }

  Bytes bytes_;
  bool headersIndexed_ = false;
  std::vector<Header> headers_;  // in file order
  std::vector<Entry> names_;     // each header's name; `at` is its place in headers_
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
// moving, so such a copy is compared byte for byte before it is trusted. Time stamps with
// parts of a second come from a clock that lags by at most one kernel tick (10 ms at the
// slowest tick rate); whole seconds may mean a file system that keeps no more (FAT: two).
constexpr std::int64_t kFineStampNs = 50'000'000;
constexpr std::int64_t kCoarseStampNs = 2'000'000'000;

// The last file read, and what it looked like.
struct Cache {
  std::mutex mutex;
  std::string path;
  Stamp stamp;
  std::int64_t readAt = 0;  // wall time just before it was read
  std::shared_ptr<Document> doc;

  bool Racy() const {
    const auto changed = std::max(Nanoseconds(stamp.mtime), Nanoseconds(stamp.ctime));
    const bool fine = stamp.mtime.tv_nsec != 0 || stamp.ctime.tv_nsec != 0;
    return changed + (fine ? kFineStampNs : kCoarseStampNs) > readAt;
  }
};

Cache& TheCache() {
  static Cache cache;
  return cache;
}

// Reads up to `bytes` at `offset`; how many it read, -1 on an error.
ssize_t ReadAt(int fd, char* to, std::size_t bytes, std::size_t offset) {
  std::size_t done = 0;
  while (done < bytes) {
    const ssize_t n = ::pread(fd, to + done, bytes - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += std::size_t(n);
  }
  return ssize_t(done);
}

// Reads the file from its start to its end; a file that grew since its size was taken is read
// whole. A large file is read in parts on several threads: the copy, and the first touch of
// the memory it goes to, are most of what a read costs.
bool ReadAll(int fd, std::unique_ptr<Bytes>& out, std::size_t sizeHint) {
  out = std::make_unique<Bytes>(Bytes::RoomFor(sizeHint));
  if (const unsigned parts = PartsFor(sizeHint); parts > 1) {
    const std::size_t each = (sizeHint / parts + 4095) / 4096 * 4096;
    std::atomic<bool> whole{true};
    RunParts(parts, [&](unsigned k) {
      const std::size_t from = std::min(sizeHint, each * k), to = std::min(sizeHint, from + each);
      if (ReadAt(fd, out->Data() + from, to - from, from) != ssize_t(to - from)) whole = false;
    });
    // A file that shrank meanwhile is read again from its start, one piece after another.
    if (whole) out->size_ = sizeHint;
    if (::lseek(fd, off_t(out->size_), SEEK_SET) < 0) return false;
  }
  for (;;) {
    if (out->size_ == out->Capacity()) {
      auto bigger = std::make_unique<Bytes>(Bytes::RoomFor(2 * out->size_));
      std::memcpy(bigger->Data(), out->Data(), out->size_);
      bigger->size_ = out->size_;
      out = std::move(bigger);
    }
    const ssize_t n = ::read(fd, out->Data() + out->size_, out->Capacity() - out->size_);
    if (n == 0) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    out->size_ += std::size_t(n);
  }
}

// Whether the rest of the file holds exactly `expected`, read in small pieces.
bool SameBytes(int fd, std::string_view expected) {
  char buffer[65536];
  std::size_t at = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return at == expected.size();
    if (at + std::size_t(n) > expected.size() || std::memcmp(buffer, expected.data() + at, std::size_t(n)) != 0)
      return false;
    at += std::size_t(n);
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
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  bool read = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const int openError = errno;
  if (read && same && Stamp::Of(st) == cache.stamp && SameBytes(fd, cache.doc->Data())) {
    ::close(fd);
    cache.readAt = readAt;
    return cache.doc;
  }
  std::unique_ptr<Bytes> bytes;
  read = read && ::lseek(fd, 0, SEEK_SET) == 0 && ReadAll(fd, bytes, std::size_t(st.st_size));
  if (fd >= 0) ::close(fd);
  if (!read) {
    if (readable) *readable = fd < 0 && (openError == ENOENT || openError == ENOTDIR);
    cache.doc.reset();
    return std::make_shared<Document>();
  }
  cache.doc = std::make_shared<Document>(std::move(*bytes));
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

// Writes the pieces beside `target` (created so the umask applies, then given the old file's
// mode when there was one) and renames the result over `target`. Returns "" or what went wrong.
std::string Replace(const std::filesystem::path& target, std::vector<std::string_view> pieces, const struct stat* old) {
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
  for (auto& piece : pieces) {
    while (!piece.empty() && error.empty()) {
      const ssize_t n = ::write(fd, piece.data(), piece.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) error = std::strerror(n < 0 ? errno : ENOSPC);
      else piece.remove_prefix(std::size_t(n));
    }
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
  const int s = doc->Find(section);
  KeyLine line{};
  if (s < 0 || !doc->FindKey(s, key, line)) return {};
  const auto value = doc->Data().substr(line.valueFrom, line.valueTo - line.valueFrom);
  return std::string(text::TruncateCodePoints(value, kMaxValueChars));
}

bool WriteValue(const std::filesystem::path& file, std::string_view section, std::string_view key,
                std::string_view value) {
  if (file.empty()) return false;
  if (!SectionNameReadsBack(section) || !KeyNameReadsBack(key) || HasLineBreak(value)) {
    logs::Error(kModule, "refused to write a name that could not be read back or a value with a line break (" +
                             std::string(section) + "/" + std::string(key) + ")");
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
  const std::string_view d = doc->Data();
  const std::string_view eol = doc->crlf ? "\r\n" : "\n";
  // A line added after a last line that has no line break of its own gets one first.
  const auto breakBefore = [&](std::size_t at) {
    return at == d.size() && d.size() > doc->body && d.back() != '\n' ? eol : std::string_view();
  };

  // The write replaces the bytes [from, to) with `with`.
  std::size_t from = d.size(), to = d.size();
  std::string with;
  const int s = doc->Find(section);
  KeyLine line{};
  std::size_t addedKeyAt = 0;
  bool keepIndex = true;
  if (s >= 0 && doc->FindKey(s, key, line)) {
    from = line.afterEquals;
    to = line.contentEnd;
    with = value;
    // The program writes some values back at every start; the same bytes need no new file.
    if (d.substr(from, to - from) == value) return true;
  } else if (s >= 0) {
    from = to = addedKeyAt = doc->InsertAt(s);
    keepIndex = breakBefore(from).empty();
    with.append(breakBefore(from)).append(key).append("=").append(value).append(eol);
  } else {
    keepIndex = false;
    with.append(breakBefore(from)).append("[").append(section).append("]").append(eol);
    with.append(key).append("=").append(value).append(eol);
  }

  const std::int64_t writtenAt = Now();
  const std::string error = Replace(target, {d.substr(0, from), with, d.substr(to)}, existed ? &old : nullptr);
  if (!error.empty()) {
    ReportWriteFailure(file, error);
    return false;
  }
  // What was written becomes the copy in memory, spliced in place when there is room.
  struct stat now {};
  if (::stat(file.c_str(), &now) == 0 && doc == cache.doc && cache.doc->Splice(from, to, with, s, addedKeyAt, addedKeyAt ? key : std::string_view(), keepIndex)) {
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
  failureReported = false;
}

void ReportWriteFailure(const std::filesystem::path& file, const std::string& reason) {
  if (failureReported.exchange(true)) return;
  const std::string text = "settings cannot be saved to " + file.string() + " (" + reason +
                           "); changes made in this run will not be kept";
  logs::Error(kModule, text);
  // The handler gets the line as standard error shows it.
  const std::string line = std::string(kModule) + ": " + text;
  std::lock_guard<std::mutex> lock(handlerMutex);
  if (failureHandler) failureHandler(line);
}

}  // namespace ini
