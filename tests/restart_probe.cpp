// A program run by test_settings in a child process: it builds the main window with the test
// camera, chooses Svenska in a settings window, applies and clicks "Yes" on the prompt, then
// shuts down the way main() does and restarts. The run started again writes what it found.
//
// Arguments: the report file, then "yes" or "cannot" (the probe first takes away its own
// execute permission, so no restart can work), then anything (it must come back unchanged).

#include "video/ImagePanel.h"  // before anything that includes the system's GL header

#include "uibase/Restart.h"
#include "mainwindow/MainFrame.h"
#include "settings/RestartOrvikLeap.h"
#include "settings/SettingsWindow.h"
#include "tests/support/LiveProbe.h"
#include "tests/support/TestEnv.h"
#include "tests/support/XInput.h"
#include "tests/support/WindowProbe.h"
#include "video/CameraSource.h"
#include "video/DelayRings.h"
#include "widgets/OrvikButton.h"
#include "widgets/OrvikComboBox.h"

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class CapturedLog : public wxLog {
 public:
  std::string text;

 protected:
  void DoLogTextAtLevel(wxLogLevel level, const wxString& line) override {
    if (level <= wxLOG_Message) text += line.ToStdString(wxConvUTF8) + "\n";
  }
};

int Fail(std::ofstream& report, const std::string& why) {
  report << "failed: " << why << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  RememberStartArguments(argc, argv);
  if (argc < 3) return 2;
  const fs::path reportFile = argv[1];
  const std::string mode = argv[2];
  const bool secondRun = fs::exists(reportFile);
  std::ofstream report(reportFile, std::ios::app);
  testenv::ReportRun(report, secondRun, argc, argv);

  testenv::StartToolkit();
  testenv::StartWindowManager();
  if (secondRun) {
    // Read before the main window opens its own disk ring.
    std::ifstream first(reportFile);
    std::string line, ring;
    while (std::getline(first, line))
      if (line.rfind("ring ", 0) == 0) ring = line.substr(5);
    report << "first ring " << (fs::exists(ring) ? "still there" : "removed") << "\n";
    auto* frame = new MainFrame("OrvikLeap | Velmora Studios", MainFrame::Bare{});
    const WindowProbe probe(frame);
    report << "camera label " << frame->Translate({"toppanel", "camera"}) << "\n";
    probe.Close();
    testenv::PumpEvents(100);
    return 0;
  }

  auto* log = new CapturedLog;
  delete wxLog::SetActiveTarget(log);
  testenv::ServeOnAnyFreePort();
  auto* frame = new MainFrame("OrvikLeap | Velmora Studios");
  const WindowProbe probe(frame);
  testenv::PumpEvents(500);
  if (!liveprobe::Rings(frame)) return Fail(report, "no recorder");
  report << "ring " << liveprobe::Rings(frame)->RingFile().string() << "\n";
  report.flush();

  wxCommandEvent command(wxEVT_MENU);
  frame->OnSettings(command);
  auto* settings = static_cast<SettingsWindow*>(probe.SettingsWindows().back().get());
  if (!testenv::WaitUntil([&] { return settings->IsShownOnScreen(); })) return Fail(report, "no settings window");
  testenv::PumpEvents(200);
  if (!xinput::Choose(settings->languageCombo, 1))
    return Fail(report, "no language list; selection " + std::to_string(settings->languageCombo->GetSelection()) +
                            (settings->languageCombo->popup ? ", list open" : ", no list"));
  xinput::Click(settings->applyButton);
  if (!testenv::WaitUntil([&] { return settings->restartPrompt && settings->restartPrompt->IsShownOnScreen(); }))
    return Fail(report, "no prompt");
  testenv::PumpEvents(200);

  if (mode == "cannot") {
    // Only ever a copy beside its report, never the build's own program.
    if (fs::read_symlink("/proc/self/exe").parent_path() != fs::absolute(reportFile).parent_path())
      return Fail(report, "not a copy");
    if (::chmod("/proc/self/exe", 0600) != 0) return Fail(report, "chmod");
  }
  xinput::Click(settings->restartPrompt->yesButton);
  if (mode == "cannot") {
    testenv::WaitUntil([&] { return probe.SettingsWindows().empty() || !probe.SettingsWindows().back(); });
    testenv::PumpEvents(1000);
    report << "message " << log->text;
    report << "restart requested " << RestartRequested() << "\n";
    const int before = liveprobe::Rings(frame) ? int(liveprobe::Rings(frame)->FramesBuffered()) : -1;
    testenv::PumpEvents(1000);
    const int after = liveprobe::Rings(frame) ? int(liveprobe::Rings(frame)->FramesBuffered()) : -1;
    report << "camera running " << (before >= 0 && after > before) << "\n";
    report.close();
    probe.Close();
    testenv::PumpEvents(200);
    return 0;
  }

  if (!testenv::WaitUntil([&] { return RestartRequested(); })) return Fail(report, "no restart requested");
  report << "recorder released " << (liveprobe::Rings(frame) == nullptr) << "\n";
  report.close();
  // What the application does when its main loop has ended: the main window goes, then the
  // toolkit, then main() restarts.
  delete frame;
  wxEntryCleanup();
  // Wherever the program went since, the new run starts where this one did.
  fs::current_path(fs::temp_directory_path());
  RestartIfRequested();
  return 3;
}
