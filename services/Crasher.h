#pragma once
// The crash-report window: shows what went wrong, takes the user's comment, and sends both with
// the version to the crash store; then restarts, or closes the main window, as chosen.

#include "services/CrashReport.h"
#include "services/PackageFetch.h"

#include <wx/frame.h>
#include <wx/weakref.h>

#include <functional>
#include <string>

class OrvikButton;
class wxRichTextCtrl;
class wxStaticText;

class Crasher : public wxFrame {
 public:
  // Looks a "crasher" key up in the language table; the English text when it is missing.
  using Texts = std::function<wxString(const std::string& key, const std::string& english)>;

  Crasher(wxWindow* mainWindow, Texts texts, wxString crashText,
          const update::ServiceSetup& setup = update::Setup());

  void OnSendAndRestart(wxCommandEvent& event);
  void OnSendAndClose(wxCommandEvent& event);
  void OnCloseWithoutSending(wxCommandEvent& event);

  // What the send handlers post; the store's document of it is crash::Document.
  CrashReport Report() const;

  wxWeakRef<wxWindow> mainFrame;
  OrvikButton* sendAndRestartButton = nullptr;
  OrvikButton* sendAndCloseButton = nullptr;
  OrvikButton* closeWithoutSendingButton = nullptr;
  wxRichTextCtrl* crashTextCtrl = nullptr;
  wxRichTextCtrl* userTextCtrl = nullptr;
  wxStaticText* sentText = nullptr;  // "the report was sent", hidden until it was

 private:
  // Sends the report; a failure is told with its reason, an arrival in the window. Returns
  // whether it arrived.
  bool Send();
  void DisableButtons();
  void CloseMainWindow();

  update::ServiceSetup setup_;
};
