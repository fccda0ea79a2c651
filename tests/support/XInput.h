#pragma once
// What a user does, as real events through the X server (XTest): pointer moves, button presses
// and key presses land on whatever window is under the pointer or has the focus, exactly as a
// user's would. A window manager (openbox) gives windows focus and stacking as on a desktop.

#include <X11/keysym.h>

#include <initializer_list>

class wxWindow;

namespace xinput {

// Screen pixels.
void MoveTo(int x, int y);
void Press(int button = 1);
void Release(int button = 1);
void Click(int x, int y, int button = 1);
// The window's client point (its centre when x and y are -1), in screen pixels.
void ClickWindow(wxWindow* window, int x = -1, int y = -1);
void PointAt(wxWindow* window, int x = -1, int y = -1);

void KeyDown(unsigned long keysym);
void KeyUp(unsigned long keysym);
// Presses the modifiers, taps the key, releases the modifiers.
void Tap(unsigned long keysym, std::initializer_list<unsigned long> modifiers = {});

}  // namespace xinput
