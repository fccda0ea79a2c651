#include "mainwindow/MainFrame.h"

#include "mainwindow/TimeLine.h"

#include <wx/aui/framemanager.h>

// Where the main window meets its time line: its creation and pane, the keys and clicks that
// make it the active panel, and the hand-over of the frame rate and the per-frame step.

void MainFrame::CreateTimeLine() {
  timeLine = new TimeLine(this, wxID_ANY, wxDefaultPosition, wxSize(GetSize().GetWidth(), 400), this);
  timeLine->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& event) {
    MakeTimeLineActive();
    event.Skip();
  });
  RegisterThemedWindow(timeLine);
  activePanel = timeLine;
  timeLine->Refresh();
}

void MainFrame::AddTimeLinePane() {
  auiManager.AddPane(timeLine, wxAuiPaneInfo()
                                   .Name("TimeLine")
                                   .Bottom()
                                   .Layer(1)
                                   .CaptionVisible(false)
                                   .PaneBorder(true)
                                   .BestSize(9999, 150)
                                   .Resizable(false));
}

void MainFrame::MakeTimeLineActive() { activePanel = timeLine; }

void MainFrame::TimeLineSetFps() {
  if (timeLine) timeLine->SetFps(int(fps));
}

void MainFrame::TimeLineNewFrame() {
  if (timeLine) timeLine->OnNewFrame();
}

void MainFrame::RefreshTimeLine() {
  if (timeLine) timeLine->Refresh();
}

void MainFrame::OnCharHook(wxKeyEvent& event) {
  if (DeleteInFocusedView(event)) return;
  // With no active panel the key goes nowhere; the panel's handler decides whether it travels on.
  if (activePanel && activePanel == timeLine) timeLine->OnKeyDown(event);
}
