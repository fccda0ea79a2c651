#include "uibase/GuiWakeup.h"

#include "platform/Log.h"

#include <wx/app.h>
#include <wx/evtloop.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

GuiWakeup::GuiWakeup(std::function<void()> task)
    : task_(std::move(task)), self_(std::make_shared<GuiWakeup*>(this)) {
  fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd_ >= 0) source_ = wxEventLoopBase::AddSourceForFD(fd_, this, wxEVENT_SOURCE_INPUT);
  if (!source_) logs::Error("wake-up", "GUI wake-up: no watched descriptor, queued calls instead");
}

GuiWakeup::~GuiWakeup() {
  self_.reset();
  delete source_;  // stops the watch
  if (fd_ >= 0) ::close(fd_);
}

void GuiWakeup::Post() {
  if (source_) {
    const std::uint64_t one = 1;
    if (::write(fd_, &one, sizeof one) == sizeof one) return;
  }
  if (queued_.exchange(true)) return;
  std::weak_ptr<GuiWakeup*> weak = self_;
  if (wxTheApp)
    wxTheApp->CallAfter([weak] {
      if (auto self = weak.lock()) {
        (*self)->queued_ = false;
        (*self)->Run();
      }
    });
}

void GuiWakeup::OnReadWaiting() {
  std::uint64_t count = 0;
  if (::read(fd_, &count, sizeof count) != sizeof count) return;
  if (waitingForIdle_) {
    postedMeanwhile_ = true;
    return;
  }
  Run();
}

void GuiWakeup::Rearm() {
  waitingForIdle_ = false;
  if (std::exchange(postedMeanwhile_, false)) Run();
}

void GuiWakeup::Run() {
  if (source_ && wxTheApp) {
    waitingForIdle_ = true;
    std::weak_ptr<GuiWakeup*> weak = self_;
    wxTheApp->CallAfter([weak] {
      if (auto self = weak.lock()) (*self)->Rearm();
    });
  }
  // Called from the main loop's C code: nothing may be thrown through it.
  try {
    task_();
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
