#pragma once
// The crash-report window: shows what went wrong, takes the user's comment, and sends both with
// the version to the crash store; then restarts, or closes the main window, as chosen.

#include "services/CrashReport.h"
#include "services/PackageFetch.h"
#include "uibase/Translator.h"

#include <wx/frame.h>
#include <wx/weakref.h>

#include <string>

class OrvikButton;
class wxRichTextCtrl;
class wxStaticText;

class Crasher : public wxFrame {
 public:
  // languageTable: the main window's (labels under "crasher", messages under "messages" >
  // "crash"); it must live as long as the main window does, as the main window's own table
  // does. Once the main window is gone, this window speaks English.
  Crasher(wxWindow* mainWindow, const Translator& languageTable, wxString crashText,
          const update::ServiceSetup& serviceSetup = update::Setup());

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
  // The table while the main window is there, else English.
  const Translator& Texts() const;

  const Translator& texts;
  update::ServiceSetup setup;
};
