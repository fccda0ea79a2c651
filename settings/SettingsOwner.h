#pragma once
// What the settings window and the restart prompt need of the main window: its palette and
// language table, re-theming, the recorder, and re-opening or releasing the camera. The main
// window implements it; the windows of this folder never see the main window's header.
// GUI thread only.

#include "uibase/Translator.h"
#include "uibase/UiDefinitions.h"

#include <string>
#include <vector>

class WidgetOwner;
class Record;
class wxWindow;

class SettingsOwner : public Translator {
 public:
  virtual ~SettingsOwner() = default;

  // The owner the widget kit's controls take.
  virtual WidgetOwner* KitOwner() = 0;
  // The palette the windows paint with; it changes in place when the theme changes.
  virtual const ThemePalette& Palette() const = 0;

  virtual void RegisterThemedWindow(wxWindow* window) = 0;
  // Re-reads Settings/Theme and recolours every registered window.
  virtual void ApplyTheme() = 0;

  // The recorder the camera page adjusts; null while it is released.
  virtual Record* CurrentRecord() = 0;
  // Finishes a running recording, then re-opens the camera with what is stored now.
  virtual void PrepareRecord() = 0;
  // Finishes a running recording, stops the camera and deletes the recorder.
  virtual void ReleaseRecord() = 0;
  // Closes every open settings window (not forced); a restart does this before it releases
  // the recorder, so no window is left holding it.
  virtual void CloseSettingsWindows() = 0;
};
