/*
 * Injects pointer, button and key events into the X server and asks the window manager for state
 * and geometry changes, so tests exercise the toolkit from outside. The input functions and window
 * requests share one cached X connection, separate from the toolkit's, and sync it before
 * returning. Window requests first turn a toolkit window into its X id, then go to the root window
 * as client messages. The toolkit sees the results only when its events are pumped, which the
 * polling wait near the end does between checks of its condition.
 */
#include "tests/support/RealInput.h"

#include "tests/support/TestEnv.h"

#include <wx/window.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace realinput {
namespace {

// One connection of the test's own for the requests; the toolkit keeps its own.
Display* Connection() {
  // The connection is kept across calls and replaced when DISPLAY changes: opened on ":0", it is
  // closed and reopened once DISPLAY reads ":5". Without that, input would keep going to the
  // earlier server. After a failed open the pointer stays null, so the next call tries again.
  static Display* display = nullptr;
  static std::string openedFor;
  const char* name = std::getenv("DISPLAY");
  const std::string now = name ? name : "";
  if (display && openedFor != now) {
    XCloseDisplay(display);
    display = nullptr;
  }
  if (!display) {
    display = XOpenDisplay(nullptr);
    openedFor = now;
    if (!display) throw std::runtime_error("no X display for the test's input");
  }
  return display;
}

// XSync waits until the server has processed the requests, where XFlush would merely send them;
// False keeps events already queued.
void Flush(Display* display) { XSync(display, False); }

// The X window of a top-level toolkit window (GTK's, looked up in the running process).
Window XWindowOf(wxWindow* topLevel) {
  using GetWindow = void* (*)(void*);
  using GetXid = unsigned long (*)(void*);
  static const auto getWindow = reinterpret_cast<GetWindow>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
  static const auto getXid = reinterpret_cast<GetXid>(dlsym(RTLD_DEFAULT, "gdk_x11_window_get_xid"));
  if (!getWindow || !getXid) throw std::runtime_error("GTK's window calls are not loaded");
  // GTK gives no window before the widget is realized; the result is then 0, so callers need a
  // realized window.
  void* gdkWindow = getWindow(topLevel->GetHandle());
  return gdkWindow ? Window(getXid(gdkWindow)) : 0;
}

void SendToRoot(Window window, const char* message, const long (&data)[5]) {
  Display* display = Connection();
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, message, False);
  event.xclient.format = 32;
  for (int i = 0; i < 5; ++i) event.xclient.data.l[i] = data[i];
  // The event names the target window but is sent to the root with the substructure masks, which
  // is where a window manager listens for such requests.
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &event);
  Flush(display);
}

}  // namespace

void MoveTo(int screenX, int screenY) {
  Display* display = Connection();
  // Screen -1 means the screen the pointer is already on.
  XTestFakeMotionEvent(display, -1, screenX, screenY, CurrentTime);
  Flush(display);
}

void MoveTo(wxWindow* window, int clientX, int clientY) {
  const wxPoint p = window->ClientToScreen(wxPoint(clientX, clientY));
  MoveTo(p.x, p.y);
}

void Press(int button) {
  Display* display = Connection();
  XTestFakeButtonEvent(display, unsigned(button), True, CurrentTime);
  Flush(display);
}

void Release(int button) {
  Display* display = Connection();
  XTestFakeButtonEvent(display, unsigned(button), False, CurrentTime);
  Flush(display);
}

void Click(int button) {
  Press(button);
  Release(button);
}

void Key(unsigned long keysym) {
  Display* display = Connection();
  // No modifier is pressed, so a capital gives its key's unshifted symbol: 'A' finds the same key
  // as 'a'.
  const KeyCode code = XKeysymToKeycode(display, KeySym(keysym));
  if (code == 0) throw std::runtime_error("no key for a key symbol");
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  Flush(display);
}

void Type(const std::string& text) {
  // Printable ASCII characters are their own key symbols.
  for (const char c : text) Key(static_cast<unsigned char>(c));
}

void SetMaximized(wxWindow* topLevel, bool maximized) {
  Display* display = Connection();
  const long add = maximized ? 1 : 0;  // _NET_WM_STATE_ADD / _NET_WM_STATE_REMOVE
  // Both directions travel in one message, so they change together; the 1 after them marks an
  // ordinary application as the source.
  SendToRoot(XWindowOf(topLevel), "_NET_WM_STATE",
             {add, long(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False)),
              long(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False)), 1, 0});
}

void MoveResize(wxWindow* topLevel, int x, int y, int width, int height) {
  // Gravity from the window, x, y, width and height given, from a pager or the user (source 2).
  const long flags = (1 << 8) | (1 << 9) | (1 << 10) | (1 << 11) | (2 << 12);
  // Bits 8 to 11 mark x, y, width and height as present and 2 << 12 gives the source, so flags is
  // 0x2F00; the zero low byte leaves gravity to the window.
  SendToRoot(XWindowOf(topLevel), "_NET_MOVERESIZE_WINDOW", {flags, x, y, width, height});
}

bool IsMaximized(wxWindow* topLevel) {
  Display* display = Connection();
  const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
  const Atom vert = XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False);
  const Atom horz = XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool v = false, h = false;
  // A window without the property still yields Success, but with null data, and so counts as not
  // maximized.
  if (XGetWindowProperty(display, XWindowOf(topLevel), state, 0, 64, False, XA_ATOM, &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    // Xlib hands format 32 items over as longs, the size of Atom, so the buffer can be read as an
    // atom array.
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      v = v || atoms[i] == vert;
      h = h || atoms[i] == horz;
    }
    XFree(data);
  }
  // A window maximized in one direction only does not count.
  return v && h;
}

}  // namespace realinput

namespace testenv {

bool WaitFor(const std::function<bool()>& condition, int milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!condition()) {
    // The condition gets one last look at the deadline, so even a limit of 0 tests it without
    // pumping.
    if (std::chrono::steady_clock::now() >= end) return condition();
    PumpEvents(20);
  }
  return true;
}

bool UsePrivateDisplayWithWindowManager() {
  const std::string shared = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  UsePrivateDisplay();
  const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  if (display == shared) {
    std::fprintf(stderr, "no private display could be started (still on \"%s\")\n", shared.c_str());
    return false;
  }
  return StartWindowManager();
}

}  // namespace testenv
