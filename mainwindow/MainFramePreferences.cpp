/*
 * Locates the preferences file under the configuration folder, creates it with an empty settings
 * section when it cannot be opened, and passes reads and writes on as UTF-8. InitPreferences comes
 * before those, because it gives the preferences object its path.
 */
#include "mainwindow/MainFrame.h"

#include "uibase/WxText.h"
#include "platform/Log.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <system_error>
#include <unistd.h>

void MainFrame::InitPreferences() {
  const auto config = paths::ConfigFolder();
  // Without a configuration folder the path stays unset and nothing is created.
  if (config.empty()) return;
  std::error_code ec;
  const auto folder = config / prefs::kFolderName;
  std::filesystem::create_directories(folder, ec);
  if (std::filesystem::is_directory(folder, ec)) logs::Debug("preferences", "Success creating directory.");
  iniPath = folder / prefs::kFileName;
  preferences.SetFile(iniPath);
  std::ifstream probe(iniPath);
  if (!probe.good()) CreatePreferencesFile();
}

void MainFrame::CreatePreferencesFile() {
  const auto folder = paths::ConfigFolder() / prefs::kFolderName;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  logs::Debug("preferences",
              std::filesystem::is_directory(folder, ec) ? "Success creating directory." : "failed creating directory");
  // The file now exists, so there is nothing to open again: no second round.
  const auto file = folder / prefs::kFileName;
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    ini::ReportWriteFailure(file, std::strerror(errno));
    return;
  }
  static constexpr char kHeader[] = "\n[Settings]\n";
  // The size less one leaves out the terminating null: 13 bytes in the array, 12 in the file. A
  // short write counts as a failure too.
  const bool written = ::write(fd, kHeader, sizeof kHeader - 1) == ssize_t(sizeof kHeader - 1);
  // Saved before the close, which may overwrite errno. The close comes first in the condition
  // below, so the descriptor is released after a failed write as well.
  const int writeError = errno;
  if (::close(fd) != 0 || !written) ini::ReportWriteFailure(file, std::strerror(written ? errno : writeError));
}

std::string MainFrame::ReadPreference(const wxString& section, const wxString& key) const {
  return preferences.Read(ToUtf8(section), ToUtf8(key));
}

void MainFrame::WritePreference(const wxString& section, const wxString& key, const wxString& value) const {
  preferences.Write(ToUtf8(section), ToUtf8(key), ToUtf8(value));
}
