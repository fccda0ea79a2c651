#include "tests/support/TestEnv.h"

#include "uibase/UiDefinitions.h"

#include <wx/app.h>
#include <wx/window.h>
#include <wx/evtloop.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>

namespace testenv {

namespace {

// Opens the toolkit's display, trying again for a while: a display server on a loaded machine
// now and then turns a client away. Once open, the toolkit's own start finds it open.
bool OpenToolkitDisplay() {
  using InitCheck = int (*)(int*, char***);
  const auto initCheck = reinterpret_cast<InitCheck>(::dlsym(RTLD_DEFAULT, "gtk_init_check"));
  if (!initCheck) return true;  // not a GTK build: leave it to the toolkit
  // The toolkit keeps the C locale for itself, as the program does.
  using DisableSetlocale = void (*)();
  if (const auto keepLocale = reinterpret_cast<DisableSetlocale>(::dlsym(RTLD_DEFAULT, "gtk_disable_setlocale")))
    keepLocale();
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (initCheck(nullptr, nullptr)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

}  // namespace

namespace {
// The display of this process's tests: the one UsePrivateDisplay started, or the one the
// toolkit started on first. The toolkit connects once, so a case run after another in the same
// process must give its input where the toolkit already is.
std::string& PrivateDisplay() {
  static std::string display;
  return display;
}
}  // namespace

namespace {
bool toolkitStarted = false;
}  // namespace

bool ToolkitStarted() { return toolkitStarted; }

void StartToolkit() {
  if (toolkitStarted) return;
  toolkitStarted = true;
  ::setenv("ORVIKLEAP_LOG_STDERR", "1", 1);
  if (!wxApp::GetInstance()) wxApp::SetInstance(new wxApp);
  static int argc = 1;
  static char name[] = "orvik-test";
  static char* argv[] = {name, nullptr};
  const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  if (!OpenToolkitDisplay() || !wxEntryStart(argc, argv))
    throw std::runtime_error("the toolkit did not start on display \"" + display + "\"");
  if (PrivateDisplay().empty()) PrivateDisplay() = display;
  delete wxLog::SetActiveTarget(new wxLogStderr);
  wxLog::SetLogLevel(wxLOG_Info);
  wxTheApp->CallOnInit();
  SetWaitPump([] { PumpEvents(10); });
}

void PumpEvents(int milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  wxEventLoopBase* active = wxEventLoopBase::GetActive();
  wxEventLoop loop;
  wxEventLoopActivator activate(active ? active : &loop);
  do {
    wxTheApp->ProcessPendingEvents();
    while (wxEventLoopBase::GetActive()->Pending()) wxEventLoopBase::GetActive()->Dispatch();
    wxTheApp->ProcessIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < end);
}

}  // namespace testenv

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

namespace testenv {

void UsePrivateDisplay() {
  if (!PrivateDisplay().empty()) {
    ::setenv("DISPLAY", PrivateDisplay().c_str(), 1);
    return;
  }
  int fds[2];
  if (::pipe(fds) != 0) return;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::close(fds[0]);
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, 1);
    ::dup2(quiet, 2);
    const std::string fd = std::to_string(fds[1]);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset",
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string number;
  pollfd wait{fds[0], POLLIN, 0};
  char c = 0;
  while (pid > 0 && ::poll(&wait, 1, 60000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  if (number.empty()) return;
  PrivateDisplay() = ":" + number;
  ::setenv("DISPLAY", PrivateDisplay().c_str(), 1);
}

namespace {

// A connection for looking at the screen from the test. A window may vanish between finding it
// and asking about it (a splash closing); Xlib's default handler would end the test for that, so
// errors on this connection are ignored while it is open.
class Probe {
 public:
  Probe() : display(XOpenDisplay(nullptr)) {
    if (display) previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~Probe() {
    if (!display) return;
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;
  operator Display*() const { return display; }

 private:
  Display* display;
  XErrorHandler previous = nullptr;
};

Window FindNamed(Display* display, Window window, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name) {
    const bool match = title == name;
    XFree(name);
    if (match) return window;
  }
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !found; ++i) found = FindNamed(display, children[i], title);
    if (children) XFree(children);
  }
  return found;
}

}  // namespace

bool WaitUntilStill(wxWindow* window) {
  wxPoint last = window->GetScreenPosition();
  int still = 0;
  return WaitUntil([&] {
    PumpEvents(50);
    const wxPoint now = window->GetScreenPosition();
    still = now == last ? still + 1 : 0;
    last = now;
    return still >= 4;
  });
}

bool HasWindowNamed(const std::string& title) {
  const Probe probe;
  Display* display = probe;
  if (!display) return false;
  const bool found = FindNamed(display, DefaultRootWindow(display), title) != 0;
  return found;
}

std::string FocusedWindowName() {
  const Probe probe;
  Display* display = probe;
  if (!display) return "";
  Window window = 0;
  int revert = 0;
  XGetInputFocus(display, &window, &revert);
  // The focus may lie on a child of the named window, or on the named window itself.
  while (window != 0 && window != PointerRoot && window != DefaultRootWindow(display)) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
      const std::string found = name;
      XFree(name);
      return found;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    window = parent;
  }
  return "";
}

bool HasFocusNamed(const std::string& title) { return FocusedWindowName() == title; }

namespace {

// Sends the top-level window titled `title` a client message of `type` with `first` as its
// first value: to the window itself, or to the window manager through the root window.
bool SendToWindowNamed(Display* display, const std::string& title, const char* type, long first,
                       bool toWindowManager) {
  if (!display) return false;
  const Window window = FindNamed(display, DefaultRootWindow(display), title);
  if (window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, type, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = first;
    event.xclient.data.l[1] = CurrentTime;
    if (toWindowManager)
      XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                 &event);
    else
      XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
  }
  return window != 0;
}

}  // namespace

bool ActivateWindowNamed(const std::string& title) {
  const Probe probe;
  // 2: from a pager or a taskbar, the user's own request.
  return SendToWindowNamed(probe, title, "_NET_ACTIVE_WINDOW", 2, true);
}

bool CloseWindowNamed(const std::string& title) {
  const Probe probe;
  Display* display = probe;
  if (!display) return false;
  return SendToWindowNamed(display, title, "WM_PROTOCOLS", long(XInternAtom(display, "WM_DELETE_WINDOW", False)),
                           false);
}

std::optional<bool> WindowShapeContains(const std::string& title, int x, int y) {
  const Probe probe;
  Display* display = probe;
  if (!display) return std::nullopt;
  std::optional<bool> inside;
  if (const Window window = FindNamed(display, DefaultRootWindow(display), title)) {
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(display, window, ShapeBounding, &count, &ordering);
    inside = false;
    for (int i = 0; i < count; ++i)
      if (x >= rects[i].x && x < rects[i].x + rects[i].width && y >= rects[i].y && y < rects[i].y + rects[i].height)
        inside = true;
    if (rects) XFree(rects);
  }
  return inside;
}

cv::Mat GrabScreen(cv::Rect area) {
  const Probe probe;
  Display* display = probe;
  if (!display) return {};
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, root, &attributes);
  const cv::Rect screen(0, 0, attributes.width, attributes.height);
  area = area.empty() ? screen : (area & screen);
  XImage* image = area.empty() ? nullptr
                               : XGetImage(display, root, area.x, area.y, unsigned(area.width),
                                           unsigned(area.height), AllPlanes, ZPixmap);
  cv::Mat out;
  if (image) {
    out.create(area.height, area.width, CV_8UC3);
    for (int y = 0; y < area.height; ++y)
      for (int x = 0; x < area.width; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        out.at<cv::Vec3b>(y, x) = cv::Vec3b((pixel & image->blue_mask) >> 0, (pixel & image->green_mask) >> 8,
                                            (pixel & image->red_mask) >> 16);
      }
    XDestroyImage(image);
  }
  return out;
}

bool LogCapture::Has(const std::string& text) const {
  for (const auto& e : entries_)
    if (e.second.find(text) != std::string::npos) return true;
  return false;
}

bool LogCapture::Has(wxLogLevel level, const std::string& text) const {
  for (const auto& [l, t] : entries_)
    if (l == level && t.find(text) != std::string::npos) return true;
  return false;
}

std::string LogCapture::All() const {
  std::string all;
  for (const auto& e : entries_) all += e.second + "\n";
  return all;
}

namespace {

// A window manager announces itself with this property on the root window.
bool WindowManagerAnnounced() {
  const Probe probe;
  Display* display = probe;
  if (!display) return false;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                        &format, &count, &after, &data) == Success &&
                     count == 1;
  if (data) XFree(data);
  return found;
}

// The window manager this process started, and where it writes: for a test that has to say
// why a window never came. Its log goes when the process ends.
struct StartedOpenbox {
  pid_t pid = -1;
  std::string log;
  std::optional<int> endStatus;  // once reaped, waitpid cannot tell again
  ~StartedOpenbox() {
    if (!log.empty()) ::unlink(log.c_str());
  }
} startedOpenbox;

// Starts openbox on the current display, its messages going to `log`; it dies with the test.
pid_t StartOpenbox(const std::string& log) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

}  // namespace

bool StartWindowManager() {
  if (WindowManagerAnnounced()) return true;
  const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  const std::string log = "/tmp/orvik-openbox-" + std::to_string(::getpid()) + ".log";
  pid_t pid = StartOpenbox(log);
  if (pid < 0) return false;
  // A loaded machine that starts many displays at once can take a while to bring openbox up;
  // an openbox that gave up is started again.
  int starts = 1;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool announced = false;
  while (!(announced = WindowManagerAnnounced()) && std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid && starts < 5) {
      std::fprintf(stderr, "openbox on %s ended (status %d), starting it again\n", display.c_str(), status);
      pid = StartOpenbox(log);
      ++starts;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!announced)
    std::fprintf(stderr, "no window manager on %s after 60 s; openbox said: %s\n", display.c_str(),
                 ReadFile(log).c_str());
  startedOpenbox.pid = pid;
  startedOpenbox.log = log;
  startedOpenbox.endStatus.reset();
  return announced;
}

std::string WindowManagerReport() {
  StartedOpenbox& wm = startedOpenbox;
  if (wm.pid < 0) return "no window manager was started by this process";
  int status = 0;
  if (!wm.endStatus && ::waitpid(wm.pid, &status, WNOHANG) == wm.pid) wm.endStatus = status;
  const std::string state = wm.endStatus ? "has ended (status " + std::to_string(*wm.endStatus) + ")" : "runs";
  return "openbox " + state + "; it said: " + ReadFile(wm.log);
}

bool UsePrivateDisplayWithWindowManager() {
  UsePrivateDisplay();
  if (PrivateDisplay().empty()) {
    const char* shared = std::getenv("DISPLAY");
    std::fprintf(stderr, "no private display could be started (still on \"%s\")\n", shared ? shared : "");
    return false;
  }
  return StartWindowManager();
}

namespace {

// The GTK and cairo calls are looked up in the running process: the toolkit has loaded both
// libraries, and their development headers are not needed for a handful of calls.
template <typename F>
F Symbol(const char* name) {
  void* f = dlsym(RTLD_DEFAULT, name);
  if (!f) throw std::runtime_error(std::string("missing ") + name);
  return reinterpret_cast<F>(f);
}

}  // namespace

wxImage RenderWindow(wxWindow* window) {
  PumpEvents(50);
  using Surface = void*;
  const auto allocatedWidth = Symbol<int (*)(void*)>("gtk_widget_get_allocated_width");
  const auto allocatedHeight = Symbol<int (*)(void*)>("gtk_widget_get_allocated_height");
  const auto draw = Symbol<void (*)(void*, void*)>("gtk_widget_draw");
  const auto createSurface = Symbol<Surface (*)(int, int, int)>("cairo_image_surface_create");
  const auto create = Symbol<void* (*)(Surface)>("cairo_create");
  const auto destroy = Symbol<void (*)(void*)>("cairo_destroy");
  const auto flush = Symbol<void (*)(Surface)>("cairo_surface_flush");
  const auto dataOf = Symbol<unsigned char* (*)(Surface)>("cairo_image_surface_get_data");
  const auto strideOf = Symbol<int (*)(Surface)>("cairo_image_surface_get_stride");
  const auto destroySurface = Symbol<void (*)(Surface)>("cairo_surface_destroy");
  constexpr int kRgb24 = 1;  // CAIRO_FORMAT_RGB24

  void* widget = window->GetHandle();
  const int width = allocatedWidth(widget), height = allocatedHeight(widget);
  Surface surface = createSurface(kRgb24, width, height);
  void* cr = create(surface);
  draw(widget, cr);
  destroy(cr);
  flush(surface);
  wxImage image(width, height);
  const unsigned char* data = dataOf(surface);
  const int stride = strideOf(surface);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint32_t pixel = 0;
      std::memcpy(&pixel, data + y * stride + 4 * x, 4);
      image.SetRGB(x, y, (pixel >> 16) & 0xff, (pixel >> 8) & 0xff, pixel & 0xff);
    }
  destroySurface(surface);
  return image;
}

}  // namespace testenv

namespace testenv {

PaintCounter::PaintCounter(wxWindow* window) : window_(window) { wxEvtHandler::AddFilter(this); }
PaintCounter::~PaintCounter() { wxEvtHandler::RemoveFilter(this); }

int PaintCounter::FilterEvent(wxEvent& event) {
  if (event.GetEventType() == wxEVT_PAINT && event.GetEventObject() == window_) {
    ++paints;
    paintedSize = window_->GetClientSize();
  }
  if (event.GetEventType() == EVT_FRAME_TICK) ++ticks;
  return Event_Skip;
}

}  // namespace testenv

namespace testenv {

std::vector<ManagedWindow> ManagedWindowsBottomToTop() {
  const Probe probe;
  Display* display = probe;
  std::vector<ManagedWindow> windows;
  if (!display) return windows;
  const Window root = DefaultRootWindow(display);
  // One property as longs (format 32 arrives as long on the client side).
  auto longs = [display](Window window, const char* name, Atom type) {
    std::vector<long> values;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 4096, False, type, &actual, &format,
                           &count, &after, &data) == Success &&
        data && format == 32) {
      const long* p = reinterpret_cast<const long*>(data);
      values.assign(p, p + count);
    }
    if (data) XFree(data);
    return values;
  };
  for (long id : longs(root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW)) {
    const Window window = Window(id);
    ManagedWindow managed;
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
      managed.title = name;
      XFree(name);
    }
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes)) continue;
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child);
    std::vector<long> extents = longs(window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    extents.resize(4, 0);  // left, right, top, bottom
    managed.frame = cv::Rect(x - int(extents[0]), y - int(extents[2]), attributes.width + int(extents[0] + extents[1]),
                             attributes.height + int(extents[2] + extents[3]));
    windows.push_back(managed);
  }
  return windows;
}

}  // namespace testenv
