#pragma once
// Hiding a file without renaming it: file managers leave out the names listed in the folder's
// ".hidden" file, one name a line. Other lines of that list are kept as they are.
//
// Threads: any thread; calls within the process are serialised.

#include <filesystem>

namespace hidden {

// Adds the file's name to the list of its folder (once). False when the list cannot be written.
bool Hide(const std::filesystem::path& file);

// Removes every line that is exactly the file's name; a list left empty is deleted. True when
// the name is no longer listed.
bool Unhide(const std::filesystem::path& file);

bool IsHidden(const std::filesystem::path& file);

}  // namespace hidden
