#include "tests/support/XInput.h"

#include "tests/support/TestEnv.h"

#include <wx/window.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <csignal>
#include <unistd.h>

namespace xinput {
namespace {

// One connection for the whole test; events go out in order on it.
Display* Connection() {
  static Display* display = XOpenDisplay(nullptr);
  return display;
}

void Flush() {
  XFlush(Connection());
  XSync(Connection(), False);
  testenv::PumpEvents(20);
}

}  // namespace

void MoveTo(int x, int y) {
  XTestFakeMotionEvent(Connection(), -1, x, y, CurrentTime);
  Flush();
}

void Press(int button) {
  XTestFakeButtonEvent(Connection(), unsigned(button), True, CurrentTime);
  Flush();
}

void Release(int button) {
  XTestFakeButtonEvent(Connection(), unsigned(button), False, CurrentTime);
  Flush();
}

void Click(int x, int y, int button) {
  MoveTo(x, y);
  Press(button);
  Release(button);
}

void PointAt(wxWindow* window, int x, int y) {
  const wxSize size = window->GetClientSize();
  const wxPoint screen = window->ClientToScreen(wxPoint(x < 0 ? size.x / 2 : x, y < 0 ? size.y / 2 : y));
  MoveTo(screen.x, screen.y);
}

void ClickWindow(wxWindow* window, int x, int y) {
  PointAt(window, x, y);
  Press();
  Release();
}

void KeyDown(unsigned long keysym) {
  XTestFakeKeyEvent(Connection(), XKeysymToKeycode(Connection(), keysym), True, CurrentTime);
  Flush();
}

void KeyUp(unsigned long keysym) {
  XTestFakeKeyEvent(Connection(), XKeysymToKeycode(Connection(), keysym), False, CurrentTime);
  Flush();
}

void Tap(unsigned long keysym, std::initializer_list<unsigned long> modifiers) {
  for (unsigned long m : modifiers) KeyDown(m);
  KeyDown(keysym);
  KeyUp(keysym);
  for (unsigned long m : modifiers) KeyUp(m);
}

}  // namespace xinput
