#pragma once
// The small window that asks whether to restart the program after a language change. "Yes"
// closes the settings windows, releases the recorder and ends the main loop with a restart
// pending; "No", or the prompt going with its settings window, closes that window and
// re-opens the camera with the settings just applied. GUI thread only.

#include <wx/frame.h>

class OrvikButton;
class SettingsOwner;
class SettingsWindow;
class wxStaticBitmap;
class wxStaticText;

class RestartOrvikLeap : public wxFrame {
 public:
  RestartOrvikLeap(SettingsOwner* owner, SettingsWindow* parent, wxWindowID id, const wxString& title,
                   const wxPoint& pos, const wxSize& size);
  // Unless "Yes" went ahead: closes the settings window (unless it is the one being
  // destroyed) and re-opens the camera (unless the main window is going).
  ~RestartOrvikLeap() override;

  void OnYesClicked(wxCommandEvent& event);
  void OnNoClicked(wxCommandEvent& event);

  // Null once the main window is closing or the settings window is being destroyed.
  SettingsOwner* owner = nullptr;
  SettingsWindow* settingsWindow = nullptr;
  OrvikButton* yesButton = nullptr;
  OrvikButton* noButton = nullptr;
  wxStaticText* message = nullptr;
  wxStaticBitmap* icon = nullptr;
  bool restartChosen = false;  // "Yes" went ahead: the recorder is released for good
};
