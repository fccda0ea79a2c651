#pragma once
// What the time line needs of the window that holds it: the widget kit's owner and palette,
// the language table, the live delay it drives, the recording and snapshot it starts, the count
// of frames it draws, and the key hook it takes the keys from. The main window implements it;
// the time line never sees the main window's header. GUI thread only.

#include "uibase/UiDefinitions.h"

#include <cstdint>
#include <string>
#include <vector>

class WidgetOwner;
class wxWindow;

class TimeLineOwner {
 public:
  // The owner the widget kit's controls take.
  virtual WidgetOwner* KitOwner() = 0;
  // The palette the panel paints with; it changes in place when the theme changes, and the
  // reference stays valid for the owner's lifetime.
  virtual const ThemePalette& Palette() const = 0;
  // The text at the key path in the current language, else in English, else the default.
  virtual std::string Translate(const std::vector<std::string>& keyPath, const std::string& defaultText) const = 0;

  // The live delay in frames as last set; the panel starts from it when it is built.
  virtual double CurrentDelay() const = 0;
  // The delay the time line shows, in whole frames: the live view shows the frame that far back.
  virtual void SetDelay(int frames) = 0;
  // The delay slider was moved to this many frames (after SetDelay with the same value).
  virtual void OnDelayChanged(int frames) = 0;

  // Starts a recording, or stops the one running. May refuse to start (and says so to the
  // coach); IsRecording tells what it did.
  virtual void ToggleRecording() = 0;
  // A recording runs now.
  virtual bool IsRecording() const = 0;
  // Saves the frame the live view shows as a picture in today's folder; a failure is told.
  virtual void SaveSnapshot() = 0;

  // The frames of this camera opening that the delay can reach back to (the disk ring's
  // slots), which the strip shows as buffered; 0 while there is no recorder.
  virtual std::int64_t FramesBuffered() const = 0;

  // The panel was clicked: the owner's key hook hands its keys to it from now on.
  virtual void SetActivePanel(wxWindow* panel) = 0;

 protected:
  ~TimeLineOwner() = default;
};
