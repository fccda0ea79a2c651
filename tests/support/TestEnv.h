#pragma once
// Shared fixtures: a fresh temporary home for every test, and the toolkit started under the
// virtual display with errors going to standard error (never a modal box).

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <wx/eventfilter.h>
#include <wx/image.h>
#include <wx/log.h>

class wxWindow;

namespace testenv {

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

// The repository's root, where Assets/ and Languages/ are.
std::filesystem::path SourceDir();

// Starts the toolkit once for this process (a plain wxApp unless one was set before). Tests
// run with the repository root as working directory. Safe to call again.
void StartToolkit();
// Runs the toolkit's event processing for about the given time.
void PumpEvents(int milliseconds);
// Runs the toolkit's event processing until `done` holds, for at most `milliseconds`; whether it
// holds. The limit only bounds a failing test: a loaded machine may take long to get there.
bool WaitUntil(const std::function<bool()>& done, int milliseconds = 30000);

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& content);

// A restart probe's first line in its report: "first run" or "second run", the working folder
// and every argument in brackets, as the restart tests read it back.
void ReportRun(std::ostream& report, bool secondRun, int argc, char** argv);

}  // namespace testenv

namespace testenv {

// Starts a virtual X server of this test's own, which dies with the process, and points
// DISPLAY at it: pointer grabs and window stacking of tests running side by side then never
// meet. Without Xvfb the display given to the test stays.
void UsePrivateDisplay();

// Whether a window titled `title` is on the display.
bool HasWindowNamed(const std::string& title);

// Whether the keyboard focus is in the top-level window titled `title` (or one of its children).
bool HasFocusNamed(const std::string& title);

// Asks the top-level window whose title is `title` to close, as its close box does
// (WM_DELETE_WINDOW). False when no such window is on the display.
bool CloseWindowNamed(const std::string& title);

// Whether pixel (x, y) of the top-level window titled `title` belongs to its shape (the X
// shape extension's bounding region); nullopt when there is no such window.
std::optional<bool> WindowShapeContains(const std::string& title, int x, int y);

// The screen of the display in DISPLAY, as 8-bit BGR: the whole of it, or the given area (in
// screen pixels, cut to the screen); empty when it cannot be read.
cv::Mat GrabScreen(cv::Rect area = cv::Rect());

// Catches what the program logs while it lives, in place of the test's usual target.
class LogCapture : public wxLog {
 public:
  LogCapture() : previous_(wxLog::SetActiveTarget(this)) {}
  ~LogCapture() override { wxLog::SetActiveTarget(previous_); }
  bool Has(const std::string& text) const;
  bool Has(wxLogLevel level, const std::string& text) const;
  std::size_t Count() const { return entries_.size(); }
  std::string All() const;

 protected:
  void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo&) override {
    entries_.emplace_back(level, std::string(message.utf8_str()));
  }

 private:
  wxLog* previous_;
  std::vector<std::pair<wxLogLevel, std::string>> entries_;
};

// Starts the window manager (openbox) on the display in DISPLAY, for tests where focus or
// window state matters; it dies with the process. False when none took over the display.
bool StartWindowManager();

// What the window shows, drawn by the toolkit's own paint path (every paint handler of the
// window and its children runs) into an image, whatever else covers it on the shared screen.
// Pumps events briefly first so pending layout and refreshes land.
wxImage RenderWindow(wxWindow* window);

}  // namespace testenv

namespace testenv {

// Counts the paints of one window (each paint of a view shows one new frame) and the frame
// ticks, for as long as it lives.
class PaintCounter : public wxEventFilter {
 public:
  explicit PaintCounter(wxWindow* window);
  ~PaintCounter() override;
  int FilterEvent(wxEvent& event) override;
  long paints = 0;
  long ticks = 0;

 private:
  wxWindow* window_;
};

}  // namespace testenv
