/*
 * Turns posts from other threads into runs of a task on the GUI thread. Post adds one to an
 * eventfd counter; the event loop then calls OnReadWaiting, which empties it and calls Run, or
 * only notes the post while a Rearm is still queued. Without a watched descriptor, or when the
 * write fails, Post goes through CallAfter instead.
 */
#include "uibase/GuiWakeup.h"

#include "platform/Log.h"

#include <wx/app.h>
#include <wx/evtloop.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

GuiWakeup::GuiWakeup(std::function<void()> work)
    : task(std::move(work)), self(std::make_shared<GuiWakeup*>(this)) {
  fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd >= 0) source = wxEventLoopBase::AddSourceForFD(fd, this, wxEVENT_SOURCE_INPUT);
  if (!source) logs::Error("wake-up", "GUI wake-up: no watched descriptor, queued calls instead");
}

GuiWakeup::~GuiWakeup() {
  // Goes first: queued lambdas hold only a weak pointer to this, so from here on their lock fails
  // and they do nothing.
  self.reset();
  delete source;  // stops the watch
  if (fd >= 0) ::close(fd);
}

void GuiWakeup::Post() {
  if (source) {
    const std::uint64_t one = 1;
    if (::write(fd, &one, sizeof one) == sizeof one) return;
  }
  if (queued.exchange(true)) return;
  std::weak_ptr<GuiWakeup*> weak = self;
  if (wxTheApp)
    wxTheApp->CallAfter([weak] {
      if (auto alive = weak.lock()) {
        (*alive)->queued = false;
        (*alive)->Run();
      }
    });
}

void GuiWakeup::OnReadWaiting() {
  std::uint64_t count = 0;
  // One read takes the whole count and resets it to zero: three posts give count 3 and a single
  // run.
  if (::read(fd, &count, sizeof count) != sizeof count) return;
  if (waitingForIdle) {
    postedMeanwhile = true;
    return;
  }
  Run();
}

void GuiWakeup::Rearm() {
  waitingForIdle = false;
  if (std::exchange(postedMeanwhile, false)) Run();
}

void GuiWakeup::Run() {
  if (source && wxTheApp) {
    // Set, with Rearm queued, before the task starts, so a task that throws still gets its Rearm.
    waitingForIdle = true;
    std::weak_ptr<GuiWakeup*> weak = self;
    wxTheApp->CallAfter([weak] {
      if (auto alive = weak.lock()) (*alive)->Rearm();
    });
  }
  // Called from the main loop's C code: nothing may be thrown through it.
  try {
    task();
  } catch (...) {
    bool goOn = false;
    try {
      goOn = wxTheApp && wxTheApp->OnExceptionInMainLoop();
    } catch (...) {
      logs::Error("wake-up", "GUI wake-up: an exception the application did not handle");
    }
    if (!goOn)
      if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->Exit(1);
  }
}
