#include "mainwindow/MainFrame.h"

#include "widgets/Retheme.h"

void MainFrame::RegisterThemedWindow(wxWindow* window) {
  if (window) themedWindows.emplace_back(window);
}

void MainFrame::ApplyTheme() {
  ReadTheme(false);
  RethemeWindows(themedWindows, themePalette);
  Refresh();
}
