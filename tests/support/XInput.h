#pragma once
// What a user does, as real events through the X server (XTest) of DISPLAY: pointer moves,
// button presses and key presses land on whatever window is under the pointer or has the
// focus, exactly as a user's would, and window-state requests go to the window manager the way
// its title-bar buttons ask. A window manager (openbox) gives windows focus and stacking as on
// a desktop.
//
// Every call returns once the X server has turned its input into events, the toolkit has
// handed them to a widget of the program (a window of ours, a native dialog's field, an open
// menu) and their handlers (and what those posted) have run: Settle(). Input aimed at a window
// that is disabled, or hidden, is dropped by the toolkit and waited for no further. What the
// input changes later (a repaint, a window the manager maps, a thread's work) a test waits for
// with testenv::WaitUntil.

#include <X11/keysym.h>

#include <initializer_list>
#include <string>

#include <wx/gdicmn.h>

class OrvikComboBox;
class wxWindow;

namespace xinput {

// Pointer, in screen pixels or in a window's client pixels (its centre when no point is given).
void MoveTo(int screenX, int screenY);
void MoveTo(wxWindow* window, wxPoint at);
void MoveTo(wxWindow* window);
// Buttons: 1 left, 2 middle, 3 right, 4 wheel away from the user, 5 wheel towards.
void Press(int button = 1);
void Release(int button = 1);
// Press and release where the pointer is, or at a point of a window.
void Click(int button = 1);
void Click(wxWindow* window, wxPoint at, int button = 1);
void Click(wxWindow* window, int button = 1);
// A click where the pointer is that returns at once, before the program has seen it: for input
// that must reach the X server while the program is still busy with what came before.
void ClickUnhandled(int button = 1);
// Press at one point, move there in steps, release.
void Drag(wxWindow* window, wxPoint from, wxPoint to, int button = 1, int steps = 8);

// Keys by their X key symbol (XK_BackSpace, XK_Return, '5' ...) or name ("Return").
void KeyDown(unsigned long keysym);
void KeyUp(unsigned long keysym);
void Key(unsigned long keysym, int times = 1);
void Key(const char* keysymName, int times = 1);
// Holds the modifiers, taps the key, lets the modifiers go.
void KeyWith(std::initializer_list<unsigned long> modifiers, unsigned long keysym);
void KeyWith(const char* modifierName, const char* keysymName);
// UTF-8 text key by key, with Shift where a character needs it; a character without a key of
// its own (such as 日) is put on a spare key code for the moment.
void Type(const std::string& utf8);

// The window manager's side of a top-level window: its close box (WM_DELETE_WINDOW), its
// maximize and restore buttons, a move and resize as a drag of the frame; and its state as the
// manager reports it.
void CloseBox(wxWindow* topLevel);
void SetMaximized(wxWindow* topLevel, bool maximized);
void MoveResize(wxWindow* topLevel, int x, int y, int width, int height);
bool IsMaximized(wxWindow* topLevel);

// Points at the box, opens its list with a click and clicks the entry; false when the list or
// the choice did not come.
bool Choose(OrvikComboBox* combo, int entry);

// Returns once everything sent so far has reached the toolkit and been handled.
void Settle();

}  // namespace xinput
