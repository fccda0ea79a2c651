/*
 * Keeps the windows to recolour and, when the theme is applied, picks the palette by its stored
 * name and repaints them; an unknown name leaves the palette as it was.
 */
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

void MainFrame::ReadTheme(bool writeDefault) {
  const std::string theme =
      writeDefault ? preferences.ReadOrDefault("Settings", "Theme", "Classic") : preferences.Read("Settings", "Theme");
  if (theme == "Classic" || theme == "classic")
    themePalette = ClassicPalette;
  else if (theme == "Light" || theme == "light")
    themePalette = LightPalette;
}
