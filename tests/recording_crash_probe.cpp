// A program run by test_recording in a child process, for the crash test to kill: the whole
// main window with the test camera, recording until the signal comes. The environment (home,
// display, camera) is the test's.
//
// Arguments: the marker file, which says "recording" once the take runs, and a file that then
// holds the number of frames written so far.

#include "video/ImagePanel.h"  // before anything that includes the system's GL header

#include "mainwindow/MainFrame.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestHome.h"
#include "tests/support/WindowProbe.h"

#include <filesystem>
#include <string>

namespace {
// Whole or not at all: the test reads these files while they change.
void Tell(const std::filesystem::path& file, const std::string& text) {
  const std::filesystem::path part = file.string() + ".part";
  testenv::WriteFile(part, text);
  std::filesystem::rename(part, file);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  testenv::StartToolkit();
  testenv::ServeOnAnyFreePort();
  auto* frame = new MainFrame("OrvikLeap | Velmora Studios");
  const WindowProbe probe(frame);
  testenv::WaitUntil([&] { return probe.LiveView() && !probe.LiveView()->shownFrame.Latest().frame.empty(); });
  frame->ToggleRecording();
  Tell(argv[1], probe.RecordingNow() ? "recording" : "not recording");
  for (;;) {
    testenv::PumpEvents(100);
    Tell(argv[2], std::to_string(probe.Recording().FramesWritten()));
  }
}
