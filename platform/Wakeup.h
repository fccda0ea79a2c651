#pragma once
// A wake-up of the thread that owns it: Post, from any thread, has the owner run the task the
// wake-up was made with, once for the posts that came before it ran. The windows make them on
// the GUI thread (uibase/GuiWakeup.h); tests make their own.

class Wakeup {
 public:
  virtual ~Wakeup() = default;
  // Any thread.
  virtual void Post() = 0;
};
