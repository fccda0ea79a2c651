#include "tests/support/XInput.h"

#include "tests/support/TestEnv.h"
#include "widgets/OrvikComboBox.h"

#include <wx/app.h>
#include <wx/eventfilter.h>
#include <wx/evtloop.h>
#include <wx/popupwin.h>
#include <wx/utils.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace xinput {
namespace {

// One connection of the test's own, so its events go out in order; the toolkit keeps its own.
// A test that moves to another display gets a new one.
Display* Connection() {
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
    // A key held while a loaded program is slow to take it must not repeat.
    XAutoRepeatOff(display);
  }
  return display;
}

// The GTK and GDK calls are looked up in the running process, which has loaded them.
template <typename F>
F Symbol(const char* name) {
  void* f = ::dlsym(RTLD_DEFAULT, name);
  if (!f) throw std::runtime_error(std::string("missing ") + name);
  return reinterpret_cast<F>(f);
}

// The toolkit's own connection to the X server.
Display* ToolkitConnection() {
  static const auto defaultDisplay = Symbol<void* (*)()>("gdk_display_get_default");
  static const auto xdisplay = Symbol<Display* (*)(void*)>("gdk_x11_display_get_xdisplay");
  void* gdk = defaultDisplay();
  return gdk ? xdisplay(gdk) : nullptr;
}

// The X window of a top-level toolkit window.
Window XWindowOf(wxWindow* topLevel) {
  static const auto windowOf = Symbol<void* (*)(void*)>("gtk_widget_get_window");
  static const auto xidOf = Symbol<unsigned long (*)(void*)>("gdk_x11_window_get_xid");
  void* gdkWindow = windowOf(topLevel->GetHandle());
  return gdkWindow ? Window(xidOf(gdkWindow)) : 0;
}

void HandleWhatIsQueued() {
  wxEventLoopBase* active = wxEventLoopBase::GetActive();
  wxEventLoop loop;
  wxEventLoopActivator activate(active ? active : &loop);
  wxEventLoopBase* running = wxEventLoopBase::GetActive();
  while (running->Pending()) running->Dispatch();
  wxTheApp->ProcessPendingEvents();
  wxTheApp->ProcessIdle();
}

// What of the input has reached the toolkit's windows. The X server turns XTest requests into
// events in its own time, after their round trip, and the toolkit hands motion on at its next
// frame: each call waits for its own event wherever one of the toolkit's windows is to get it.
class Arrivals : public wxEventFilter {
 public:
  Arrivals() { wxEvtHandler::AddFilter(this); }
  ~Arrivals() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& event) override {
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_MOTION || type == wxEVT_ENTER_WINDOW) {
      if (auto* window = wxDynamicCast(event.GetEventObject(), wxWindow)) {
        pointer = window->ClientToScreen(static_cast<wxMouseEvent&>(event).GetPosition());
        lastPointer = pointer;
        pointerWindow = window;
      }
    } else if (type == wxEVT_LEAVE_WINDOW) {
      if (event.GetEventObject() == pointerWindow.get()) pointerWindow = nullptr;
    } else if (type == wxEVT_LEFT_DOWN || type == wxEVT_MIDDLE_DOWN || type == wxEVT_RIGHT_DOWN ||
               type == wxEVT_LEFT_DCLICK || type == wxEVT_MIDDLE_DCLICK || type == wxEVT_RIGHT_DCLICK ||
               type == wxEVT_MOUSEWHEEL) {
      ++presses;
    } else if (type == wxEVT_LEFT_UP || type == wxEVT_MIDDLE_UP || type == wxEVT_RIGHT_UP) {
      ++releases;
    } else if (type == wxEVT_CHAR_HOOK || type == wxEVT_KEY_DOWN) {
      ++keyDowns;
    } else if (type == wxEVT_KEY_UP) {
      ++keyUps;
    } else if (type == wxEVT_MENU_OPEN) {
      menuOpen = true;
    } else if (type == wxEVT_MENU_CLOSE) {
      menuOpen = false;
    }
    return Event_Skip;
  }

  wxPoint pointer{-1, -1};  // screen pixels; reset by each move
  // Where the pointer was last seen, and the window that saw it there while it has not left.
  wxPoint lastPointer{-1, -1};
  wxWeakRef<wxWindow> pointerWindow;
  long presses = 0, releases = 0, keyDowns = 0, keyUps = 0;
  bool menuOpen = false;
};

// Made at the first input and kept to the end: it must not outlive the toolkit's filter list.
Arrivals& Seen() {
  static Arrivals* arrivals = new Arrivals;
  return *arrivals;
}

// What the toolkit has handed to any widget of ours, also to those that are no window of the
// program (a native dialog's fields and buttons, the menu bar's menus) and so make no event
// the filter above sees. Counted by emission hooks on the widget's event signals: a hook runs
// as the toolkit hands the event to a widget, and the widget's handlers have run by the time
// the dispatch that emitted it returns to a wait.
struct ToolkitArrivals {
  long keyPresses = 0, keyReleases = 0, buttonPresses = 0, buttonReleases = 0;
  wxPoint pointer{-1, -1};  // screen pixels of the last motion or crossing; reset by each move
  // The widgets that were made insensitive (disabled) since a click was sent: a press handler
  // that disables its button and an answer that enables it again may both run before the click
  // returns, and the release that came between them reached nothing.
  std::vector<const void*> disabled;
};

ToolkitArrivals& ToolkitSeen() {
  static ToolkitArrivals arrivals;
  static const bool hooked = [] {
    // GValue as its header lays it out: the type, then two words of data.
    struct Value {
      unsigned long type;
      union {
        long l;
        double d;
        void* p;
      } data[2];
    };
    using Hook = int (*)(void*, unsigned, const void*, void*);
    const auto widgetType = Symbol<unsigned long (*)()>("gtk_widget_get_type");
    const auto classRef = Symbol<void* (*)(unsigned long)>("g_type_class_ref");
    const auto lookup = Symbol<unsigned (*)(const char*, unsigned long)>("g_signal_lookup");
    const auto addHook = Symbol<unsigned long (*)(unsigned, unsigned, Hook, void*, void (*)(void*))>(
        "g_signal_add_emission_hook");
    // The widget's signals exist once its class does, whenever the first input comes.
    classRef(widgetType());
    const auto hook = [&](const char* name, Hook count, void* data) {
      const unsigned signal = lookup(name, widgetType());
      if (signal == 0) throw std::runtime_error(std::string("no widget signal ") + name);
      addHook(signal, 0, count, data, nullptr);
    };
    const Hook countOne = [](void*, unsigned, const void*, void* counter) -> int {
      ++*static_cast<long*>(counter);
      return 1;  // stays hooked
    };
    // Motion and crossing events carry the pointer's place on the screen.
    const Hook pointerAt = [](void*, unsigned count, const void* values, void* place) -> int {
      static const auto boxed = Symbol<void* (*)(const void*)>("g_value_get_boxed");
      static const auto rootCoords = Symbol<int (*)(const void*, double*, double*)>("gdk_event_get_root_coords");
      double x = 0, y = 0;
      if (count >= 2) {
        const void* event = boxed(static_cast<const Value*>(values) + 1);
        if (event && rootCoords(event, &x, &y))
          *static_cast<wxPoint*>(place) = wxPoint(int(std::lround(x)), int(std::lround(y)));
      }
      return 1;
    };
    hook("key-press-event", countOne, &arrivals.keyPresses);
    hook("key-release-event", countOne, &arrivals.keyReleases);
    hook("button-press-event", countOne, &arrivals.buttonPresses);
    hook("scroll-event", countOne, &arrivals.buttonPresses);  // the wheel's buttons
    hook("button-release-event", countOne, &arrivals.buttonReleases);
    const Hook noteDisabled = [](void*, unsigned count, const void* values, void* list) -> int {
      static const auto object = Symbol<void* (*)(const void*)>("g_value_get_object");
      static const auto sensitive = Symbol<int (*)(void*)>("gtk_widget_is_sensitive");
      void* widget = count >= 1 ? object(values) : nullptr;
      if (widget && !sensitive(widget)) static_cast<std::vector<const void*>*>(list)->push_back(widget);
      return 1;
    };
    hook("state-flags-changed", noteDisabled, &arrivals.disabled);
    hook("motion-notify-event", pointerAt, &arrivals.pointer);
    hook("enter-notify-event", pointerAt, &arrivals.pointer);
    return true;
  }();
  (void)hooked;
  return arrivals;
}

// One kind of event as the program's windows and the toolkit's widgets have counted it: it has
// arrived once either count moved.
struct Tally {
  const long& windows;
  const long& toolkit;
  long Now() const { return windows + toolkit; }
};
Tally KeyPresses() { return {Seen().keyDowns, ToolkitSeen().keyPresses}; }
Tally KeyReleases() { return {Seen().keyUps, ToolkitSeen().keyReleases}; }
Tally ButtonPresses() { return {Seen().presses, ToolkitSeen().buttonPresses}; }
Tally ButtonReleases() { return {Seen().releases, ToolkitSeen().buttonReleases}; }

// A limit for an event that may go to a window of another program: it only stops the wait.
constexpr int kArrivalMs = 30000;

// The window of the toolkit under the point that takes input: one that is disabled, or whose
// parent is, gets nothing, and the toolkit drops the event unseen.
wxWindow* EnabledWindowAt(wxPoint at) {
  wxWindow* window = wxTheApp ? wxFindWindowAtPoint(at) : nullptr;
  return window && window->IsEnabled() ? window : nullptr;
}

// The window of the toolkit that gets the pointer's buttons now, if any.
wxWindow* ButtonTarget() {
  if (!wxTheApp || Seen().menuOpen) return nullptr;
  if (wxWindow* capture = wxWindow::GetCapture()) return capture;
  return EnabledWindowAt(wxGetMousePosition());
}

// Whether a top-level window of the toolkit has the keyboard focus, a native dialog included,
// which no window of the program knows of.
bool ToolkitWindowActive() {
  struct List {
    void* data;
    List* next;
    List* prev;
  };
  static const auto toplevels = Symbol<List* (*)()>("gtk_window_list_toplevels");
  static const auto isActive = Symbol<int (*)(void*)>("gtk_window_is_active");
  static const auto freeList = Symbol<void (*)(List*)>("g_list_free");
  List* all = toplevels();
  bool active = false;
  for (List* l = all; l && !active; l = l->next) active = isActive(l->data);
  freeList(all);
  return active;
}

// Whether the toolkit gets the keys now: a window of it has the focus, or an open menu takes
// them.
bool ToolkitHasKeyboard() {
  return wxTheApp && (Seen().menuOpen || wxWindow::FindFocus() || ToolkitWindowActive());
}

// Whether the X server shows the top-level window (mapped, and its parents too).
bool Viewable(wxWindow* topLevel) {
  const Window window = topLevel ? XWindowOf(topLevel) : 0;
  XWindowAttributes attributes{};
  return window && XGetWindowAttributes(Connection(), window, &attributes) && attributes.map_state == IsViewable;
}

// Whether the toolkit has laid the top-level window out at the size the X server gives it: a
// window the manager has just mapped (maximized, say) is shown before the toolkit has handled
// its size, and its controls are not yet where they will be.
bool LaidOutAtItsSize(wxWindow* topLevel) {
  static const auto width = Symbol<int (*)(void*)>("gtk_widget_get_allocated_width");
  static const auto height = Symbol<int (*)(void*)>("gtk_widget_get_allocated_height");
  XWindowAttributes attributes{};
  return XGetWindowAttributes(Connection(), XWindowOf(topLevel), &attributes) &&
         width(topLevel->GetHandle()) == attributes.width && height(topLevel->GetHandle()) == attributes.height;
}

// Whether the X server shows the top-level window, laid out at its size, and a popup (which the
// program places itself, often right after showing it) where the program put it.
bool OnScreenWhereThought(wxWindow* topLevel) {
  if (!Viewable(topLevel) || !LaidOutAtItsSize(topLevel)) return false;
  if (!wxDynamicCast(topLevel, wxPopupWindow)) return true;
  Display* display = Connection();
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(display, XWindowOf(topLevel), DefaultRootWindow(display), 0, 0, &x, &y, &child);
  return wxPoint(x, y) == topLevel->GetScreenPosition();
}

// Whether a window of the toolkit other than `topLevel` holds the toolkit's grab (a popup that
// opened on a press): it takes the release then, which reaches no window of ours.
bool GrabbedElsewhere(wxWindow* topLevel) {
  static const auto current = Symbol<void* (*)()>("gtk_grab_get_current");
  void* grab = current();
  return grab && (!topLevel || grab != topLevel->GetHandle());
}

// Says so when the event never came: the test's own checks then tell what it missed.
void Await(bool expected, const Tally& tally, long before, const char* what) {
  XSync(Connection(), False);
  if (expected && !testenv::WaitUntil([&] { return tally.Now() != before; }, kArrivalMs))
    std::fprintf(stderr, "xinput: no window of the program got the %s\n", what);
  Settle();
}

// The grab that holds the pointer now, the toolkit's or a window's capture; null when none.
const void* CurrentGrab() {
  static const auto current = Symbol<void* (*)()>("gtk_grab_get_current");
  if (void* grab = current()) return grab;
  return wxWindow::GetCapture();
}

// A release ends its wait once a widget of the program got it, or once the grab that held the
// pointer when it was sent has ended (the popup that held it closed): each of them means the
// release has been dealt with.
void AwaitRelease(bool expected, long before, const void* grabBefore) {
  XSync(Connection(), False);
  const auto dealtWith = [&] { return ButtonReleases().Now() != before || (grabBefore && CurrentGrab() != grabBefore); };
  if (expected && !testenv::WaitUntil(dealtWith, kArrivalMs))
    std::fprintf(stderr, "xinput: no window of the program got the button release\n");
  Settle();
}

// Whether the release of a press on `pressedOn` reaches a widget of ours: a window that took the
// pointer during the press (a popup opening) may swallow it, and a window that the press hid or
// disabled gets none.
bool ReleaseReaches(wxWindow* pressedOn) {
  wxWindow* capture = wxWindow::GetCapture();
  return pressedOn && pressedOn->IsShownOnScreen() && pressedOn->IsEnabled() && (!capture || capture == pressedOn) &&
         !GrabbedElsewhere(wxGetTopLevelParent(pressedOn));
}

void SendToRoot(Window window, const char* message, const long (&data)[5]) {
  Display* display = Connection();
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, message, False);
  event.xclient.format = 32;
  for (int i = 0; i < 5; ++i) event.xclient.data.l[i] = data[i];
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  Settle();
}

void SendKey(KeyCode code, bool down) {
  const bool expected = ToolkitHasKeyboard();
  const Tally tally = down ? KeyPresses() : KeyReleases();
  const long before = tally.Now();
  XTestFakeKeyEvent(Connection(), code, down ? True : False, CurrentTime);
  Await(expected, tally, before, down ? "key press" : "key release");
}

KeyCode CodeOf(unsigned long keysym) {
  const KeyCode code = XKeysymToKeycode(Connection(), KeySym(keysym));
  if (code == 0) throw std::runtime_error("no key for key symbol " + std::to_string(keysym));
  return code;
}

// One tap of a key symbol, with Shift when the symbol is on the key's second level, on a
// borrowed key code when no key has it.
void TapSymbol(KeySym sym) {
  Display* d = Connection();
  KeyCode code = XKeysymToKeycode(d, sym);
  int spare = 0;
  if (code == 0) {
    int minCode = 0, maxCode = 0;
    XDisplayKeycodes(d, &minCode, &maxCode);
    spare = maxCode;
    KeySym syms[2] = {sym, sym};
    XChangeKeyboardMapping(d, spare, 2, syms, 1);
    // The toolkit learns of the new mapping before the key arrives.
    Settle();
    code = KeyCode(spare);
  }
  const bool shift = XkbKeycodeToKeysym(d, code, 0, 0) != sym && XkbKeycodeToKeysym(d, code, 0, 1) == sym;
  const KeyCode shiftCode = XKeysymToKeycode(d, XK_Shift_L);
  if (shift) SendKey(shiftCode, true);
  // Down and up at once, as a tap is; then both are waited for.
  const bool expected = ToolkitHasKeyboard();
  const long downs = KeyPresses().Now(), ups = KeyReleases().Now();
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  Await(expected, KeyPresses(), downs, "key press");
  Await(expected, KeyReleases(), ups, "key release");
  if (shift) SendKey(shiftCode, false);
  if (spare != 0) {
    KeySym none[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(d, spare, 2, none, 1);
    Settle();
  }
}

// The program's windows ask for motion hints: the toolkit hands a window one motion and drops
// the next ones until its handler has asked where the pointer is. A move seen by its crossing
// alone may still have its motion waiting, and the next move's motion would be dropped behind
// it; asking where the pointer is first, as that handler does, lets the next motion through.
void AskForTheNextMotion() {
  static const auto display = Symbol<void* (*)()>("gdk_display_get_default");
  static const auto seatOf = Symbol<void* (*)(void*)>("gdk_display_get_default_seat");
  static const auto pointerOf = Symbol<void* (*)(void*)>("gdk_seat_get_pointer");
  static const auto root = Symbol<void* (*)()>("gdk_get_default_root_window");
  static const auto position = Symbol<void* (*)(void*, void*, int*, int*, int*)>("gdk_window_get_device_position");
  void* gdk = display();
  void* seat = gdk ? seatOf(gdk) : nullptr;
  void* pointer = seat ? pointerOf(seat) : nullptr;
  int x = 0, y = 0, mask = 0;
  if (pointer) position(root(), pointer, &x, &y, &mask);
}

// The toolkit hands a lone motion on at its next frame or once another event follows it; after
// a click it now and then holds one until the next input. A property change on the top-level
// window is an event that follows it and that nothing of the program looks at.
void HandOnHeldMotion(wxWindow* window) {
  wxWindow* topLevel = window ? wxGetTopLevelParent(window) : nullptr;
  const Window xid = topLevel ? XWindowOf(topLevel) : 0;
  if (!xid) return;
  Display* display = Connection();
  const unsigned char value = 0;
  XChangeProperty(display, xid, XInternAtom(display, "_ORVIKLEAP_TEST_INPUT", False), XA_CARDINAL, 8,
                  PropModeReplace, &value, 1);
  XSync(display, False);
}

}  // namespace

void Settle() {
  // Ours, then the toolkit's round trip: what the server has sent the toolkit is in its queue.
  // Handlers may post more; those run in the second round.
  XSync(Connection(), False);
  if (!wxTheApp) return;
  if (Display* toolkit = ToolkitConnection()) XSync(toolkit, False);
  HandleWhatIsQueued();
  HandleWhatIsQueued();
}

void MoveTo(int screenX, int screenY) {
  const wxPoint to(screenX, screenY);
  Arrivals& seen = Seen();
  ToolkitArrivals& toolkitSeen = ToolkitSeen();
  const bool toolkitThere = EnabledWindowAt(to) != nullptr;
  const auto moveAndAwait = [&](wxPoint p) {
    seen.pointer = toolkitSeen.pointer = wxPoint(-1, -1);
    if (wxTheApp) AskForTheNextMotion();
    XTestFakeMotionEvent(Connection(), -1, p.x, p.y, CurrentTime);
    XSync(Connection(), False);
    const auto arrived = [&] { return seen.pointer == p || toolkitSeen.pointer == p; };
    if (!toolkitThere) return;
    Settle();
    if (!arrived()) HandOnHeldMotion(wxFindWindowAtPoint(p));
    if (!testenv::WaitUntil(arrived, kArrivalMs))
      std::fprintf(stderr, "xinput: no window of the program saw the pointer come to %d,%d\n", p.x, p.y);
  };
  if (toolkitThere && to == wxGetMousePosition()) {
    // Already there, and the window under it saw it come: the toolkit reports no move to where
    // the pointer stands.
    if (seen.lastPointer == to && seen.pointerWindow && seen.pointerWindow.get() == wxFindWindowAtPoint(to)) {
      Settle();
      return;
    }
    // A window that appeared under the pointer since may not have seen it yet, so the pointer
    // steps aside and back, as a hand never holds quite still; the step back once the step
    // aside has arrived (sent together, the toolkit reports only the first).
    if (EnabledWindowAt(wxPoint(screenX + 1, screenY))) moveAndAwait(wxPoint(screenX + 1, screenY));
  }
  moveAndAwait(to);
  Settle();
}

void MoveTo(wxWindow* window, wxPoint at) {
  // A window the program has just shown may not be on the screen yet, or not laid out (a control
  // of no size yet): the pointer would land on what is there now.
  const auto placed = [&] {
    const wxSize size = window->GetClientSize();
    return size.x > 0 && size.y > 0 && OnScreenWhereThought(wxGetTopLevelParent(window));
  };
  if (!testenv::WaitUntil(placed))
    std::fprintf(stderr, "xinput: the window is not on the screen where the program put it (%s)\n",
                 testenv::WindowManagerReport().c_str());
  const wxPoint p = window->ClientToScreen(at);
  MoveTo(p.x, p.y);
}

void MoveTo(wxWindow* window) {
  const wxSize size = window->GetClientSize();
  MoveTo(window, wxPoint(size.x / 2, size.y / 2));
}

// The buttons this driver holds down, and the window that got the last press: a release goes
// where its press went (or to the window that took the pointer since), and makes no event for a
// window that closed meanwhile.
namespace {
unsigned heldButtons = 0;
wxWeakRef<wxWindow> pressedOn;
}  // namespace

void Press(int button) {
  wxWindow* target = ButtonTarget();
  const long before = ButtonPresses().Now();
  heldButtons |= 1u << button;
  pressedOn = target;
  XTestFakeButtonEvent(Connection(), unsigned(button), True, CurrentTime);
  Await(target != nullptr, ButtonPresses(), before, "button press");
}

void Release(int button) {
  // The wheel's "buttons" make one event, on the press.
  const bool expected = button <= 3 && (heldButtons & (1u << button)) && ReleaseReaches(pressedOn);
  const long before = ButtonReleases().Now();
  const void* grab = CurrentGrab();
  heldButtons &= ~(1u << button);
  XTestFakeButtonEvent(Connection(), unsigned(button), False, CurrentTime);
  AwaitRelease(expected, before, grab);
}

void Click(int button) {
  // Down and up at once, as a click is (a press waited on would be a hold to a program that
  // repeats while a button is held); then both are waited for.
  wxWindow* target = ButtonTarget();
  const long presses = ButtonPresses().Now(), releases = ButtonReleases().Now();
  pressedOn = target;
  std::vector<const void*>& disabled = ToolkitSeen().disabled;
  disabled.clear();
  XTestFakeButtonEvent(Connection(), unsigned(button), True, CurrentTime);
  XTestFakeButtonEvent(Connection(), unsigned(button), False, CurrentTime);
  Await(target != nullptr, ButtonPresses(), presses, "button press");
  const bool disabledMeanwhile =
      pressedOn && std::find(disabled.begin(), disabled.end(), pressedOn->GetHandle()) != disabled.end();
  // The grab a popup took on the press, if any: its end means the release was dealt with.
  AwaitRelease(button <= 3 && !disabledMeanwhile && ReleaseReaches(pressedOn), releases, CurrentGrab());
}

void ClickUnhandled(int button) {
  XTestFakeButtonEvent(Connection(), unsigned(button), True, CurrentTime);
  XTestFakeButtonEvent(Connection(), unsigned(button), False, CurrentTime);
  XSync(Connection(), False);
}

void Click(wxWindow* window, wxPoint at, int button) {
  MoveTo(window, at);
  Click(button);
}

void Click(wxWindow* window, int button) {
  MoveTo(window);
  Click(button);
}

void Drag(wxWindow* window, wxPoint from, wxPoint to, int button, int steps) {
  MoveTo(window, from);
  Press(button);
  for (int i = 1; i <= steps; ++i)
    MoveTo(window, wxPoint(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps));
  Release(button);
}

void KeyDown(unsigned long keysym) { SendKey(CodeOf(keysym), true); }

void KeyUp(unsigned long keysym) { SendKey(CodeOf(keysym), false); }

void Key(unsigned long keysym, int times) {
  for (int i = 0; i < times; ++i) TapSymbol(KeySym(keysym));
}

void Key(const char* keysymName, int times) {
  const KeySym sym = XStringToKeysym(keysymName);
  if (sym == NoSymbol) throw std::runtime_error(std::string("no key symbol named ") + keysymName);
  Key(sym, times);
}

void KeyWith(std::initializer_list<unsigned long> modifiers, unsigned long keysym) {
  for (const unsigned long m : modifiers) KeyDown(m);
  Key(keysym);
  for (const unsigned long m : modifiers) KeyUp(m);
}

void KeyWith(const char* modifierName, const char* keysymName) {
  KeyWith({XStringToKeysym(modifierName)}, XStringToKeysym(keysymName));
}

void Type(const std::string& utf8) {
  const wxString text = wxString::FromUTF8(utf8.data(), utf8.size());
  for (const wxUniChar c : text) {
    const unsigned long code = c.GetValue();
    // Latin-1 characters are their own key symbols; the rest are 0x1000000 + code point.
    TapSymbol(code < 0x100 ? KeySym(code) : KeySym(0x1000000 + code));
  }
}

void CloseBox(wxWindow* topLevel) {
  Display* d = Connection();
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = XWindowOf(topLevel);
  event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  if (event.xclient.window) XSendEvent(d, event.xclient.window, False, NoEventMask, &event);
  Settle();
}

void SetMaximized(wxWindow* topLevel, bool maximized) {
  Display* display = Connection();
  const long add = maximized ? 1 : 0;  // _NET_WM_STATE_ADD / _NET_WM_STATE_REMOVE
  SendToRoot(XWindowOf(topLevel), "_NET_WM_STATE",
             {add, long(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False)),
              long(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False)), 1, 0});
}

void MoveResize(wxWindow* topLevel, int x, int y, int width, int height) {
  // Gravity from the window, x, y, width and height given, from a pager or the user (source 2).
  const long flags = (1 << 8) | (1 << 9) | (1 << 10) | (1 << 11) | (2 << 12);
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
  if (XGetWindowProperty(display, XWindowOf(topLevel), state, 0, 64, False, XA_ATOM, &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      v = v || atoms[i] == vert;
      h = h || atoms[i] == horz;
    }
    XFree(data);
  }
  return v && h;
}

bool Choose(OrvikComboBox* combo, int entry) {
  // Pointing first, as a user does, so the box has seen the pointer come before the click.
  MoveTo(combo);
  Click(combo);
  const auto entryShown = [&] {
    return combo->popup && int(combo->choicePanels.size()) > entry && combo->choicePanels[entry]->IsShownOnScreen();
  };
  if (!testenv::WaitUntil(entryShown)) return false;
  Click(combo->choicePanels[entry]);
  return testenv::WaitUntil([&] { return combo->GetSelection() == entry && !combo->popup; });
}

}  // namespace xinput
