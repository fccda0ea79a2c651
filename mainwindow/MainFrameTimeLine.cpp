#include "mainwindow/MainFrame.h"

// Where the main window meets its time line. The time line panel is not built yet: without it
// the live view shows the delay set by other means.

void MainFrame::CreateTimeLine() {}
void MainFrame::AddTimeLinePane() {}
void MainFrame::MakeTimeLineActive() {}
void MainFrame::TimeLineSetFps() {}
void MainFrame::TimeLineNewFrame() {}
void MainFrame::RefreshTimeLine() {}
void MainFrame::OnCharHook(wxKeyEvent&) {}
