// The update check over the maker's download page: asked while the main window is built; a
// newer package is offered in a small prompt, downloaded, verified and handed to the desktop.

#include "mainwindow/MainFrame.h"

#include "uibase/OwnedWindow.h"
#include "uibase/Tell.h"
#include "platform/Log.h"
#include "services/PackageFetch.h"
#include "services/UpdateCheck.h"
#include "widgets/OrvikStatic.h"

#include "orvik_version.h"
#include <wx/app.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/sizer.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <unistd.h>

wxString GetAppVersion() { return ORVIK_VERSION; }

std::string MainFrame::CheckForUpdate() {
  const update::ServiceSetup& setup = update::Setup();
  const std::string address = setup.hosts.UpdatePageUrl();
  if (address.empty()) return "";
  // The status is not looked at: an error page with a link is scanned like any other.
  const web::HttpResult page = web::GetText(address, "Orvikleap/1.0", setup.limits);
  if (!page.ok) {
    logs::Error("update", "Update check: " + address + ": " + page.error);
    return "";
  }
  const update::PageOffer offer = update::ScanPage(page.body, appVersion.utf8_string());
  updateVersion = offer.version;
  return offer.link;
}

void MainFrame::ShowUpdatePrompt() {
  updatePrompt = new wxFrame(this, wxID_ANY, "Update Orvikleap", wxDefaultPosition, wxSize(400, 150),
                             wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX | wxMAXIMIZE_BOX |
                                 wxSTAY_ON_TOP | wxCLIP_CHILDREN | owned::kFrameStyle,
                             "frame");
  updatePrompt->SetBackgroundColour(themePalette[0]);
  auto* title = new OrvikStaticText(this, updatePrompt, wxID_ANY,
                                    wxString::FromUTF8("     Orvikleap " + updateVersion + " is available"));
  title->SetFont(wxFont(wxFontInfo(12).Family(wxFONTFAMILY_SWISS).Bold()));
  auto* line = new OrvikStaticText(this, updatePrompt, wxID_ANY,
                                   "       A new version of Orvikleap is available for download");
  auto* now = new wxButton(updatePrompt, wxID_ANY, "Update Now", wxDefaultPosition, wxSize(100, 25), 0,
                           wxDefaultValidator, "button");
  auto* later = new wxButton(updatePrompt, wxID_ANY, "Later", wxDefaultPosition, wxSize(100, 25), 0,
                             wxDefaultValidator, "button");
  now->Bind(wxEVT_LEFT_DOWN, &MainFrame::OnUpdateNowClicked, this);
  later->Bind(wxEVT_LEFT_DOWN, &MainFrame::OnUpdateLaterClicked, this);
  updateNowButton = now;
  updateLaterButton = later;
  updateGauge = nullptr;
  updatePrompt->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
    updateDownload.Cancel();  // its end comes back to a window without a prompt
    DestroyUpdatePrompt();
  });

  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->AddSpacer(25);
  row->Add(now);
  row->AddSpacer(135);
  row->Add(later);
  row->AddSpacer(25);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->AddSpacer(15);
  sizer->Add(title);
  sizer->AddSpacer(5);
  sizer->Add(line);
  sizer->AddSpacer(15);
  sizer->Add(row, 1);
  updatePrompt->SetSizer(sizer);
  // Half the main window's size less half the prompt's, from the main window's corner: read once
  // the window manager has shown it maximized.
  owned::Show(updatePrompt, this);
}

void MainFrame::OnUpdateNowClicked(wxMouseEvent&) {
  if (updateDownload.Running()) return;  // one transfer at a time
  const update::ServiceSetup& setup = update::Setup();
  // An old package at the target goes first; the download goes on either way.
  if (!setup.downloadFolder.empty()) {
    const std::filesystem::path old = setup.downloadFolder / "update.deb";
    const int error = ::unlink(old.c_str()) == 0 ? 0 : errno;
    if (error == 0)
      logs::Info("update", "File deleted successfully: " + old.string());
    else
      logs::Error("update", "Failed to delete file: " + old.string() + ". Error: " + std::to_string(error));
  }
  // Off the GUI thread, so the live view goes on; the request limits and Cancel end it.
  updatePercent = -1;
  const bool started = updateDownload.Start(
      updateLink, "update.deb", setup,
      [this](std::int64_t now, std::int64_t total) {
        const int percent = update::WholePercent(now, total);
        if (percent < 0 || percent == updatePercent) return;
        updatePercent = percent;
        CallAfter([this, percent] {
          if (updateGauge) updateGauge->SetValue(std::clamp(percent, 0, 100));
        });
      },
      [this](const update::PackageDownload::Result& result) { CallAfter([this, result] { OnUpdateDownloaded(result); }); });
  if (started) ShowUpdateDownloading(true);
}

void MainFrame::ShowUpdateDownloading(bool downloading) {
  if (!updatePrompt) return;
  if (downloading && !updateGauge) {
    updateGauge = new wxGauge(updatePrompt, wxID_ANY, 100, wxDefaultPosition, wxSize(-1, 15), wxGA_HORIZONTAL,
                              wxDefaultValidator, "gauge");
    updatePrompt->GetSizer()->Insert(4, updateGauge, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
  }
  if (updateGauge) {
    updateGauge->SetValue(0);
    updateGauge->Show(downloading);
  }
  updateNowButton->Enable(!downloading);
  updateLaterButton->Enable(true);
  updateLaterButton->SetLabel(downloading ? TranslateWx({"messages", "cancelupdate"}, "Cancel") : wxString("Later"));
  updatePrompt->Layout();
}

void MainFrame::OnUpdateDownloaded(const update::PackageDownload::Result& result) {
  updateDownload.Join();
  if (result.cancelled) {
    ShowUpdateDownloading(false);  // the prompt stays for another try, or Later
    return;
  }
  if (!result.ok) {
    tell::Error(*this, result.why);
    ShowUpdateDownloading(false);  // the prompt stays, so the user can try again
    return;
  }
  DestroyUpdatePrompt();
  const update::ServiceSetup& setup = update::Setup();
  tell::Wording why;
  if (!setup.launch || !setup.launch(result.file, why)) {
    tell::Error(*this, {"messages", "update", "notstarted"}, "The update could not be started: {reason}",
                {{"reason", tell::Text(*this, why)}});
    return;
  }
  logs::Info("update", "Package handed to the installer: " + result.file.string());
  wxTheApp->ExitMainLoop();
}

void MainFrame::OnUpdateLaterClicked(wxMouseEvent&) {
  if (updateDownload.Running()) {
    updateDownload.Cancel();  // the prompt comes back when the transfer has ended
    updateLaterButton->Enable(false);
    return;
  }
  DestroyUpdatePrompt();
}

void MainFrame::DestroyUpdatePrompt() {
  if (updatePrompt) updatePrompt->Destroy();
  updatePrompt = nullptr;
  updateNowButton = updateLaterButton = nullptr;
  updateGauge = nullptr;
}
