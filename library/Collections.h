#pragma once
// Collections are plain folders inside one folder of the program's folder; adding a recording
// copies the file into one. No window code, so tests use it without a display.

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace collections {

inline constexpr const char kFolderName[] = "Collections";

// programFolder/Collections.
std::filesystem::path Folder(const std::filesystem::path& programFolder);

struct Entry {
  int id;                      // menu id, firstId upwards in label order
  std::string label;           // the folder's own name, shown as it is
  std::filesystem::path path;  // what the id stands for
};

// The direct sub-folders of the collections folder (hidden dot-folders are not collections),
// sorted by name. Empty when the folder is missing or unreadable.
std::vector<Entry> List(const std::filesystem::path& collectionsFolder, int firstId);

// The text shown when a name is not one folder name.
extern const char kBadName[];
// Whether the name can be one collection: not empty, not "." or "..", without "/".
bool IsValidName(const std::string& name);

// Makes sure the collections folder and the named collection inside it exist. Empty on
// success, else the error's text (kBadName for a name that is not one folder name).
std::string Create(const std::filesystem::path& collectionsFolder, const std::string& name);

// Copies source into the folder under its own file name, never over an existing file. Empty on
// success, else the error's text; a failed or cancelled copy leaves no partial file behind.
std::string CopyInto(const std::filesystem::path& source, const std::filesystem::path& folder,
                     const std::atomic<bool>* cancel = nullptr);

// Runs copies on threads of their own so that a large file never stalls the caller; the
// destructor cancels running copies (removing their partial files) and joins them.
class Copier {
 public:
  // done(error text, empty on success) runs on the copy's thread.
  using Done = std::function<void(const std::string& error)>;
  Copier() = default;
  ~Copier();
  Copier(const Copier&) = delete;
  Copier& operator=(const Copier&) = delete;

  void Start(std::filesystem::path source, std::filesystem::path folder, Done done);
  // Waits for every copy started so far.
  void Wait();

 private:
  std::atomic<bool> cancel{false};
  std::mutex mutex;
  std::vector<std::thread> threads;  // guarded by mutex
};

}  // namespace collections
