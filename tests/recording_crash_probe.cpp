// A program run by test_recording in a child process, for the crash test to kill: the whole
// main window with the test camera, recording until the signal comes. The environment (home,
// display, camera) is the test's.
//
// Argument: the marker file, which says "recording" once the take runs.

#include "video/ImagePanel.h"  // before anything that includes the system's GL header

#include "mainwindow/MainFrame.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestHome.h"

#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  testenv::StartToolkit();
  testenv::ServeOnAnyFreePort();
  auto* frame = new MainFrame("OrvikLeap | Velmora Studios");
  testenv::WaitUntil([&] { return frame->imagePanel && !frame->imagePanel->shownFrame.Latest().frame.empty(); });
  frame->ToggleRecording();
  testenv::WriteFile(argv[1], frame->isRecording ? "recording" : "not recording");
  for (;;) testenv::PumpEvents(1000);
}
