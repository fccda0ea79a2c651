#pragma once
// A small INI store with the matching rules the program's settings rely on: section and key
// names compare without regard to ASCII case, the first match wins, a missing file, section or
// key reads as "", and a write keeps every other byte of the file as it was. Values are UTF-8.
// A UTF-8 byte-order mark at the start is skipped on reading and kept on writing.
//
// Reads keep the last file read in memory and check its size, times and identity on every
// call, so a large file is parsed once per change; a change made by another program is never
// missed (a file changed too recently for its time stamp to tell is compared byte for byte).
// Thread-safe.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace ini {

// Longest value a read returns, in characters (code points); longer values are cut.
constexpr std::size_t kMaxValueChars = 511;

std::string ReadValue(const std::filesystem::path& file, std::string_view section, std::string_view key);

// Replaces the value in place, appends a missing key to its section and a missing section at
// the end of the file, in the file's own line ending. The new file is written beside the old
// one with the old one's mode and renamed over it, so a crash never leaves half a file; through
// a symbolic link the link's target is replaced, in the target's folder, and the link stays.
// Returns false and writes nothing when a name could not be read back (see NameReadsBack) or
// a value holds a line break, when the file has no write permission for anyone (even for
// root), or when the file or its folder cannot be written.
bool WriteValue(const std::filesystem::path& file, std::string_view section, std::string_view key,
                std::string_view value);

// Whether a section or key name, once written, would be found again by a read: not empty, no
// line break, no blank at either edge; a section holds no "]"; a key holds no "=" and does not
// begin with "[", ";" or "#".
bool SectionNameReadsBack(std::string_view section);
bool KeyNameReadsBack(std::string_view key);

// The first write of a run that fails for a reason of the file or its folder prints one line
// on standard error and then calls this handler with that line; later failures are quiet, so
// a configuration that cannot be written is told once. Setting a handler starts a run: its
// first failure is told again. The handler runs on the writing thread.
void SetWriteFailureHandler(std::function<void(const std::string& line)> handler);
// Reports a failure to write `file` the same way (for code that creates the file itself).
void ReportWriteFailure(const std::filesystem::path& file, const std::string& reason);

}  // namespace ini
