#pragma once
// The application object: shows the splash window, builds the main window a quarter of a
// second later, and catches exceptions that escape event handlers.

#include "mainwindow/MainFrame.h"

#include <wx/app.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <memory>

class SplashScreen;
class wxWindow;

class App : public wxApp {
 public:
  bool OnInit() override;
  int OnRun() override;
  int OnExit() override;
  bool OnExceptionInMainLoop() override;

  void OnStartupTimer(wxTimerEvent& event);
  // The one message of a run whose settings cannot be saved; `line` says which file and why.
  void TellSettingsNotSaved(const std::string& line);

  std::unique_ptr<wxTimer> startupTimer;
  SplashScreen* splash = nullptr;
  // Becomes null by itself when the user closes the main window, so OnExit never deletes it twice.
  wxWeakRef<MainFrame> mainFrame;
  // The crash-report window while it is open; null again once it is gone.
  wxWeakRef<wxWindow> crasher;

  // How many main windows this run has built; start-up builds exactly one.
  int mainFramesBuilt = 0;

 private:
  // Non-zero when start-up failed; returned from the main loop.
  int exitCode = 0;
};

wxDECLARE_APP(App);

// Unattended runs (tests, CI) set ORVIKLEAP_LOG_STDERR: errors then go to standard error and
// no modal message box opens.
bool LogToStderrOnly();
