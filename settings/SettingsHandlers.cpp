// What the settings window's controls do, and the apply step.

#include "settings/SettingsWindow.h"

#include "uibase/OwnedWindow.h"
#include "uibase/Tell.h"
#include "uibase/WxText.h"
#include "platform/Camera.h"
#include "platform/Numbers.h"
#include "settings/RestartOrvikLeap.h"
#include "settings/SettingsOwner.h"
#include "video/DelayRings.h"
#include "widgets/OrvikCheckBox.h"
#include "widgets/OrvikComboBox.h"
#include "widgets/OrvikDragSpinCtrl.h"
#include "widgets/OrvikSettingsPanel.h"
#include "widgets/OrvikTextCtrl.h"

#include <wx/dirdlg.h>

namespace prop = camera::prop;

void SettingsWindow::WriteNumber(std::string_view section, std::string_view key, std::int64_t value) const {
  WriteSetting(section, key, numbers::FormatInt(value));
}

void SettingsWindow::SetCamera(int property, double value) { owner->SetCameraControl(property, value); }

// Refreshes the window's copy from the owner and tells whether a camera is in use. Handlers call
// it before they change a field, because KeepCameraSettings hands back the whole struct and a
// stale copy would overwrite values changed elsewhere.
bool SettingsWindow::TakeCameraSettings() {
  cameraSettings = owner->CameraSettingsInUse();
  return cameraSettings.has_value();
}

// Does nothing without a copy, so OnAutoWhiteBalanceToggled can call it unconditionally.
void SettingsWindow::KeepCameraSettings() {
  if (cameraSettings) owner->KeepCameraSettings(*cameraSettings);
}

// ---- Page buttons and the general page ------------------------------------------------------

void SettingsWindow::OnGeneralClicked(wxCommandEvent&) { ShowPage(generalPage); }
void SettingsWindow::OnCameraClicked(wxCommandEvent&) { ShowPage(cameraPage); }
void SettingsWindow::OnFileClicked(wxCommandEvent&) { ShowPage(filePage); }
void SettingsWindow::OnApplyClicked(wxCommandEvent&) { ApplySettings(); }

void SettingsWindow::OnThemeChoice(wxCommandEvent& event) {
  WriteSetting("Settings", "Theme", settings::ThemeName(event.GetInt()));
  // The theme has to be in the file by now, because the owner re-reads it from there.
  owner->ApplyTheme();
}

void SettingsWindow::OnLanguageChoice(wxCommandEvent& event) {
  const std::string code = settings::LanguageCode(event.GetInt());
  // The choice is just remembered; ApplySettings compares it with the language in use and writes
  // it. An index outside the list gives an empty code and leaves the earlier choice alone.
  if (!code.empty()) chosenLanguage = code;
}

// ---- Video card ----------------------------------------------------------------------------

void SettingsWindow::OnVideoCodecChoice(wxCommandEvent& event) {
  const int i = event.GetInt();
  // The list entry itself is stored, so Fourcc and CodeIndex find the same entry when a window
  // opens next.
  if (i >= 0 && i < int(settings::kCodecs.size())) WriteSetting("Settings", "VideoCodec", settings::kCodecs[i]);
}

void SettingsWindow::OnCameraFormatChoice(wxCommandEvent& event) {
  const int i = event.GetInt();
  if (i >= 0 && i < int(settings::kFormats.size())) WriteSetting("Settings", "CameraFormat", settings::kFormats[i]);
}

void SettingsWindow::OnCameraApiChoice(wxCommandEvent& event) {
  const int id = settings::BackendId(event.GetInt());
  if (id < 0) return;
  WriteNumber("Settings", "CameraApi", id);
  pendingApi = id;
  // A flag of its own marks the choice, so no back end id has to stand for "nothing chosen" the
  // way 0 does for pendingFps.
  apiChosen = true;
}

void SettingsWindow::OnFpsChoice(wxCommandEvent& event) {
  // The rate is taken from the label shown, not from the index, and waits for ApplySettings. "24
  // NTSC" gives 24 from either of its two places.
  pendingFps = settings::ParseFpsChoice(ToUtf8(fpsCombo->GetString(event.GetInt())));
}

void SettingsWindow::OnResolutionChoice(wxCommandEvent& event) {
  pendingResolution = settings::ParseResolutionChoice(ToUtf8(resolutionCombo->GetString(event.GetInt())));
}

// ---- Camera card: the running camera follows at once ---------------------------------------
//
// The camera's own copies follow too, so a window opened next shows what the camera has.

void SettingsWindow::OnWhiteBalanceChanged(wxCommandEvent& event) {
  const int v = event.GetInt();
  autoWhiteBalance = 0;
  // Moving the slider means manual control, so automatic balance goes off before the value is
  // sent; otherwise the camera could go on adjusting over it.
  SetCamera(prop::kAutoWb, 0);
  WriteSetting("Settings", "AutoWB", "0");
  autoWhiteBalanceBox->SetValue(false);
  SetCamera(prop::kWhiteBalanceBlueU, v);
  WriteNumber("Settings", "WhiteBalance", v);
  // Without a camera the file has still been written above, and just the camera's copy is skipped.
  // The exposure, gain, brightness and focus handlers return before writing anything in that case.
  if (TakeCameraSettings()) {
    cameraSettings->autoWhiteBalance = 0;
    cameraSettings->whiteBalance = v;
    KeepCameraSettings();
  }
}

void SettingsWindow::OnAutoWhiteBalanceToggled(wxCommandEvent& event) {
  const bool on = event.GetInt() != 0;
  // The copy is taken once at the start, since both the flag and, when switching off, the manual
  // value go into it before it is handed back at the end.
  const bool haveCamera = TakeCameraSettings();
  autoWhiteBalance = on ? 1 : 0;
  SetCamera(prop::kAutoWb, autoWhiteBalance);
  WriteSetting("Settings", "AutoWB", on ? "1" : "0");
  if (haveCamera) cameraSettings->autoWhiteBalance = autoWhiteBalance;
  if (!on) {
    // Back to the stored manual value.
    const int stored = settings::StoredInt(ReadSetting("Settings", "WhiteBalance"), settings::kDefaultWhiteBalance);
    SetCamera(prop::kWhiteBalanceBlueU, stored);
    if (haveCamera) cameraSettings->whiteBalance = stored;
  }
  KeepCameraSettings();
}

void SettingsWindow::OnExposureChanged(wxCommandEvent& event) {
  const int v = event.GetInt();
  if (!TakeCameraSettings()) return;
  // Anything but 0 counts as automatic. The branch sets the value to 0, so further moves of the
  // slider skip it until automatic exposure is switched on again.
  if (autoExposure != 0) {
    autoExposure = 0;
    cameraSettings->autoExposure = 0;
    WriteSetting("Settings", "AutoExp", "0");
    SetCamera(prop::kAutoExposure, 0);
    // The copy still holds the earlier exposure here; the new value follows below, once automatic
    // control is off.
    SetCamera(prop::kExposure, cameraSettings->exposure);
    autoExposureBox->SetValue(false);
  }
  cameraSettings->exposure = v;
  SetCamera(prop::kExposure, v);
  WriteSetting("Settings", "Exposure", numbers::FormatInt(v));
  KeepCameraSettings();
}

void SettingsWindow::OnAutoExposureToggled(wxCommandEvent& event) {
  if (!TakeCameraSettings()) return;
  if (event.GetInt() != 0) {
    autoExposure = 1;
    cameraSettings->autoExposure = 1;
    SetCamera(prop::kAutoExposure, 1);
    WriteSetting("Settings", "AutoExp", "1");
  } else {
    autoExposure = 0;
    cameraSettings->autoExposure = 0;
    WriteSetting("Settings", "AutoExp", "0");
    SetCamera(prop::kAutoExposure, 0);
    // The manual value in the copy is sent again: if the copy holds -6, switching automatic
    // exposure off sends -6.
    SetCamera(prop::kExposure, cameraSettings->exposure);
  }
  KeepCameraSettings();
}

// Gain and brightness share one pattern: take a fresh copy, send the value, store it, change one
// field and hand the whole copy back, so the other fields stay as the owner has them.
void SettingsWindow::OnGainChanged(wxCommandEvent& event) {
  if (!TakeCameraSettings()) return;
  const int v = event.GetInt();
  SetCamera(prop::kGain, v);
  WriteSetting("Settings", "Gain", numbers::FormatInt(v));
  cameraSettings->gain = v;
  KeepCameraSettings();
}

void SettingsWindow::OnBrightnessChanged(wxCommandEvent& event) {
  if (!TakeCameraSettings()) return;
  const int v = event.GetInt();
  SetCamera(prop::kBrightness, v);
  WriteSetting("Settings", "Brightness", numbers::FormatInt(v));
  cameraSettings->brightness = v;
  KeepCameraSettings();
}

void SettingsWindow::OnFocusChanged(wxCommandEvent& event) {
  if (!TakeCameraSettings()) return;
  focus = event.GetInt();
  // The check box itself holds the autofocus state; there is no separate member as there is for
  // exposure. Autofocus goes off before the position is sent, so that it does not move the lens
  // away again.
  if (autoFocusBox->GetValue()) {
    autoFocusBox->SetValue(false);
    SetCamera(prop::kAutofocus, 0);
    WriteSetting("settings", "autofocus", "0");
    cameraSettings->autofocus = 0;
  }
  SetCamera(prop::kFocus, focus);
  WriteSetting("settings", "focus", numbers::FormatInt(focus));
  cameraSettings->focus = focus;
  KeepCameraSettings();
}

void SettingsWindow::OnAutoFocusToggled(wxCommandEvent& event) {
  // Only the file: the camera takes it at its next opening.
  if (!TakeCameraSettings()) return;
  const bool on = event.GetInt() != 0;
  WriteSetting("settings", "autofocus", on ? "1" : "0");
  cameraSettings->autofocus = on ? 1 : 0;
  KeepCameraSettings();
}

// ---- File page -----------------------------------------------------------------------------

std::int64_t SettingsWindow::MinAllowanceMegabytes() {
  // The spin control, the check of the typed text and the refusal message take their lower limit
  // from here, so they agree on it.
  return DelayRings::kMinSpaceUsage / settings::kBytesPerMegabyte;
}

void SettingsWindow::OnSpaceAllowanceChanged(wxCommandEvent&) {
  // Set even when the text is refused: pendingSpace is 0 both for an untouched field and for a
  // refused one, and this flag lets ApplySettings tell them apart.
  spaceEdited = true;
  const auto megabytes =
      settings::AcceptedNumber(ToUtf8(spaceSpin->text), MinAllowanceMegabytes(), settings::kMaxAllowanceMegabytes);
  // The field counts megabytes and the file counts bytes: 20000 becomes 20000000000. The largest
  // accepted entry, 10000000 MB, is 10^13 bytes and needs the 64-bit type.
  pendingSpace = megabytes ? *megabytes * settings::kBytesPerMegabyte : 0;
}

// Typing and browsing both end here, so a folder is stored as soon as it changes and does not wait
// for Apply.
void SettingsWindow::StoreVideoPath(const std::string& path) {
  videoPath = path;
  WriteSetting("Settings", "VideoPath", videoPath);
}

void SettingsWindow::OnVideoPathEdited(wxCommandEvent&) { StoreVideoPath(ToUtf8(folderField->text)); }

void SettingsWindow::OnBrowseClicked(wxCommandEvent&) {
  wxDirDialog dialog(this, "Choose a suitable folder", "", wxDD_DEFAULT_STYLE);
  if (dialog.ShowModal() == wxID_CANCEL) return;
  StoreVideoPath(ToUtf8(dialog.GetPath()));
  // The field shows what is stored, not what was typed before.
  folderField->text = dialog.GetPath();
  folderField->Refresh();
}

// ---- Apply ---------------------------------------------------------------------------------
//
// The camera and the rings take quality, back end and allowance from the file when the camera
// re-opens below; nothing of theirs is changed under the running capture thread.

void SettingsWindow::ApplySettings() {
  // A refused quality leaves both the member and the file as they were, and the remaining settings
  // are still applied.
  if (const auto q = settings::AcceptedQuality(ToUtf8(qualityField->text))) {
    quality = *q;
    WriteNumber("Settings", "CompressionQuality", quality);
  } else {
    tell::Error(*owner, {"settings", "video", "qualityrefused"},
                "The compression quality must be a whole number from 1 to 100. It stays at: {quality}",
                {{"quality", numbers::FormatInt(quality)}});
  }
  // Pending choices are not cleared after use, so a second Apply writes the same values again.
  if (apiChosen) {
    cameraApi = pendingApi;
    WriteNumber("Settings", "CameraApi", cameraApi);
  }
  if (pendingFps != 0) {
    fps = pendingFps;
    WriteNumber("Settings", "Fps", fps);
  }
  // ParseResolutionChoice fills both sides or neither, so width and height are in practice written
  // together.
  if (pendingResolution.width != 0) {
    resolution.width = pendingResolution.width;
    WriteNumber("Settings", "ResolutionX", resolution.width);
  }
  if (pendingResolution.height != 0) {
    resolution.height = pendingResolution.height;
    WriteNumber("Settings", "ResolutionY", resolution.height);
  }
  if (pendingSpace != 0) {
    WriteNumber("Settings", "AllowedSpaceUsage", pendingSpace);
  } else if (spaceEdited) {
    const std::int64_t stored =
        settings::StoredInt64(ReadSetting("Settings", "AllowedSpaceUsage"), settings::kDefaultAllowance);
    tell::Error(*owner, {"settings", "file", "spacerefused"},
                "The space for the delay buffer must be a whole number of megabytes from {min} to {max}. It stays "
                "at {now} MB.",
                {{"min", numbers::FormatInt(MinAllowanceMegabytes())},
                 {"max", numbers::FormatInt(settings::kMaxAllowanceMegabytes)},
                 {"now", numbers::FormatInt(stored / settings::kBytesPerMegabyte)}});
  }

  // With the language unchanged, the camera re-opens at once. This has to come after the writes
  // above, because PrepareRecord opens it with what is stored.
  if (chosenLanguage == language) {
    owner->PrepareRecord();
    // The re-opened camera may have other values than before, so the window's copy is taken anew.
    cameraSettings = owner->CameraSettingsInUse();
    return;
  }
  // A new language needs a restart, so the camera is not re-opened on this path; the settings
  // written above are already in the file.
  if (chosenLanguage == "en" || chosenLanguage == "sv") WriteSetting("General", "language", chosenLanguage);
  // One prompt at a time: a second Apply brings the open one to the front.
  if (restartPrompt) {
    restartPrompt->Raise();
    return;
  }
  restartPrompt = new RestartOrvikLeap(owner, this, wxID_ANY, "Restart", wxDefaultPosition, wxDefaultSize);
  owned::Show(restartPrompt, this);
}
