/*
 * Takes an update from offer to start. The constructor fetches the version document and either
 * destroys the dialog or builds it; OnUpdateNow then starts the transfer through DoUpdate.
 * Progress and the result arrive on the download thread and are posted with CallAfter, so widgets
 * are touched on the GUI thread only. There RunInstaller reports a failure, or launches the
 * package and closes the parent and the dialog. StopDownload has to join the thread while the
 * dialog still exists.
 */
#include "services/Updater.h"

#include "uibase/OwnedWindow.h"
#include "uibase/Tell.h"
#include "platform/Log.h"
#include "services/UpdateCheck.h"
#include "widgets/OrvikButton.h"
#include "widgets/OrvikStatic.h"
#include "widgets/WidgetOwner.h"

#include "orvik_version.h"
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/sizer.h>

#include <algorithm>

namespace {
constexpr const char* kPackageFile = "OrvikLeapSetup.deb";
}

Updater::Updater(wxWindow* parent, WidgetOwner* widgetOwner, const Translator& languageTable,
                 const update::ServiceSetup& serviceSetup)
    : wxDialog(parent, wxID_ANY, "Update orvikleap", wxDefaultPosition, wxSize(800, 600),
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX | wxCLIP_CHILDREN, "dialog"),
      owner(widgetOwner),
      texts(languageTable),
      setup(serviceSetup) {
  Bind(wxEVT_CLOSE_WINDOW, &Updater::OnClose, this);
  const std::string address = setup.hosts.VersionDocumentUrl();
  // This request runs on the GUI thread and holds it until an answer comes or the limits in setup
  // end it.
  const std::string body = address.empty() ? std::string() : HttpGet(address);
  const auto doc = update::ReadVersionDocument(body, ORVIK_VERSION);
  // An empty body is not reported here: no host is set, HttpGet has logged its failure, or the
  // answer held nothing.
  if (doc.verdict == update::VersionDocument::Verdict::NoDocument && !body.empty())
    logs::Error("update", "Update check: " + doc.problem);
  if (doc.verdict == update::VersionDocument::Verdict::EmptyLatest)
    tell::Message(texts, {"messages", "update", "nolatest"}, "couldn't get latest version");
  if (doc.verdict != update::VersionDocument::Verdict::Offered) {
    Destroy();  // deferred for top-level windows
    return;
  }
  latest = doc.latest;
  changelog = doc.changelog;
  versionDocument = nlohmann::json{{"orvikleap", {{"stable", {{"latest_version", latest}, {"changelog", changelog}}}}}};
  PrepareUpdateDialog();
}

// The download thread's callbacks hold this, so the thread has to end before the members go.
Updater::~Updater() { StopDownload(); }

std::string Updater::HttpGet(const wxString& address) {
  const web::HttpResult got = web::GetText(address.utf8_string(), "", setup.limits);
  if (!got.ok) {
    logs::Error("update", "Update check: " + address.utf8_string() + ": " + got.error);
    return "";
  }
  return got.body;
}

void Updater::PrepareUpdateDialog() {
  const ThemePalette palette = owner->Palette();
  SetBackgroundColour(palette[0]);
  mainSizer = new wxBoxSizer(wxVERTICAL);
  buttonSizer = new wxBoxSizer(wxHORIZONTAL);

  auto* label = new OrvikStaticText(owner, this, wxID_ANY,
                                    wxString::FromUTF8("OrvikLeap Version " + latest + " is available!"));
  // The toolkit's own text view: it lays out what is on screen first and the rest as it idles,
  // so a long change log neither holds the dialog back nor freezes it.
  auto* text = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                              wxTE_READONLY | wxTE_MULTILINE | wxTE_RICH2 | wxVSCROLL | wxTE_NOHIDESEL,
                              wxDefaultValidator, "text");
  text->SetBackgroundColour(palette[1]);
  updateNowButton = new OrvikButton(owner, this, wxID_ANY, "Update now", wxDefaultPosition, wxSize(150, 40));
  laterButton = new OrvikButton(owner, this, wxID_ANY, "Later", wxDefaultPosition, wxSize(150, 40));
  updateNowButton->Bind(wxEVT_BUTTON, &Updater::OnUpdateNow, this);
  laterButton->Bind(wxEVT_BUTTON, &Updater::OnLater, this);

  buttonSizer->AddStretchSpacer(1);
  buttonSizer->Add(updateNowButton);
  buttonSizer->AddSpacer(25);
  buttonSizer->Add(laterButton);
  buttonSizer->AddStretchSpacer(1);
  // The order counts: OnUpdateNow inserts the gauge at index 2, between the text and the buttons.
  mainSizer->Add(label, 0, wxEXPAND | wxALL, 15);
  mainSizer->Add(text, 1, wxEXPAND | wxALL, 15);
  mainSizer->Add(buttonSizer, 0, wxEXPAND | wxALL, 5);

  // One text for the heading and the whole change log, styled by two ranges. A write per line
  // laid the whole text out again each time: 38,000 lines froze the start for minutes.
  const wxString heading = wxString::FromUTF8("ORVIKLEAP " + latest + "\n");
  std::string lines = "\n";
  for (const auto& line : changelog) lines += "   \u2022 " + line + "\n\n";
  wxFont body = text->GetFont();
  body.SetPointSize(14);
  body.SetWeight(wxFONTWEIGHT_NORMAL);
  wxFont title = body;
  title.SetPointSize(24);
  title.SetWeight(wxFONTWEIGHT_BOLD);
  text->SetValue(heading + wxString::FromUTF8(lines));
  // The heading's length is where the two styles meet: for "0.1.5" it is 10 + 5 + 1 = 16, so
  // positions 0 to 16 get the title font and the rest the body font.
  text->SetStyle(0, heading.length(), wxTextAttr(palette[4], wxNullColour, title));
  text->SetStyle(heading.length(), text->GetLastPosition(), wxTextAttr(palette[4], wxNullColour, body));
  text->ShowPosition(0);

  SetSizer(mainSizer);
  owned::Show(this, GetParent());
}

void Updater::OnUpdateNow(wxCommandEvent&) {
  if (download.Running()) return;  // one transfer at a time
  // Back to -1 while no thread runs, so that a new download's 0 percent counts as a change. Once
  // started, OnProgress uses it on the download thread.
  lastPercent = -1;
  if (!DoUpdate(setup.hosts.PackageUrl(), kPackageFile)) return;
  updateNowButton->Enable(false);
  // Made once and kept: a retry after a failure sets the same gauge back to 0.
  if (!gauge) {
    gauge = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, wxSize(int(GetSize().GetWidth() * 0.8), 15),
                        wxGA_HORIZONTAL, wxDefaultValidator, "gauge");
    mainSizer->Insert(2, gauge, 0, wxALIGN_CENTER);
  }
  gauge->SetValue(0);
  mainSizer->Layout();
  Refresh();
}

// The transfer reports (now, total) while OnProgress takes the total first, hence the swap. The
// result is copied into the posted call, which runs after the callback has returned. A cancelled
// download posts nothing.
bool Updater::DoUpdate(const std::string& address, const std::string& fileName) {
  return download.Start(
      address, fileName, setup, [this](std::int64_t now, std::int64_t total) { OnProgress(total, now); },
      [this](const update::PackageDownload::Result& result) {
        if (!result.cancelled)
          CallAfter([this, result] { RunInstaller(result.file.string(), result.ok, result.why); });
      });
}

// While the size is unknown WholePercent gives -1 and nothing is posted; otherwise one call is
// queued per changed percentage, not per report. DoUpdate drops the returned 0, so a transfer is
// stopped through Cancel instead.
int Updater::OnProgress(std::int64_t dltotal, std::int64_t dlnow) {
  const int percent = update::WholePercent(dlnow, dltotal);
  if (percent >= 0 && percent != lastPercent) {
    lastPercent = percent;
    CallAfter([this, percent] { SetProgress(percent); });
  }
  return 0;
}

void Updater::SetProgress(int percent) {
  if (!gauge) return;
  gauge->SetValue(std::clamp(percent, 0, 100));
  // Only the gauge changed: repainting the whole dialog with its change log a hundred times
  // costs the download time on a busy machine.
  gauge->Refresh();
}

// The download thread posts this call as its last act, so the join is short. Both failure paths
// enable the button again, so the user can retry.
void Updater::RunInstaller(std::string path, bool downloaded, tell::Wording why) {
  StopDownload();
  if (!downloaded) {
    tell::Error(texts, why);
    updateNowButton->Enable(true);
    return;
  }
  tell::Message(texts, {"messages", "update", "willupdate"},
                "OrvikLeap will now update. Please follow the installer prompts.");
  tell::Wording launchWhy;
  // Calling an empty std::function would throw, so a missing launcher counts as a failed start.
  if (!setup.launch || !setup.launch(path, launchWhy)) {
    tell::Error(texts, {"messages", "update", "notstarted"}, "The update could not be started: {reason}",
                {{"reason", tell::Text(texts, launchWhy)}});
    updateNowButton->Enable(true);
    return;
  }
  if (wxWindow* top = GetParent()) top->Close(true);
  Close();
}

void Updater::OnLater(wxCommandEvent&) { Close(); }

// The destructor calls StopDownload once more, so Cancel and Join must put up with a download that
// is idle or was never started.
void Updater::OnClose(wxCloseEvent&) {
  StopDownload();
  Destroy();
}

// Cancel comes first, or Join would hold the GUI thread for the rest of the transfer. The
// callbacks only queue calls and never wait for this thread, so the join cannot deadlock on them.
void Updater::StopDownload() {
  download.Cancel();
  download.Join();
}
