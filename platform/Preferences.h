#pragma once
// The one preferences store. The main window, the recorder and the settings window each read
// and write through their own pair of functions, and all of them end here.

#include <filesystem>
#include <string>
#include <string_view>

class PreferenceStore {
 public:
  PreferenceStore() = default;
  explicit PreferenceStore(std::filesystem::path path) : file(std::move(path)) {}

  const std::filesystem::path& File() const { return file; }
  void SetFile(std::filesystem::path path) { file = std::move(path); }

  // "" when the key, its section or the file is missing, or no file is set.
  std::string Read(std::string_view section, std::string_view key) const;
  // A failed write is told once a run (see ini::SetWriteFailureHandler) and is otherwise silent.
  void Write(std::string_view section, std::string_view key, std::string_view value) const;

  // The read-with-default rule: an empty value gets the default written, then is read again.
  std::string ReadOrDefault(std::string_view section, std::string_view key, std::string_view fallback) const;

 private:
  std::filesystem::path file;
};

// The application's preferences file inside the configuration folder.
namespace prefs {
constexpr const char* kFolderName = "Orvikleap";
constexpr const char* kFileName = "Preferences.ini";
}  // namespace prefs
