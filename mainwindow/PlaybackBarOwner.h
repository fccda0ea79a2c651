#pragma once
// What the playback bar needs of the window that holds it: the widget kit's owner and palette,
// the language table, the key hook it takes the keys from, and where and under which date its
// exports are offered to be saved. The main window implements it; the bar never sees the main
// window's header, and is handed its view when it is built. GUI thread only.

#include "uibase/Translator.h"
#include "uibase/UiDefinitions.h"

#include <ctime>
#include <filesystem>
#include <string>

class WidgetOwner;
class wxWindow;

class PlaybackBarOwner {
 public:
  // The owner the widget kit's controls take.
  virtual WidgetOwner* KitOwner() = 0;
  // The palette the bar's pictures are tinted with when it is built.
  virtual const ThemePalette& Palette() const = 0;
  // The language table the bar's labels and messages are read from.
  virtual const Translator& Texts() const = 0;

  // The bar took the keys back (its speed field was confirmed): the owner's key hook hands its
  // keys to it from now on.
  virtual void SetActivePanel(wxWindow* panel) = 0;

  // The date ("%Y-%m-%d") that starts the default names of the exports offered at `now`: the
  // recorder's (taken when the camera last opened), else that of `now` while there is none.
  virtual std::string ExportDate(const std::tm& now) const = 0;
  // The folder the save dialogs open in: the recordings folder of the day (empty until the
  // folders are prepared).
  virtual std::filesystem::path ExportFolder() const = 0;

 protected:
  ~PlaybackBarOwner() = default;
};
