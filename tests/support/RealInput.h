#pragma once
// Input as a user gives it: pointer moves, button presses and key presses sent through the X
// server (the XTest extension) to whatever window is under the pointer or has the focus, and
// window-state requests sent to the window manager the way its title-bar buttons ask.
//
// Every call flushes its request to the X server; the test then pumps the toolkit's events
// (testenv::PumpEvents or WaitFor) for them to arrive.

#include <functional>
#include <string>

class wxWindow;

namespace realinput {

// Screen position of a point in a window's client area.
void MoveTo(int screenX, int screenY);
void MoveTo(wxWindow* window, int clientX, int clientY);
// Buttons: 1 left, 2 middle, 3 right, 4 wheel away from the user, 5 wheel towards.
void Press(int button);
void Release(int button);
void Click(int button = 1);
// A key by its X key symbol (XK_BackSpace, XK_Return, '5', ' ' ...): press and release.
void Key(unsigned long keysym);
// Each character of text as a key press; letters, digits, blank and punctuation without Shift.
void Type(const std::string& text);

// EWMH requests to the window manager for a top-level window: what its maximize and restore
// buttons ask for, and a move and resize as a user's drag of the frame does.
void SetMaximized(wxWindow* topLevel, bool maximized);
void MoveResize(wxWindow* topLevel, int x, int y, int width, int height);
// The window's outer size and state as the window manager reports them.
bool IsMaximized(wxWindow* topLevel);

}  // namespace realinput

namespace testenv {

// Pumps the toolkit's events until the condition holds or the time is up; the condition's last
// value.
bool WaitFor(const std::function<bool()>& condition, int milliseconds);

// A private display (UsePrivateDisplay) with Debian's openbox managing its windows, as on a
// desktop: focus, maximizing and restoring behave as they do for a user. Returns once the
// manager has announced itself on the root window; false when it did not come up.
bool UsePrivateDisplayWithWindowManager();

}  // namespace testenv
