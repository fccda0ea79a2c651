#pragma once
// The update dialog: asks the version document at start, and when another version is out shows
// it with its change log and offers to download, verify and start the package.
//
// Threads: GUI thread, except the download thread (update::PackageDownload), which reaches the
// dialog only through CallAfter. The dialog cancels and joins it when destroyed.

#include "services/PackageFetch.h"
#include "uibase/Translator.h"

#include <nlohmann/json.hpp>
#include <wx/dialog.h>

#include <cstdint>
#include <string>

class OrvikButton;
class WidgetOwner;
class wxBoxSizer;
class wxGauge;

class Updater : public wxDialog {
 public:
  // Decides at once: shows itself when another version is offered, else destroys itself. Its
  // messages come from languageTable, which lives as long as the parent (the main window's own).
  Updater(wxWindow* parent, WidgetOwner* widgetOwner, const Translator& languageTable,
          const update::ServiceSetup& serviceSetup = update::Setup());
  ~Updater() override;

  // The body at the address, or "" on any failure (the reason goes to standard error).
  std::string HttpGet(const wxString& address);
  void PrepareUpdateDialog();
  void OnUpdateNow(wxCommandEvent& event);
  void OnLater(wxCommandEvent& event);
  // Starts the download thread; false when one runs already.
  bool DoUpdate(const std::string& address, const std::string& fileName);
  // On the download thread: queues the gauge's new value when the whole percentage changed.
  int OnProgress(std::int64_t dltotal, std::int64_t dlnow);
  void SetProgress(int percent);
  void RunInstaller(std::string path, bool downloaded, tell::Wording why);

  nlohmann::json versionDocument;
  OrvikButton* updateNowButton = nullptr;
  OrvikButton* laterButton = nullptr;
  WidgetOwner* owner = nullptr;
  wxBoxSizer* mainSizer = nullptr;
  wxBoxSizer* buttonSizer = nullptr;
  wxGauge* gauge = nullptr;

 private:
  void OnClose(wxCloseEvent& event);
  void StopDownload();

  const Translator& texts;
  update::ServiceSetup setup;
  std::string latest;
  std::vector<std::string> changelog;
  update::PackageDownload download;
  int lastPercent = -1;  // download thread only
};
