#include "app/App.h"

#include "uibase/OwnedWindow.h"
#include "uibase/Tell.h"
#include "uibase/WxText.h"
#include "app/SplashScreen.h"
#include "platform/IniFile.h"
#include "platform/Log.h"
#include "services/Crasher.h"
#include "services/Updater.h"

#include <cxxabi.h>
#include <wx/log.h>
#include <wx/msgdlg.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <typeinfo>

wxIMPLEMENT_APP_NO_MAIN(App);

bool LogToStderrOnly() {
  const char* v = std::getenv("ORVIKLEAP_LOG_STDERR");
  return v && *v && std::string(v) != "0";
}

namespace {

std::string Demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return (status == 0 && out) ? std::string(out.get()) : std::string(name);
}

std::string CurrentExceptionTypeName() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  return type ? Demangle(type->name()) : std::string("unknown");
}

}  // namespace

bool App::OnInit() {
  // Boxes for logged errors wait until the main window is on the screen, then show over it.
  delete wxLog::SetActiveTarget(LogToStderrOnly() ? static_cast<wxLog*>(new wxLogStderr) : new owned::LogBoxes);
  wxInitAllImageHandlers();
  // Settings that cannot be saved are told once a run. The store has put the line on standard
  // error; unattended runs stop there.
  ini::SetWriteFailureHandler([this](const std::string& line) {
    if (!LogToStderrOnly()) CallAfter([this, line] { TellSettingsNotSaved(line); });
  });

  splash = new SplashScreen();

  startupTimer = std::make_unique<wxTimer>(this, wxID_ANY);
  Bind(wxEVT_TIMER, &App::OnStartupTimer, this, startupTimer->GetId());
  startupTimer->Start(250, wxTIMER_CONTINUOUS);
  return true;
}

void App::OnStartupTimer(wxTimerEvent&) {
  // Stopped first: a main window that fails to build must not be tried again every 250 ms.
  startupTimer->Stop();
  try {
    mainFrame = new MainFrame("OrvikLeap | Velmora Studios");
    ++mainFramesBuilt;
  } catch (const std::exception& e) {
    logs::Error("start-up", std::string("OrvikLeap could not start: ") + e.what());
    // Without the main window there is no language table and nothing for the log's boxes to
    // wait for: this box is English and shown here, before the program ends.
    if (!LogToStderrOnly())
      wxMessageBox(ToWx(tell::Text(EnglishOnly(), {"messages", "start", "cannotstart"},
                                   "OrvikLeap could not start: {reason}", {{"reason", e.what()}})),
                   "OrvikLeap", wxOK | wxICON_ERROR);
    exitCode = 1;
  }
  delete splash;
  splash = nullptr;
  if (exitCode != 0) {
    ExitMainLoop();
    return;
  }
  // Decides by itself whether to show itself; nobody keeps it.
  new Updater(mainFrame.get(), mainFrame.get(), *mainFrame);
}

int App::OnRun() {
  const int rc = wxApp::OnRun();
  return exitCode != 0 ? exitCode : rc;
}

void App::TellSettingsNotSaved(const std::string& line) {
  MainFrame* frame = mainFrame.get();
  const Translator& texts = frame ? *frame : EnglishOnly();
  const std::string text = tell::Text(texts, {"messages", "settingsnotsaved"},
                                      "Your settings cannot be saved: changes made now are lost when OrvikLeap closes.");
  owned::MessageBox(frame, ToWx(text + "\n\n" + line), "OrvikLeap", wxOK | wxICON_WARNING);
}

int App::OnExit() {
  ini::SetWriteFailureHandler(nullptr);
  startupTimer.reset();
  // Still here when something ended the main loop with the window open (a restart).
  if (MainFrame* frame = mainFrame.get()) delete frame;
  return wxApp::OnExit();
}

bool App::OnExceptionInMainLoop() {
  try {
    throw;
  } catch (const std::exception& e) {
    const std::string text = "Exception type: " + CurrentExceptionTypeName() + "\nMessage: " + e.what();
    logs::Error("crash", text);
    // One crash window at a time; what follows while it is open only goes to standard error.
    MainFrame* frame = mainFrame.get();
    if (crasher || !frame) return true;
    crasher = new Crasher(frame, *frame, wxString::FromUTF8(text));
    frame->Hide();
    return true;
  } catch (...) {
    logs::Error("crash", "Exception type: " + CurrentExceptionTypeName() +
                             "\nMessage: (not a standard exception; ending)");
    return false;
  }
}
