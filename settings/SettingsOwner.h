#pragma once
// What the settings window and the restart prompt need of the main window: its palette and
// language table, re-theming, the camera's values and controls, and re-opening or releasing
// the camera. The main window implements it; the windows of this folder never see the main
// window's header. GUI thread only.

#include "uibase/Translator.h"
#include "uibase/UiDefinitions.h"
#include "video/CameraSettings.h"

#include <optional>
#include <string>
#include <vector>

class WidgetOwner;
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

  // The values of the camera the camera page adjusts; none while the recorder is released.
  virtual std::optional<CameraSettings> CameraSettingsInUse() const = 0;
  // A camera control in the program's own terms: the running camera takes it at once,
  // serialised with its capture. Nothing while the recorder is released.
  virtual void SetCameraControl(int property, double value) = 0;
  // The camera's own copy of its values follows, so a window opened next shows what the camera
  // has.
  virtual void KeepCameraSettings(const CameraSettings& settings) = 0;
  // Finishes a running recording, then re-opens the camera with what is stored now.
  virtual void PrepareRecord() = 0;
  // Finishes a running recording, stops the camera and deletes the recorder.
  virtual void ReleaseRecord() = 0;
  // Closes every open settings window (not forced); a restart does this before it releases
  // the recorder, so no window is left holding it.
  virtual void CloseSettingsWindows() = 0;
};
