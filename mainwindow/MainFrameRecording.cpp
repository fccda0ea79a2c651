#include "mainwindow/MainFrame.h"

// Recording, snapshots, the folder tree and the session log. Not built yet: these keep the
// program running without them.

void MainFrame::PrepareFolders() {}
void MainFrame::OpenTempWriter() {}
void MainFrame::ToggleRecording() {}
void MainFrame::WriteFrame() {}
void MainFrame::SaveSnapshot() {}
void MainFrame::WriteLog(const std::string& text) { sessionLog.Write(text); }
void MainFrame::FinishRecording() {
  isRecording = false;
  if (recordingThread.joinable()) recordingThread.join();
}
void MainFrame::OnRecordingFinished(const std::filesystem::path&) {}
