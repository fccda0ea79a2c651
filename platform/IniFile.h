#pragma once
// A small INI store with the matching rules the program's settings rely on: section and key
// names compare without regard to ASCII case, the first match wins, a missing file, section or
// key reads as "", and a write keeps every other line of the file as it was. Values are UTF-8.
// Nothing is cached: every call goes to the file, so a value written anywhere is seen by the
// next read everywhere.

#include <filesystem>
#include <string>
#include <string_view>

namespace ini {

// Longest value a read returns, in characters (code points); longer values are cut.
constexpr std::size_t kMaxValueChars = 511;

std::string ReadValue(const std::filesystem::path& file, std::string_view section, std::string_view key);

// Replaces the value in place, appends a missing key to its section and a missing section at
// the end of the file. The new file is written beside the old one and renamed over it, so a
// crash never leaves half a file. Returns false (and prints one line on standard error) when
// the file cannot be written or a name or value holds a line break.
bool WriteValue(const std::filesystem::path& file, std::string_view section, std::string_view key,
                std::string_view value);

}  // namespace ini
