// A program run by test_update_windows in a child process: the application starts as main()
// starts it, an event handler throws, and in the crash window that opens the user types a
// comment and presses "Send and restart" through the X server. It then shuts down the way
// main() does and restarts; the run started again writes what it found.
//
// Arguments: the report file, the CA bundle the test's crash store is trusted with, then
// anything (it must come back unchanged). The store's host comes from Preferences.ini.

#include "video/ImagePanel.h"  // before anything that includes the system's GL header

#include "app/App.h"
#include "uibase/Restart.h"
#include "services/Crasher.h"
#include "services/PackageFetch.h"
#include "tests/support/TestEnv.h"
#include "tests/support/XInput.h"
#include "widgets/OrvikButton.h"

#include <wx/init.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/timer.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  RememberStartArguments(argc, argv);
  if (argc < 3) return 2;
  const fs::path reportFile = argv[1];
  const bool secondRun = fs::exists(reportFile);
  std::ofstream report(reportFile, std::ios::app);
  testenv::ReportRun(report, secondRun, argc, argv);
  if (secondRun) return 0;

  update::Setup().limits.caBundle = argv[2];
  update::Setup().limits.totalTimeoutMs = 5000;
  testenv::ServeOnAnyFreePort();
  auto* app = new App;
  wxApp::SetInstance(app);
  testenv::StartToolkit();
  testenv::StartWindowManager();
  if (!testenv::WaitUntil([&] { return app->mainFrame != nullptr; })) {
    report << "failed: no main window\n";
    return 1;
  }
  wxTimer thrower;
  thrower.Bind(wxEVT_TIMER, [](wxTimerEvent&) { throw std::runtime_error("the probe broke"); });
  thrower.StartOnce(10);
  if (!testenv::WaitUntil([&] { return app->crasher && app->crasher->IsShownOnScreen(); })) {
    report << "failed: no crash window\n";
    return 1;
  }
  testenv::PumpEvents(300);
  auto* crasher = static_cast<Crasher*>(app->crasher.get());
  xinput::Click(crasher->userTextCtrl);
  xinput::Type("was jumping");
  xinput::Click(crasher->sendAndRestartButton);
  if (!testenv::WaitUntil([] { return RestartRequested(); })) {
    report << "failed: no restart requested\n";
    return 1;
  }
  report << "restart requested\n";
  report.close();
  // What wxEntry does once the main loop has ended, then main()'s restart; wherever the
  // program went since, the new run starts where this one did.
  app->OnExit();
  wxEntryCleanup();
  fs::current_path(fs::temp_directory_path());
  RestartIfRequested();
  return 3;
}
