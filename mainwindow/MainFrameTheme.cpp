#include "mainwindow/MainFrame.h"

#include "app/Images.h"

#include <wx/panel.h>
#include <wx/statbmp.h>

#include <algorithm>

void MainFrame::RegisterThemedWindow(wxWindow* window) {
  if (window) themedWindows.emplace_back(window);
}

namespace {

void RecolourBitmap(wxStaticBitmap* bitmap, const wxColour& colour) {
  wxImage image = bitmap->GetBitmap().ConvertToImage();
  if (!image.IsOk()) return;
  RecolourImage(image, colour);
  bitmap->SetBitmap(wxBitmap(image));
}

}  // namespace

void MainFrame::ApplyTheme() {
  ReadTheme(false);
  themedWindows.erase(std::remove_if(themedWindows.begin(), themedWindows.end(), [](const auto& ref) { return !ref; }),
                      themedWindows.end());
  // First matching row wins, in the order of the theme table.
  for (const auto& ref : themedWindows) {
    wxWindow* window = ref.get();
    if (!window) continue;
    if (auto* bitmap = dynamic_cast<wxStaticBitmap*>(window)) {
      RecolourBitmap(bitmap, themePalette[2]);
    } else if (dynamic_cast<wxPanel*>(window)) {
      window->SetBackgroundColour(themePalette[0]);
    }
    window->Refresh();
  }
  Refresh();
}
