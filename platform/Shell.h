#pragma once
// Handing files and folders to the desktop: other programs are always started with an argument
// vector, never through a shell, so no path can become a command.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace shell {

// Runs argv (argv[0] looked up on PATH) and waits for it; true when it exited with status 0.
// Tests pass their own launcher to see what would run.
using Launcher = std::function<bool(const std::vector<std::string>& argv)>;
bool RunAndWait(const std::vector<std::string>& argv);

// "file://" and the absolute path, every byte but unreserved ones and "/" percent-encoded.
std::string FileUri(const std::filesystem::path& path);

// The gdbus call that asks the desktop's file manager to show the file selected in its folder.
std::vector<std::string> ShowItemsCommand(const std::filesystem::path& file);

// Shows the file in the file manager; when that fails, opens its folder with xdg-open. Blocks
// until the programs end: call it off the GUI thread. True when one of them succeeded.
bool LocateFile(const std::filesystem::path& file, const Launcher& launch = RunAndWait);

}  // namespace shell
