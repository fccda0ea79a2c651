#pragma once
// The window in which the coach changes the preferences: a column of page buttons on the left
// and one of three pages (general, camera, files) on the right.
//
// Theme, codec, pixel format, back end, the camera's image controls and the video folder are
// written at once (the image controls also reach the running camera at once); resolution,
// frame rate, allowance, quality and language wait for Apply, which writes them and re-opens
// the camera, or asks for a restart when the language changed. The window has no parent: each
// use of the menu opens another one, all on the same camera and the same file.
//
// GUI thread only. The controls are public so that tests can find them on the screen.

#include "uibase/UiDefinitions.h"
#include "platform/Preferences.h"
#include "settings/SettingsChoices.h"
#include "video/CameraSettings.h"

#include <wx/frame.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class OrvikButton;
class OrvikCheckBox;
class OrvikComboBox;
class OrvikDragSpinCtrl;
class OrvikSettingsButton;
class OrvikSettingsPanelBackground;
class OrvikSlider;
class OrvikTextCtrl;
class RestartOrvikLeap;
class SettingsOwner;
class wxBoxSizer;
class wxFlexGridSizer;
class wxFont;
class wxPanel;
class wxPopupWindow;
class wxTimer;
class wxTimerEvent;

class SettingsWindow : public wxFrame {
 public:
  // Reads the stored values and the camera's, builds the three pages and shows the general
  // one. preferencesFile becomes the window's own copy of the preferences file's path (iniPath).
  SettingsWindow(std::filesystem::path preferencesFile, SettingsOwner* windowOwner);
  ~SettingsWindow() override;

  void ShowPage(wxWindow* page);
  void PreparePanels();

  // The hover tips: a tip shows 250 ms after the pointer entered its control.
  void ShowTooltipDelayed(wxMouseEvent& event, const std::string& text);
  void OnTooltipTimer(wxTimerEvent& event);
  void OnTooltipLeave(wxMouseEvent& event);
  // Ends a pending or shown tip: the pointer left, a list opened, the page changed or the
  // window went to the back.
  void CloseTooltip();

  // The apply step: writes the pending values, then re-opens the camera or asks for a restart.
  void ApplySettings();

  // The window's own access to the preferences file, through its copy of the path.
  std::string ReadSetting(std::string_view section, std::string_view key) const;
  void WriteSetting(std::string_view section, std::string_view key, std::string_view value) const;

  // The main window is closing: the prompt, if one is open, must not re-open the camera.
  void ForgetOwner();

  std::unique_ptr<wxTimer> tooltipTimer;
  std::string tooltipText;
  bool tooltipPending = false;
  wxPopupWindow* tooltipPopup = nullptr;
  wxWindow* tooltipControl = nullptr;  // the control the pending or shown tip belongs to
  const ThemePalette* palette = nullptr;
  // The camera's values as the handlers last took them from the owner (none while the recorder
  // is released); each handler takes them afresh, since another window may have changed them.
  std::optional<CameraSettings> cameraSettings;
  wxPanel* leftPanel = nullptr;
  SettingsOwner* owner = nullptr;
  wxWindow* currentPage = nullptr;
  OrvikSettingsPanelBackground* generalPage = nullptr;
  OrvikSettingsPanelBackground* cameraPage = nullptr;
  OrvikSettingsPanelBackground* filePage = nullptr;
  wxBoxSizer* mainSizer = nullptr;
  OrvikComboBox* themeCombo = nullptr;
  OrvikComboBox* languageCombo = nullptr;
  OrvikComboBox* codecCombo = nullptr;
  OrvikComboBox* formatCombo = nullptr;
  OrvikComboBox* apiCombo = nullptr;
  OrvikComboBox* fpsCombo = nullptr;
  OrvikComboBox* resolutionCombo = nullptr;
  OrvikSlider* whiteBalanceSlider = nullptr;
  OrvikCheckBox* autoWhiteBalanceBox = nullptr;
  OrvikTextCtrl* qualityField = nullptr;
  OrvikSlider* exposureSlider = nullptr;
  OrvikCheckBox* autoExposureBox = nullptr;
  OrvikSlider* gainSlider = nullptr;
  OrvikSlider* brightnessSlider = nullptr;
  OrvikSlider* focusSlider = nullptr;
  OrvikCheckBox* autoFocusBox = nullptr;
  OrvikSettingsButton* generalButton = nullptr;
  OrvikSettingsButton* cameraButton = nullptr;
  OrvikSettingsButton* fileButton = nullptr;
  OrvikSettingsButton* applyButton = nullptr;
  OrvikDragSpinCtrl* spaceSpin = nullptr;
  OrvikTextCtrl* folderField = nullptr;
  OrvikButton* browseButton = nullptr;

  settings::Resolution resolution;  // capture size in pixels, from the camera
  int fps = 0;                      // frames a second, from the camera
  int quality = settings::kDefaultQuality;
  int autoWhiteBalance = settings::kDefaultAutoWhiteBalance;  // 1 on, 0 off
  float autoExposure = settings::kDefaultAutoExposure;         // non-zero: on
  int focus = 0;
  std::string language;  // the language code at opening
  std::string videoPath;
  int cameraApi = 0;
  int cameraFormat = 0;  // four-character code
  int videoCodec = 0;    // four-character code
  // Chosen and not applied yet; zero means "not chosen".
  settings::Resolution pendingResolution;
  int pendingFps = 0;
  std::int64_t pendingSpace = 0;  // bytes; also 0 while the field holds a text Apply refuses
  bool spaceEdited = false;       // the allowance field was changed since the window opened
  // The back end chosen since the window opened. Its own flag, because "Automatic" is id 0.
  int pendingApi = 0;
  bool apiChosen = false;
  std::string chosenLanguage;
  std::filesystem::path iniPath;

  // The prompt opened by the last apply with a new language, while it is open.
  RestartOrvikLeap* restartPrompt = nullptr;

 private:
  void PrepareGeneralPanel();
  void PrepareCameraPanel();
  void PrepareFilePanel();
  // A card of a page: a rounded panel with its heading; rows go into the returned grid.
  wxFlexGridSizer* AddCard(wxWindow* page, wxBoxSizer* pageSizer, wxWindow** card, const std::string& heading,
                           int spacerAfterHeading, int gridProportion);
  void AddRow(wxFlexGridSizer* grid, wxWindow* card, const wxString& label, wxWindow* control, wxWindow* fourth);
  OrvikComboBox* AddCombo(wxWindow* card, const std::vector<std::string>& choices);
  OrvikSlider* AddSlider(wxWindow* card, int value, int minValue, int maxValue);
  void AddTip(wxWindow* control, const std::vector<std::string>& keyPath);
  wxString Text(const std::vector<std::string>& keyPath, const std::string& english) const;
  void SelectInitialEntries();

  void OnGeneralClicked(wxCommandEvent& event);
  void OnCameraClicked(wxCommandEvent& event);
  void OnFileClicked(wxCommandEvent& event);
  void OnApplyClicked(wxCommandEvent& event);
  void OnThemeChoice(wxCommandEvent& event);
  void OnLanguageChoice(wxCommandEvent& event);
  void OnVideoCodecChoice(wxCommandEvent& event);
  void OnCameraFormatChoice(wxCommandEvent& event);
  void OnCameraApiChoice(wxCommandEvent& event);
  void OnFpsChoice(wxCommandEvent& event);
  void OnResolutionChoice(wxCommandEvent& event);
  void OnWhiteBalanceChanged(wxCommandEvent& event);
  void OnAutoWhiteBalanceToggled(wxCommandEvent& event);
  void OnExposureChanged(wxCommandEvent& event);
  void OnAutoExposureToggled(wxCommandEvent& event);
  void OnGainChanged(wxCommandEvent& event);
  void OnBrightnessChanged(wxCommandEvent& event);
  void OnFocusChanged(wxCommandEvent& event);
  void OnAutoFocusToggled(wxCommandEvent& event);
  void OnSpaceAllowanceChanged(wxCommandEvent& event);
  void OnVideoPathEdited(wxCommandEvent& event);
  void OnBrowseClicked(wxCommandEvent& event);

  // Sets a camera property through the owner (translated for the camera's back end).
  void SetCamera(int property, double value);
  // Takes the camera's values afresh into cameraSettings; false while the recorder is released.
  bool TakeCameraSettings();
  // Hands cameraSettings back to the owner, whose camera keeps them.
  void KeepCameraSettings();
  void WriteNumber(std::string_view section, std::string_view key, std::int64_t value) const;
  void StoreVideoPath(const std::string& path);
  // The allowance field's range, in megabytes: the rings' smallest quota upwards.
  static std::int64_t MinAllowanceMegabytes();

  PreferenceStore store;
};
