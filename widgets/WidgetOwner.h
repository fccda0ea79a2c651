#pragma once
// What a widget of the kit needs of the window that owns it: the theme palette it paints with
// (read at every paint, so it follows a re-theming), the register of windows to re-theme, and the
// owner's own window for focus and background. The main window implements it; tests implement a
// small frame of their own. GUI thread only.

#include "uibase/UiDefinitions.h"

class wxWindow;

class WidgetOwner {
 public:
  // The palette in use; the reference stays valid for the owner's lifetime and its colours
  // change in place when the theme changes.
  virtual const ThemePalette& Palette() const = 0;

  // Adds a window to those re-coloured when the theme changes. Null is ignored.
  virtual void RegisterThemedWindow(wxWindow* window) = 0;

  // The owner's top-level window.
  virtual wxWindow* OwnerWindow() = 0;

 protected:
  ~WidgetOwner() = default;
};
