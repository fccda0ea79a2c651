#pragma once
// The update dialog: asks the version document at start, and when another version is out shows
// it with its change log and offers to download, verify and start the package.
//
// Threads: GUI thread, except the download thread (update::PackageDownload), which reaches the
// dialog only through CallAfter. The dialog cancels and joins it when destroyed.

#include "services/PackageFetch.h"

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
  // Decides at once: shows itself when another version is offered, else destroys itself.
  Updater(wxWindow* parent, WidgetOwner* owner, const update::ServiceSetup& setup = update::Setup());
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
  void RunInstaller(std::string path, bool downloaded, std::string why);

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

  update::ServiceSetup setup_;
  std::string latest_;
  std::vector<std::string> changelog_;
  update::PackageDownload download_;
  int lastPercent_ = -1;  // download thread only
};
