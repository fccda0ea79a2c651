/*
 * Asks whether to restart and leaves much of the outcome to the destructor. The constructor only
 * builds the window; showing it is up to the caller. "No" just closes it, and the destructor then
 * closes the settings window and calls PrepareRecord. "Yes" sets restartChosen, which makes the
 * destructor skip both, and releases the recorder itself.
 */
#include "settings/RestartOrvikLeap.h"

#include "uibase/Restart.h"
#include "uibase/Tell.h"
#include "uibase/WxText.h"
#include "platform/Paths.h"
#include "settings/SettingsOwner.h"
#include "settings/SettingsWindow.h"
#include "widgets/OrvikButton.h"

#include <wx/artprov.h>
#include <wx/filefn.h>
#include <wx/icon.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <string>

RestartOrvikLeap::RestartOrvikLeap(SettingsOwner* settingsOwner, SettingsWindow* parent, wxWindowID id,
                                   const wxString& title, const wxPoint& pos, const wxSize& size)
    : wxFrame(parent, id, title, pos, size, wxCAPTION | wxSYSTEM_MENU | wxSTAY_ON_TOP | wxCLIP_CHILDREN, "frame"),
      owner(settingsOwner),
      settingsWindow(parent) {
  const auto iconFile = paths::FindDataFile("Assets/favicon.ico");
  // Without the file the window simply keeps its default icon.
  if (wxFileExists(ToWx(iconFile.string()))) SetIcon(wxIcon(ToWx(iconFile.string()), wxBITMAP_TYPE_ICO));
  const ThemePalette& palette = owner->Palette();
  SetBackgroundColour(palette[0]);

  message = new wxStaticText(this, wxID_ANY,
                             "OrvikLeap needs to be restarted for the settings to take effect. \n Do you want to "
                             "restart now?",
                             wxDefaultPosition, wxDefaultSize, 0, "staticText");
  message->SetForegroundColour(palette[4]);
  WidgetOwner* kit = owner->KitOwner();
  yesButton = new OrvikButton(kit, this, wxID_ANY, "Yes", wxDefaultPosition, wxSize(75, 35));
  noButton = new OrvikButton(kit, this, wxID_ANY, "No", wxDefaultPosition, wxSize(75, 35));
  icon = new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(wxART_INFORMATION, wxART_OTHER, wxSize(32, 32)),
                            wxDefaultPosition, wxDefaultSize, 0, "staticBitmap");

  auto* messageRow = new wxBoxSizer(wxHORIZONTAL);
  messageRow->Add(icon, 0, 0, 0);
  messageRow->AddSpacer(10);
  messageRow->Add(message, 0, 0, 0);
  auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
  buttonRow->AddStretchSpacer(1);
  buttonRow->Add(yesButton);
  buttonRow->AddSpacer(10);
  buttonRow->Add(noButton);
  buttonRow->AddSpacer(10);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(messageRow, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 10);
  sizer->Add(buttonRow, 0, wxEXPAND, 0);
  SetSizer(sizer);
  Layout();
  Fit();
  // Fit shrinks the window to the sizer's minimum, so the sizer must be set before it; this adds
  // 10 pixels each way.
  SetSize(GetSize() + wxSize(10, 10));

  yesButton->Bind(wxEVT_BUTTON, &RestartOrvikLeap::OnYesClicked, this);
  noButton->Bind(wxEVT_BUTTON, &RestartOrvikLeap::OnNoClicked, this);
}

RestartOrvikLeap::~RestartOrvikLeap() {
  // Done first, so that the settings window no longer points to this dying prompt when it is
  // closed below.
  if (settingsWindow) settingsWindow->restartPrompt = nullptr;
  if (restartChosen) return;
  // When the prompt goes as a child of a dying settings window, Close would act on a window
  // already in destruction.
  if (settingsWindow && !settingsWindow->IsBeingDeleted()) settingsWindow->Close();
  if (owner) owner->PrepareRecord();
}

void RestartOrvikLeap::OnYesClicked(wxCommandEvent&) {
  tell::Wording why;
  // Asked before the windows close and the recorder is released, as there is no way back after
  // that.
  if (!CanRestart(why)) {
    // Nothing is released: the program goes on as after "No".
    tell::Error(*owner, {"messages", "restart", "cannotrestart"},
                "OrvikLeap cannot restart by itself: {reason} The new language takes effect when you start "
                "OrvikLeap again.",
                {{"reason", tell::Text(*owner, why)}});
    Close();
    return;
  }
  // Has to be set before the windows close: the prompt is a child of the settings window, and its
  // destructor, run without the flag, would go on to the steps for "No".
  restartChosen = true;
  // Closing the settings window clears this prompt's owner.
  SettingsOwner* keptOwner = owner;
  // No settings window may outlive the recorder it holds.
  keptOwner->CloseSettingsWindows();
  keptOwner->ReleaseRecord();
  RequestRestart();
  Close();
}

void RestartOrvikLeap::OnNoClicked(wxCommandEvent&) { Close(); }
