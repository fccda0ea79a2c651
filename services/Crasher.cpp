/*
 * Builds the crash window and runs its three ways out. The two send handlers disable the buttons,
 * post the report and go on whether or not it arrived; OnSendAndRestart then asks for a restart if
 * one is possible. The handlers end by closing the main window, except when a restart is refused.
 * The report is read back from the two text controls, so it holds their content at the moment of
 * sending. The handlers run on the GUI thread, so the window stands still while a report is sent.
 */
#include "services/Crasher.h"

#include "uibase/OwnedWindow.h"
#include "uibase/Restart.h"
#include "uibase/Tell.h"
#include "uibase/UiDefinitions.h"
#include "uibase/WxText.h"
#include "widgets/OrvikButton.h"

#include "orvik_version.h"
#include <wx/richtext/richtextctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

// The frame has no parent, so it is not destroyed along with the main window; the weak reference
// mainFrame then turns null by itself. setup is a copy, so later changes to the caller's object
// don't reach this window.
Crasher::Crasher(wxWindow* mainWindow, const Translator& languageTable, wxString crashText,
                 const update::ServiceSetup& serviceSetup)
    : wxFrame(nullptr, wxID_ANY, "Crash Report", wxDefaultPosition, wxSize(800, 500),
              wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxSTAY_ON_TOP | wxCLIP_CHILDREN, "frame"),
      mainFrame(mainWindow),
      texts(languageTable),
      setup(serviceSetup) {
  const ThemePalette palette = ClassicPalette;
  auto text = [&](const std::string& key, const std::string& english) {
    return ToWx(texts.Translate({"crasher", key}, english));
  };
  auto label = [&](const std::string& key, const std::string& english) {
    auto* l = new wxStaticText(this, wxID_ANY, text(key, english), wxDefaultPosition, wxDefaultSize, 0, "staticText");
    l->SetForegroundColour(palette[4]);
    return l;
  };
  auto* header = label("header", "OrvikLeap has run into a problem");
  header->SetFont(wxFont(wxFontInfo(14).Family(wxFONTFAMILY_DEFAULT).Weight(wxFONTWEIGHT_MEDIUM)));
  auto* paragraph = label("paragraph", "Sending the report below helps us find and fix what went wrong.");
  auto* paragraph2 = label("paragraph2", "It holds the error, the program's version and your comment, nothing else.");
  // Read-only, since Report sends this control's content as the exception text.
  crashTextCtrl = new wxRichTextCtrl(this, wxID_ANY, crashText, wxDefaultPosition, wxDefaultSize,
                                     wxRE_READONLY | wxRE_MULTILINE | wxVSCROLL | wxRE_CENTRE_CARET,
                                     wxDefaultValidator, "text");
  auto* userLabel = label("userResponseText", "What were you doing when it happened? (optional)");
  userTextCtrl = new wxRichTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxRE_MULTILINE,
                                    wxDefaultValidator, "text");

  // No owner: each button takes its own copy of the dark palette and registers nowhere.
  sendAndCloseButton = new OrvikButton(nullptr, this, wxID_ANY, text("Sendandclose", "Send and close"));
  sendAndRestartButton = new OrvikButton(nullptr, this, wxID_ANY, text("Sendandrestart", "Send and restart"));
  closeWithoutSendingButton =
      new OrvikButton(nullptr, this, wxID_ANY, text("Closewithoutsending", "Close without sending"));

  // Shown once a report has arrived; the buttons are disabled by then.
  sentText = label("Reportsent", "The report was sent. Thank you.");
  // The sizer gives a hidden window no room, so Send has to lay out again after showing it.
  sentText->Hide();

  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(closeWithoutSendingButton, 0, wxEXPAND | wxALL, 15);
  row->AddStretchSpacer(1);
  row->Add(sendAndRestartButton, 0, wxEXPAND | wxALL, 15);
  row->AddSpacer(25);
  row->Add(sendAndCloseButton, 0, wxEXPAND | wxALL, 15);
  row->AddSpacer(25);

  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(header, 0, wxALL, 15);
  sizer->Add(paragraph, 0, wxLEFT | wxRIGHT, 15);
  sizer->Add(paragraph2, 0, wxLEFT | wxRIGHT, 15);
  // Both text controls have proportion 1 and share the spare height equally.
  sizer->Add(crashTextCtrl, 1, wxEXPAND | wxALL, 15);
  sizer->Add(userLabel, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 15);
  sizer->AddSpacer(5);
  sizer->Add(userTextCtrl, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 15);
  sizer->AddSpacer(15);
  sizer->Add(sentText, 0, wxLEFT | wxRIGHT, 15);
  sizer->Add(row, 0);
  SetBackgroundColour(palette[0]);
  SetSizer(sizer);
  Layout();

  closeWithoutSendingButton->Bind(wxEVT_BUTTON, &Crasher::OnCloseWithoutSending, this);
  sendAndRestartButton->Bind(wxEVT_BUTTON, &Crasher::OnSendAndRestart, this);
  sendAndCloseButton->Bind(wxEVT_BUTTON, &Crasher::OnSendAndClose, this);
  // No owner to wait for or stand over: the main window hides while this is open.
  owned::Show(this, nullptr, owned::CentreOnScreen);
}

CrashReport Crasher::Report() const {
  CrashReport report;
  report.appVersion = ORVIK_VERSION;
  report.exception = crashTextCtrl->GetValue().utf8_string();
  report.userMessage = userTextCtrl->GetValue().utf8_string();
  return report;
}

// The table may be gone once the main window is, so mainFrame has to be tested at each use of
// texts.
const Translator& Crasher::Texts() const { return mainFrame ? texts : EnglishOnly(); }

bool Crasher::Send() {
  const std::string endpoint = crash::Endpoint(setup.hosts.crashStoreHost, setup.hosts.crashStoreProject);
  if (endpoint.empty()) {
    tell::Error(Texts(), {"messages", "crash", "notsetup"},
                "The crash report was not sent: sending is not set up (CrashStoreHost and CrashStoreProject in "
                "the [Services] section of Preferences.ini).");
    return false;
  }
  // Blocks for at most about limits.totalTimeoutMs, 15 seconds by default. A failed transfer and a
  // non-2xx status both come back as not ok, with a reason.
  const web::HttpResult sent = web::PostJson(endpoint, crash::Document(Report()), setup.limits);
  if (!sent.ok) {
    tell::Error(Texts(), {"messages", "crash", "notsent"}, "The crash report was not sent: {reason}",
                {{"reason", sent.error}});
    return false;
  }
  sentText->Show();
  Layout();
  // Paints at once: the handlers go on to close the main window before the event loop runs again,
  // so a pending repaint could come too late.
  Update();
  return true;
}

// The handlers call this first, so a click made while Send blocks finds no active button and can't
// start a second send.
void Crasher::DisableButtons() {
  sendAndRestartButton->Enable(false);
  sendAndCloseButton->Enable(false);
  closeWithoutSendingButton->Enable(false);
}

void Crasher::CloseMainWindow() {
  // The main window may be gone already; then there is nothing to close.
  if (wxWindow* frame = mainFrame.get()) frame->Close();
}

void Crasher::OnSendAndRestart(wxCommandEvent&) {
  DisableButtons();
  Send();
  tell::Wording why;
  // Tested after the send, so a refused restart doesn't cost the report.
  if (!CanRestart(why)) {
    tell::Error(Texts(), {"messages", "crash", "norestart"}, "Failed to restart application: {reason}",
                {{"reason", tell::Text(Texts(), why)}});
    // The main window is still there: the user may close it now.
    closeWithoutSendingButton->Enable(true);
    return;
  }
  // Requested before the close, so the request is already made when the main window handles its
  // closing.
  RequestRestart();
  CloseMainWindow();
}

void Crasher::OnSendAndClose(wxCommandEvent&) {
  DisableButtons();
  Send();
  CloseMainWindow();
}

void Crasher::OnCloseWithoutSending(wxCommandEvent&) {
  DisableButtons();
  CloseMainWindow();
}
