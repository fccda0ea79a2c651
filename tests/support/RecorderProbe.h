#pragma once
// Marks a recorder as recording, or not, with no take running: windows that show what a
// recorder does (the record button, the view's recording bands) follow its flag, and tests of
// those windows set it without writing a file.

#include "mainwindow/recorder/Recorder.h"

class RecorderProbe {
 public:
  static void SetRecording(Recorder& recorder, bool recording) { recorder.recording = recording; }
};
