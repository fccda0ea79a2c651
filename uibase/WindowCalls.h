#pragma once
// Calls back to a window from any thread: each runs later on the GUI thread, and is dropped when
// the window is gone by then. The weak reference is made, read and let go on the GUI thread
// only; other threads copy just the shared pointer that holds it.
//
// Threads: construct and destroy on the GUI thread (as a member of the window); Post from any.

#include <wx/app.h>
#include <wx/weakref.h>

#include <memory>
#include <utility>

template <typename W>
class WindowCalls {
 public:
  explicit WindowCalls(W* window) : windowRef(std::make_shared<wxWeakRef<W>>(window)) {}
  // Calls still queued find no window from here on, even while the window's bases go.
  ~WindowCalls() { *windowRef = nullptr; }
  WindowCalls(const WindowCalls&) = delete;
  WindowCalls& operator=(const WindowCalls&) = delete;

  // Queues call(window) for the GUI thread.
  template <typename F>
  void Post(F call) const {
    wxTheApp->CallAfter([target = windowRef, call = std::move(call)]() mutable {
      if (W* window = target->get()) call(*window);
    });
  }

 private:
  std::shared_ptr<wxWeakRef<W>> windowRef;
};
