#include "mainwindow/MainFrame.h"

void MainFrame::PrepareRecord() {}
void MainFrame::ReleaseRecord() {}
void MainFrame::OnFrameTick(wxCommandEvent&) {}
void MainFrame::OnUITimer(wxTimerEvent&) {}
void MainFrame::FillCameraLists() {}
int MainFrame::EnumerateCameras() { return 0; }
void MainFrame::OnCameraSelected(wxCommandEvent&) {}
void MainFrame::SetDelay(int) {}
void MainFrame::OnDelayChanged(int) {}
void MainFrame::DetectGpuVendor() {}
void MainFrame::SetVideoParameters(int, int, int) {}
void MainFrame::OnFrameCaptured() {}
