#pragma once
// Runs a task on the GUI thread when another thread asks, ahead of the toolkit's idle-time
// work. The toolkit hands queued events and CallAfter to the GUI thread only when nothing else
// is ready, so a steady stream of pointer events and paints holds them back; this wake-up is a
// file descriptor that the main loop watches at the priority of input events. Posts that
// arrive before the GUI thread gets to it run the task once. After each run the next one waits
// until the toolkit's idle-time work has had its turn, so a GUI thread that cannot keep up
// still gets to its queued calls: at most one run per pass of the loop.

#include "platform/Wakeup.h"

#include <wx/evtloopsrc.h>

#include <atomic>
#include <functional>
#include <memory>

class GuiWakeup : public Wakeup, private wxEventLoopSourceHandler {
 public:
  // GUI thread.
  explicit GuiWakeup(std::function<void()> work);
  // GUI thread; a post not yet handled is dropped.
  ~GuiWakeup() override;
  GuiWakeup(const GuiWakeup&) = delete;
  GuiWakeup& operator=(const GuiWakeup&) = delete;

  // Any thread.
  void Post() override;

 private:
  void OnReadWaiting() override;
  void OnWriteWaiting() override {}
  void OnExceptionWaiting() override {}
  void Run();
  // The idle-time pass after a run: a post that came meanwhile runs now.
  void Rearm();

  std::function<void()> task;
  int fd = -1;
  wxEventLoopSource* source = nullptr;
  // Without a watched descriptor, posts go through CallAfter; the queued call finds this gone.
  std::shared_ptr<GuiWakeup*> self;
  std::atomic<bool> queued{false};  // a CallAfter is on its way; any thread
  bool waitingForIdle = false;  // GUI thread
  bool postedMeanwhile = false;  // GUI thread
};
