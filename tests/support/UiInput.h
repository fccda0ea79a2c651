#pragma once
// The pointer and the keyboard as a user drives them: real events through the X server
// (XTest) of DISPLAY, which the toolkit then receives like any other input. Every call pumps
// the toolkit's events briefly afterwards, so the input has arrived when it returns.

#include <functional>
#include <string>

#include <wx/gdicmn.h>

class OrvikComboBox;
class wxWindow;

namespace uiinput {

// Pumps the toolkit's events until the condition holds or the time runs out.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

// Moves the pointer to a point of the window (client coordinates), or to its centre.
void MoveTo(wxWindow* window, wxPoint at);
void MoveTo(wxWindow* window);
// Left button down and up at that point.
void Click(wxWindow* window, wxPoint at);
void Click(wxWindow* window);
// Press at one point, move in steps, release at the other.
void Drag(wxWindow* window, wxPoint from, wxPoint to);

// Asks the window manager's way for the top-level window to close, as its close box does
// (WM_DELETE_WINDOW to its X window).
void CloseBox(wxWindow* topLevel);

// Types UTF-8 text key by key; characters without a key of their own (such as 日) are put on a
// spare key code for the moment.
void Type(const std::string& utf8);
// One named key, such as "Return" or "BackSpace", pressed n times.
void Key(const char* keysymName, int times = 1);
// A key pressed while a modifier key ("Control_L", "Alt_L" ...) is held.
void KeyWith(const char* modifierName, const char* keysymName);

// Opens the box's list with a click and clicks the entry; false when the list or the choice
// did not come.
bool Choose(OrvikComboBox* combo, int entry);

}  // namespace uiinput
