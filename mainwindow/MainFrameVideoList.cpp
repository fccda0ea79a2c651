// The main window's side of the recordings list: creating it beside the live view and what
// the list reads of the window.

#include "mainwindow/MainFrame.h"

#include "video/ImagePanel.h"  // before anything that includes the system's GL header

#include "library/VideoList.h"

#include <wx/panel.h>
#include <wx/sizer.h>

void MainFrame::AddRecordingToList(const std::filesystem::path& file) {
  // A bare window (a view of its own, no main panel) has nowhere to put the list.
  if (!imagePanel || !mainPanel || !viewSizer) return;
  if (!videoList) {
    videoList = new VideoList(mainPanel, wxID_ANY, wxDefaultPosition,
                              wxSize(178, imagePanel->GetSize().GetHeight() + 25), this);
    viewSizer->Insert(0, videoList, 0, wxEXPAND, 0);
    LayOutListRow();
  }
  videoList->AddVideo(file);
}

cv::Mat MainFrame::CopyShownFrame() {
  if (!imagePanel) return {};
  return imagePanel->shownFrame.Copy();
}

void MainFrame::LayOutListRow() {
  mainSizer->Layout();
  viewSizer->Layout();
  mainPanel->Refresh();
}
