// Fuzz target for the INI store (libFuzzer; built and run by scripts/fuzz-ini.sh, by hand).
// Each input is a file's bytes, the section, key and value of one write, and a second name to
// probe, which is written second. Every read is checked against a plain line-by-line reading
// of the same bytes (so a stale copy in memory shows), the written value must read back, and
// every line the write did not target must stay byte for byte.

#include "platform/IniFile.h"
#include "platform/Text.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

std::string Bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Lines(std::string_view data) {
  std::vector<std::string> lines;
  std::istringstream in{std::string(data)};
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The reading rules, done the slow and obvious way.
std::string Reference(std::string_view data, std::string_view section, std::string_view key) {
  if (data.substr(0, 3) == "\xEF\xBB\xBF") data.remove_prefix(3);
  bool in = false, seen = false;
  for (const auto& line : Lines(data)) {
    const auto t = Trim(line);
    if (t.size() >= 2 && t.front() == '[' && t.find(']') != std::string_view::npos) {
      if (in) break;
      in = !seen && text::EqualsNoCase(Trim(t.substr(1, t.find(']') - 1)), section);
      seen = seen || in;
      continue;
    }
    if (!in || t.empty() || t.front() == ';' || t.front() == '#' || t.find('=') == std::string_view::npos) continue;
    if (text::EqualsNoCase(Trim(t.substr(0, t.find('='))), key) && !Trim(t.substr(0, t.find('='))).empty())
      return std::string(text::TruncateCodePoints(Trim(t.substr(t.find('=') + 1)), ini::kMaxValueChars));
  }
  return {};
}

// Standard error as it was before the fuzzer closed it (-close_fd_mask=2 silences the store).
int reportFd = 2;
// The file before and after the write of the input being run, for a failure's report.
const std::string* shownBefore = nullptr;
const std::string* shownAfter = nullptr;

std::string Escaped(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    char hex[8];
    std::snprintf(hex, sizeof hex, (c < 32 || c > 126) && c != '\n' ? "\\x%02x" : "%c", c);
    out += hex;
  }
  return out;
}

void Check(bool ok, const char* what) {
  if (ok) return;
  dprintf(reportFd, "check failed: %s\n", what);
  if (shownBefore) dprintf(reportFd, "--- before:\n%s\n", Escaped(*shownBefore).c_str());
  if (shownAfter) dprintf(reportFd, "--- after:\n%s\n", Escaped(*shownAfter).c_str());
  std::abort();
}

const std::filesystem::path& File() {
  static const std::filesystem::path file = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvik-fuzz-ini-XXXXXX";
    if (!::mkdtemp(folder.data())) std::abort();
    return std::filesystem::path(folder) / "Preferences.ini";
  }();
  static const bool cleanUp = std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(File().parent_path(), ignored);
  }) == 0;
  (void)cleanUp;
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  reportFd = ::dup(2);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider in(bytes, size);
  const std::string section = in.ConsumeRandomLengthString(40);
  const std::string key = in.ConsumeRandomLengthString(40);
  const std::string value = in.ConsumeRandomLengthString(700);
  const std::string otherSection = in.ConsumeRandomLengthString(40);
  const std::string otherKey = in.ConsumeRandomLengthString(40);
  const bool exists = in.ConsumeBool();
  const std::string before = exists ? in.ConsumeRemainingBytesAsString() : std::string();

  const auto& file = File();
  shownBefore = &before;
  shownAfter = nullptr;
  if (exists) {
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(before.data(), std::streamsize(before.size()));
  } else {
    std::filesystem::remove(file);
  }
  Check(ini::ReadValue(file, section, key) == Reference(before, section, key), "read before the write");
  const std::string otherBefore = ini::ReadValue(file, otherSection, otherKey);
  Check(otherBefore == Reference(before, otherSection, otherKey), "other read before the write");

  const bool acceptable = ini::SectionNameReadsBack(section) && ini::KeyNameReadsBack(key) &&
                          value.find_first_of("\r\n") == std::string::npos;
  const bool written = ini::WriteValue(file, section, key, value);
  Check(written == acceptable, "a write succeeds exactly when its names read back");
  const std::string after = exists || written ? Bytes(file) : std::string();
  shownAfter = &after;
  if (!written) {
    Check(after == before && std::filesystem::exists(file) == exists, "a refused write changes nothing");
    return 0;
  }

  const std::string expected(text::TruncateCodePoints(Trim(value), ini::kMaxValueChars));
  Check(ini::ReadValue(file, section, key) == expected, "the written value reads back");
  Check(Reference(after, section, key) == expected, "the written value reads back line by line");
  if (!(text::EqualsNoCase(section, otherSection) && text::EqualsNoCase(key, otherKey)))
    Check(ini::ReadValue(file, otherSection, otherKey) == otherBefore, "another entry keeps its value");

  // The byte-order mark stays; the lines differ only in the changed line, the added line, or
  // the added section with its line, and added lines end as the file's first line does.
  const std::size_t bom = before.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  Check(after.compare(0, 3, "\xEF\xBB\xBF") == 0 == (bom == 3), "the byte-order mark is kept");
  const auto firstBreak = before.find('\n', bom);
  const std::string cr = firstBreak != std::string::npos && firstBreak > bom && before[firstBreak - 1] == '\r' ? "\r" : "";
  // A last line without a line break gets one when something is added after it.
  std::string base = before;
  if (before.size() > bom && before.back() != '\n' && after.compare(0, before.size() + cr.size() + 1, before + cr + "\n") == 0)
    base += cr + "\n";
  const auto a = Lines(std::string_view(base).substr(bom)), b = Lines(std::string_view(after).substr(bom));
  std::size_t prefix = 0, suffix = 0;
  while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
  while (suffix < a.size() - prefix && suffix < b.size() - prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
    ++suffix;
  const std::size_t changedBefore = a.size() - prefix - suffix, changedAfter = b.size() - prefix - suffix;
  const std::string entry = key + "=" + value + cr;
  if (changedBefore == 1 && changedAfter == 1) {
    const auto& old = a[prefix];
    const std::string kept = old.substr(0, old.find('=') + 1) + value + (!old.empty() && old.back() == '\r' ? "\r" : "");
    Check(old.find('=') != std::string::npos && b[prefix] == kept, "the changed line keeps its key and ending");
  } else if (changedBefore == 0 && changedAfter == 1) {
    Check(b[prefix] == entry, "the added line is the entry");
  } else if (changedBefore == 0 && changedAfter == 2) {
    Check(b[prefix] == "[" + section + "]" + cr && b[prefix + 1] == entry, "the added section holds the entry");
  } else {
    Check(changedBefore == 0 && changedAfter == 0, "only the written line changes");
  }
  Check(after.back() == '\n' || (!before.empty() && before.back() != '\n'), "the file ends with a line break");

  // A second write, to the other name, goes through what the first one left in memory.
  const std::string value2 = std::string(Trim(value)) + "2";
  if (ini::WriteValue(file, otherSection, otherKey, value2)) {
    const std::string after2 = Bytes(file);
    shownAfter = &after2;
    Check(ini::ReadValue(file, otherSection, otherKey) == Reference(after2, otherSection, otherKey),
          "the second write reads back as the lines say");
    Check(ini::ReadValue(file, section, key) == Reference(after2, section, key),
          "the first write reads as the lines say after the second");
  }
  return 0;
}
