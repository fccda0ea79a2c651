#include "platform/IniFile.h"

#include "platform/Text.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace ini {
namespace {

std::string_view Trim(std::string_view s) {
  const char* ws = " \t\r";
  const auto first = s.find_first_not_of(ws);
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(ws);
  return s.substr(first, last - first + 1);
}

// The section name of a "[name]" line, or nullopt-like false.
bool SectionName(std::string_view line, std::string_view& name) {
  const auto t = Trim(line);
  if (t.size() < 2 || t.front() != '[') return false;
  const auto close = t.find(']');
  if (close == std::string_view::npos) return false;
  name = Trim(t.substr(1, close - 1));
  return true;
}

// Splits "key=value"; lines without "=" or with an empty key are malformed and skipped.
bool KeyValue(std::string_view line, std::string_view& key, std::string_view& value) {
  const auto t = Trim(line);
  if (t.empty() || t.front() == ';' || t.front() == '#') return false;
  const auto eq = t.find('=');
  if (eq == std::string_view::npos) return false;
  key = Trim(t.substr(0, eq));
  value = Trim(t.substr(eq + 1));
  return !key.empty();
}

std::vector<std::string> ReadLines(const std::filesystem::path& file, bool& exists) {
  std::vector<std::string> lines;
  std::ifstream in(file, std::ios::binary);
  exists = in.good();
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

std::string ReadValue(const std::filesystem::path& file, std::string_view section, std::string_view key) {
  if (file.empty()) return {};
  bool exists = false;
  const auto lines = ReadLines(file, exists);
  bool inSection = false;
  bool seenSection = false;
  for (const auto& line : lines) {
    std::string_view name;
    if (SectionName(line, name)) {
      // First matching section wins; a later section of the same name is not read.
      if (inSection) break;
      inSection = !seenSection && text::EqualsNoCase(name, section);
      seenSection = seenSection || inSection;
      continue;
    }
    std::string_view k, v;
    if (inSection && KeyValue(line, k, v) && text::EqualsNoCase(k, key))
      return std::string(text::TruncateCodePoints(v, kMaxValueChars));
  }
  return {};
}

bool WriteValue(const std::filesystem::path& file, std::string_view section, std::string_view key,
                std::string_view value) {
  if (file.empty()) return false;
  if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value) || section.empty() || key.empty()) {
    std::fprintf(stderr, "preferences: refused to write a name or value with a line break (%.*s/%.*s)\n",
                 int(section.size()), section.data(), int(key.size()), key.data());
    return false;
  }
  bool exists = false;
  auto lines = ReadLines(file, exists);
  const std::string entry = std::string(key) + "=" + std::string(value);

  // Where the section starts and where its last key line is.
  std::ptrdiff_t sectionLine = -1, lastInSection = -1, keyLine = -1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view name;
    if (SectionName(lines[i], name)) {
      if (sectionLine >= 0) break;
      if (text::EqualsNoCase(name, section)) sectionLine = lastInSection = std::ptrdiff_t(i);
      continue;
    }
    if (sectionLine < 0) continue;
    std::string_view k, v;
    if (KeyValue(lines[i], k, v)) {
      lastInSection = std::ptrdiff_t(i);
      if (text::EqualsNoCase(k, key)) {
        keyLine = std::ptrdiff_t(i);
        break;
      }
    } else if (!Trim(lines[i]).empty()) {
      lastInSection = std::ptrdiff_t(i);
    }
  }

  if (keyLine >= 0) {
    std::string_view k, v;
    KeyValue(lines[keyLine], k, v);
    lines[keyLine] = std::string(k) + "=" + std::string(value);
  } else if (sectionLine >= 0) {
    lines.insert(lines.begin() + lastInSection + 1, entry);
  } else {
    lines.push_back("[" + std::string(section) + "]");
    lines.push_back(entry);
  }

  std::ostringstream out;
  for (const auto& line : lines) out << line << '\n';
  const std::string data = out.str();

  // Write beside the file and rename over it, so readers see the old or the new file whole.
  auto temp = file;
  temp += ".tmp" + std::to_string(::getpid());
  {
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    f.write(data.data(), std::streamsize(data.size()));
    f.flush();
    if (!f) {
      std::error_code ignored;
      std::filesystem::remove(temp, ignored);
      std::fprintf(stderr, "preferences: cannot write %s\n", file.c_str());
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    std::fprintf(stderr, "preferences: cannot replace %s\n", file.c_str());
    return false;
  }
  return true;
}

}  // namespace ini
