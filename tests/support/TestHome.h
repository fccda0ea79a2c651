#pragma once
// Shared fixtures that need no display and link no window code: a fresh temporary home for
// every test, file helpers, a lowered file size limit, the preferences a main window is built
// with.

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>

namespace testenv {

// The one wait of the tests: until `done` holds, for at most `milliseconds`; whether it holds.
// Once the toolkit is started (StartToolkit) its events are handled meanwhile. The limit only
// ends a test that would otherwise hang: a loaded machine may take long to get there.
bool WaitUntil(const std::function<bool()>& done, int milliseconds = 90000);
// What WaitUntil does between two looks at its condition; the toolkit's start sets it.
void SetWaitPump(void (*pump)());

// Points HOME, XDG_CONFIG_HOME and the documents folder at a new temporary folder for its
// lifetime; restores the old values and removes the folder afterwards.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& Root() const { return root_; }
  std::filesystem::path Config() const { return root_ / "config"; }
  std::filesystem::path Documents() const { return root_ / "Documents"; }
  std::filesystem::path PreferencesFile() const { return Config() / "Orvikleap" / "Preferences.ini"; }

 private:
  std::filesystem::path root_;
  std::string oldHome_, oldConfig_, oldDocs_;
  bool hadHome_ = false, hadConfig_ = false, hadDocs_ = false;
};

// The file size limit of this process, lowered while it lives: writes beyond it fail with
// EFBIG, as writes onto a full disk fail with ENOSPC. SIGXFSZ is ignored meanwhile.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(unsigned long long bytes);
  ~FileSizeLimit() { Lift(); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  // Back to the limit before, at once.
  void Lift();

 private:
  unsigned long long oldSoft_ = 0;
  bool lifted_ = false;
  void (*previousSignal_)(int) = nullptr;
};

// The main window built next under this home, in this process or in a program it starts, serves
// the page for phones on a free port of its own ([Services] ServerPort=0), so cases running side
// by side never meet on the default port. Call it right before the window is built, after any
// write of the whole preferences file.
void ServeOnAnyFreePort();

// The repository's root, where Assets/ and Languages/ are.
std::filesystem::path SourceDir();

// How many threads of this process carry the name (as pthread_setname_np gives it).
int ThreadsNamed(const std::string& name);

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& content);

// A restart probe's first line in its report: "first run" or "second run", the working folder
// and every argument in brackets, as the restart tests read it back.
void ReportRun(std::ostream& report, bool secondRun, int argc, char** argv);

}  // namespace testenv
