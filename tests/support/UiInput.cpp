/*
 * Turns test steps into XTest pointer and key events, sent over an X connection of its own that is
 * opened on first use and kept. The larger gestures are built from the smaller ones: Choose
 * clicks, a click first moves the pointer, and both end up in the Fake helpers. Moves, clicks,
 * drags and keys finish with Settle, so handlers get a chance to run before the next step. The
 * server delivers the input to whatever is under the pointer or has the focus, so the target must
 * be visible and uncovered, and typing needs the focus set beforehand.
 */
#include "tests/support/UiInput.h"

#include "tests/support/TestEnv.h"
#include "widgets/OrvikComboBox.h"

#include <wx/window.h>

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <dlfcn.h>
#include <csignal>
#include <unistd.h>

namespace uiinput {
namespace {

Display* X() {
  static Display* display = XOpenDisplay(nullptr);
  return display;
}

// The input arrives within the first pump; what its handlers posted runs in the second.
void Settle() {
  // Waits until the server has processed the faked input; otherwise the requests could still sit
  // in this connection's buffer while the toolkit is pumped.
  XSync(X(), False);
  testenv::PumpEvents(30);
  testenv::PumpEvents(30);
}

wxPoint ScreenPoint(wxWindow* window, wxPoint at) { return window->ClientToScreen(at); }

void FakeMotion(wxPoint p) {
  XTestFakeMotionEvent(X(), DefaultScreen(X()), p.x, p.y, CurrentTime);
  XSync(X(), False);
}

void FakeButton(bool down) {
  XTestFakeButtonEvent(X(), 1, down ? True : False, CurrentTime);
  XSync(X(), False);
}

void FakeKeysym(KeySym sym) {
  Display* d = X();
  KeyCode code = XKeysymToKeycode(d, sym);
  bool remapped = false;
  int spare = 0;
  if (code == 0) {
    // Borrow the highest key code for this character, then give it back.
    int minCode = 0, maxCode = 0;
    XDisplayKeycodes(d, &minCode, &maxCode);
    spare = maxCode;
    // The symbol fills both the plain and the shifted column, so the test below finds it in the
    // plain one and leaves Shift alone.
    KeySym syms[2] = {sym, sym};
    XChangeKeyboardMapping(d, spare, 2, syms, 1);
    XSync(d, False);
    testenv::PumpEvents(50);  // the toolkit learns of the new mapping
    code = KeyCode(spare);
    remapped = true;
  }
  // Upper-case letters and shifted symbols need Shift held.
  const bool shift = XkbKeycodeToKeysym(d, code, 0, 0) != sym && XkbKeycodeToKeysym(d, code, 0, 1) == sym;
  // On a usual layout the key for 'A' has 'a' in column 0 and 'A' in column 1, so Shift goes down
  // before the key and up after it; for 'a' column 0 matches and Shift is not touched.
  const KeyCode shiftCode = XKeysymToKeycode(d, XK_Shift_L);
  if (shift) XTestFakeKeyEvent(d, shiftCode, True, CurrentTime);
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  if (shift) XTestFakeKeyEvent(d, shiftCode, False, CurrentTime);
  XSync(d, False);
  // The toolkit must read the key while the borrowed code still carries its symbol, so this comes
  // before the mapping is cleared.
  testenv::PumpEvents(20);
  if (remapped) {
    KeySym none[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(d, spare, 2, none, 1);
    XSync(d, False);
  }
}

}  // namespace

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    testenv::PumpEvents(10);
  }
  return true;
}

void MoveTo(wxWindow* window, wxPoint at) {
  FakeMotion(ScreenPoint(window, at));
  Settle();
}

void MoveTo(wxWindow* window) {
  const wxSize size = window->GetClientSize();
  MoveTo(window, wxPoint(size.x / 2, size.y / 2));
}

void Click(wxWindow* window, wxPoint at) {
  MoveTo(window, at);
  FakeButton(true);
  testenv::PumpEvents(20);
  FakeButton(false);
  Settle();
}

void Click(wxWindow* window) {
  const wxSize size = window->GetClientSize();
  Click(window, wxPoint(size.x / 2, size.y / 2));
}

void Drag(wxWindow* window, wxPoint from, wxPoint to) {
  MoveTo(window, from);
  FakeButton(true);
  testenv::PumpEvents(20);
  constexpr int steps = 8;
  for (int i = 1; i <= steps; ++i) {
    // Multiplying before dividing keeps short drags moving: from 0 to 20 the steps are 2, 5, 7,
    // 10, 12, 15, 17 and 20, and the last one lands exactly on `to`.
    const wxPoint p(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps);
    FakeMotion(ScreenPoint(window, p));
    testenv::PumpEvents(15);
  }
  FakeButton(false);
  Settle();
}

void CloseBox(wxWindow* topLevel) {
  // The GDK calls are looked up in the running process, which has loaded GTK.
  const auto windowOf = reinterpret_cast<void* (*)(void*)>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
  const auto xidOf = reinterpret_cast<unsigned long (*)(void*)>(dlsym(RTLD_DEFAULT, "gdk_x11_window_get_xid"));
  if (!windowOf || !xidOf) return;
  void* gdkWindow = windowOf(topLevel->GetHandle());
  // A widget that is not realized yet has no GDK window, so there is nothing to send to.
  if (!gdkWindow) return;
  Display* d = X();
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = Window(xidOf(gdkWindow));
  event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server hands the event to the client that created the window, so
  // the toolkit gets it even without a window manager running.
  XSendEvent(d, event.xclient.window, False, NoEventMask, &event);
  Settle();
}

void Type(const std::string& utf8) {
  const wxString text = wxString::FromUTF8(utf8.data(), utf8.size());
  for (const wxUniChar c : text) {
    // For example é (U+00E9) is sent as 0xE9 and 日 (U+65E5) as 0x10065E5.
    const unsigned long code = c.GetValue();
    // Latin-1 characters are their own key symbols; the rest are 0x1000000 + code point.
    FakeKeysym(code < 0x100 ? KeySym(code) : KeySym(0x1000000 + code));
  }
  Settle();
}

void Key(const char* keysymName, int times) {
  const KeySym sym = XStringToKeysym(keysymName);
  for (int i = 0; i < times; ++i) FakeKeysym(sym);
  Settle();
}

void KeyWith(const char* modifierName, const char* keysymName) {
  Display* d = X();
  const KeyCode modifier = XKeysymToKeycode(d, XStringToKeysym(modifierName));
  // The modifier stays down on the server while FakeKeysym sends the key and pumps, so the key
  // event carries its state; it is released only afterwards.
  XTestFakeKeyEvent(d, modifier, True, CurrentTime);
  FakeKeysym(XStringToKeysym(keysymName));
  XTestFakeKeyEvent(d, modifier, False, CurrentTime);
  Settle();
}

bool Choose(OrvikComboBox* combo, int entry) {
  // Pointing first, as a user does, so a hover tip that the box may carry comes before the click.
  MoveTo(combo);
  testenv::PumpEvents(400);
  Click(combo);
  const bool open = WaitUntil([&] {
    // The order matters: the popup and the list's length are checked before the panel is indexed.
    // An entry past the end lets the wait run out, and Choose returns false.
    return combo->popup && int(combo->choicePanels.size()) > entry && combo->choicePanels[entry]->IsShownOnScreen();
  });
  if (!open) return false;
  testenv::PumpEvents(100);
  Click(combo->choicePanels[entry]);
  // The selection alone proves nothing if this entry was already chosen, so the popup must have
  // closed as well.
  return WaitUntil([&] { return combo->GetSelection() == entry && !combo->popup; });
}

}  // namespace uiinput
