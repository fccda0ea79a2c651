#pragma once
// What the live pipeline needs of the window it serves: wake-ups that run on the GUI thread,
// the frame tick as the window's own event, and the time line's step for each stored frame.
// The main window implements it; tests implement it over a thread of their own that stands in
// for the GUI thread. Every method is called on the GUI thread.

#include "platform/Wakeup.h"

#include <functional>
#include <memory>

class LiveOwner {
 public:
  // A wake-up whose task runs on the GUI thread ahead of the toolkit's idle-time work (a tick
  // queued as an event would wait behind every pointer move and paint of a drag); posts that
  // come before it runs run the task once. Made before the first camera opens.
  virtual std::unique_ptr<Wakeup> MakeWakeup(std::function<void()> task) = 0;
  // A tick of the frame clock is due: the window runs LivePipeline::OnTick now, as the handler
  // of its frame tick.
  virtual void OnTickDue() = 0;
  // The time line steps once: a stored frame has been counted.
  virtual void OnFrameStepped() = 0;

 protected:
  ~LiveOwner() = default;
};
