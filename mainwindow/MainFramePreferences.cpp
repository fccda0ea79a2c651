#include "mainwindow/MainFrame.h"

#include "app/WxText.h"
#include "platform/Paths.h"

#include <cstdio>
#include <fstream>
#include <system_error>

void MainFrame::InitPreferences() {
  const auto config = paths::ConfigFolder();
  if (config.empty()) return;
  std::error_code ec;
  const auto folder = config / prefs::kFolderName;
  std::filesystem::create_directories(folder, ec);
  if (std::filesystem::is_directory(folder, ec)) std::fputs("Success creating directory.", stdout);
  iniPath = folder / prefs::kFileName;
  preferences.SetFile(iniPath);
  std::ifstream probe(iniPath);
  if (!probe.good()) CreatePreferencesFile();
}

void MainFrame::CreatePreferencesFile() {
  const auto folder = paths::ConfigFolder() / prefs::kFolderName;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::puts(std::filesystem::is_directory(folder, ec) ? "Success creating directory." : "failed creating directory");
  std::ofstream out(folder / prefs::kFileName, std::ios::binary | std::ios::trunc);
  // The file now exists, so there is nothing to open again: no second round.
  if (out) out << "\n[Settings]\n";
}

std::string MainFrame::ReadPreference(const wxString& section, const wxString& key) const {
  return preferences.Read(ToUtf8(section), ToUtf8(key));
}

void MainFrame::WritePreference(const wxString& section, const wxString& key, const wxString& value) const {
  preferences.Write(ToUtf8(section), ToUtf8(key), ToUtf8(value));
}
