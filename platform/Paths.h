#pragma once
// Where the program's files live on this system.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace paths {

// $XDG_CONFIG_HOME, else ~/.config; empty when neither is known.
std::filesystem::path ConfigFolder();

// The user's documents folder: $XDG_DOCUMENTS_DIR, else XDG_DOCUMENTS_DIR of user-dirs.dirs,
// else ~/Documents when it exists, else $HOME. Empty when no home is known.
std::filesystem::path DocumentsFolder();

// $TMPDIR when it is a folder, else /tmp.
std::filesystem::path TempFolder();

// The folder of the running executable.
std::filesystem::path ExecutableFolder();

// A data file of the program (under Assets/ or Languages/): the working directory first, then
// beside the executable. When neither holds it, the relative path is returned unchanged so that
// the caller's own "cannot open" message names it.
std::filesystem::path FindDataFile(const std::filesystem::path& relative);

// Bytes available to an unprivileged user on the file system of folder.
std::optional<std::uint64_t> FreeDiskSpace(const std::filesystem::path& folder);

}  // namespace paths
