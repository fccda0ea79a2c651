#pragma once
// Shared fixtures of the tests that have a display: the toolkit started under the virtual
// display with errors going to standard error (never a modal box), the one wait, windows and
// pixels looked up on the X server, the window manager. The plain ones are in TestHome.h.

#include "tests/support/TestHome.h"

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

// Starts the toolkit once for this process (a plain wxApp unless one was set before). Tests
// run with the repository root as working directory. Safe to call again.
void StartToolkit();
// Whether StartToolkit has run in this process.
bool ToolkitStarted();
// Runs the toolkit's event processing for about the given time. From here on WaitUntil runs it
// while it waits.
void PumpEvents(int milliseconds);

}  // namespace testenv

namespace testenv {

// Starts a virtual X server of this test program's own, which dies with the process, and points
// DISPLAY at it: pointer grabs and window stacking of tests running side by side then never
// meet. Once there is one, or once the toolkit has started on another, later calls in the same
// process stay where the toolkit is. Without Xvfb the display given to the test stays.
void UsePrivateDisplay();

// Returns once the window stands still on the screen (four looks in a row at the same place):
// the window manager has placed it, or a scroll has settled. Whether it did.
bool WaitUntilStill(wxWindow* window);

// Whether a window titled `title` is on the display.
bool HasWindowNamed(const std::string& title);

// Whether the keyboard focus is in the top-level window titled `title` (or one of its children).
bool HasFocusNamed(const std::string& title);
// The title of the window that holds the keyboard focus (or of its nearest titled parent).
std::string FocusedWindowName();
// Asks the window manager to activate the top-level window titled `title`, as a click on its
// taskbar entry does (_NET_ACTIVE_WINDOW). False when no such window is on the display.
bool ActivateWindowNamed(const std::string& title);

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
// Whether the window manager that StartWindowManager started still runs, and what it wrote.
std::string WindowManagerReport();
// A private display (UsePrivateDisplay) with openbox managing its windows, as on a desktop;
// false when either did not come up.
bool UsePrivateDisplayWithWindowManager();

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
  wxSize paintedSize;  // the window's client size at its last paint

 private:
  wxWindow* window_;
};

}  // namespace testenv

namespace testenv {

// A window the window manager manages, as it reports it: the title, and the frame around the
// window with its decorations (_NET_FRAME_EXTENTS), in screen pixels.
struct ManagedWindow {
  std::string title;
  cv::Rect frame;
};
// The managed windows from the bottom of the stack to the top (_NET_CLIENT_LIST_STACKING);
// empty without a window manager.
std::vector<ManagedWindow> ManagedWindowsBottomToTop();

}  // namespace testenv
