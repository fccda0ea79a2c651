#include "mainwindow/MainFrame.h"

#include "app/Images.h"
#include "widgets/OrvikComboBox.h"
#include "widgets/OrvikSpinCtrl.h"
#include "widgets/OrvikTextCtrl.h"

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

void RecolourBitmap(wxBitmap& bitmap, const wxColour& colour) {
  if (!bitmap.IsOk()) return;
  wxImage image = bitmap.ConvertToImage();
  RecolourImage(image, colour);
  bitmap = wxBitmap(image);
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
    } else if (auto* spin = dynamic_cast<OrvikSpinCtrl*>(window)) {
      spin->SetBackgroundColour(themePalette[0]);
      spin->SetColour(themePalette[1]);
      RecolourBitmap(spin->upArrow, themePalette[4]);
      RecolourBitmap(spin->downArrow, themePalette[4]);
    } else if (auto* field = dynamic_cast<OrvikTextCtrl*>(window)) {
      field->SetBackgroundColour(themePalette[0]);
      field->SetColour(themePalette[1]);
    } else if (auto* combo = dynamic_cast<OrvikComboBox*>(window)) {
      combo->SetBackgroundColour(themePalette[0]);
      combo->SetColour(themePalette[1]);
      RecolourBitmap(combo->arrow, themePalette[4]);
    } else if (dynamic_cast<wxPanel*>(window)) {
      window->SetBackgroundColour(themePalette[0]);
    }
    window->Refresh();
  }
  Refresh();
}
