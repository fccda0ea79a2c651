/*
 * Keeps a palette and weak references to registered windows; a theme change stores the palette
 * first, then recolours those windows with it and repaints the frame.
 */
#include "tests/support/TestOwner.h"

#include "widgets/Retheme.h"

namespace testenv {

TestOwner::TestOwner(const wxString& title)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(800, 600)) {
  SetBackgroundColour(themePalette[0]);
}

void TestOwner::ApplyTheme(const ThemePalette& palette) {
  themePalette = palette;
  RethemeWindows(themedWindows, themePalette);
  Refresh();
}

void TestOwner::RegisterThemedWindow(wxWindow* window) {
  if (window) themedWindows.emplace_back(window);
}

}  // namespace testenv
