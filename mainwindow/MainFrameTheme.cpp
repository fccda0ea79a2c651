#include "mainwindow/MainFrame.h"

#include "app/Images.h"
#include "widgets/OrvikButton.h"
#include "widgets/OrvikComboBox.h"
#include "widgets/OrvikSettingsPanel.h"
#include "widgets/OrvikSpinCtrl.h"
#include "widgets/OrvikStatic.h"
#include "widgets/OrvikTextCtrl.h"

#include <wx/panel.h>
#include <wx/statbmp.h>

#include <algorithm>

void MainFrame::RegisterThemedWindow(wxWindow* window) {
  if (window) themedWindows.emplace_back(window);
}

namespace {

wxBitmap Recoloured(const wxBitmap& bitmap, const wxColour& colour) {
  if (!bitmap.IsOk()) return bitmap;
  wxImage image = bitmap.ConvertToImage();
  RecolourImage(image, colour);
  return wxBitmap(image);
}

// Both the native picture and ours (a generic one, which is no wxStaticBitmap) share this base.
void RecolourBitmap(wxStaticBitmapBase* bitmap, const wxColour& colour) {
  const wxBitmap current = bitmap->GetBitmap();
  if (current.IsOk()) bitmap->SetBitmap(Recoloured(current, colour));
}

void RecolourBitmap(wxBitmap& bitmap, const wxColour& colour) { bitmap = Recoloured(bitmap, colour); }

}  // namespace

void MainFrame::ApplyTheme() {
  ReadTheme(false);
  themedWindows.erase(std::remove_if(themedWindows.begin(), themedWindows.end(), [](const auto& ref) { return !ref; }),
                      themedWindows.end());
  // First matching row wins, in the order of the theme table.
  for (const auto& ref : themedWindows) {
    wxWindow* window = ref.get();
    if (!window) continue;
    if (auto* ours = dynamic_cast<OrvikStaticBitmap*>(window)) {
      RecolourBitmap(ours, themePalette[2]);
    } else if (auto* bitmap = dynamic_cast<wxStaticBitmap*>(window)) {
      RecolourBitmap(bitmap, themePalette[2]);
    } else if (auto* iconButton = dynamic_cast<OrvikIconButton*>(window)) {
      iconButton->SetBitmap(Recoloured(iconButton->GetBitmap(), themePalette[2]));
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
    } else if (auto* button = dynamic_cast<OrvikButton*>(window)) {
      button->SetBackgroundColour(themePalette[0]);
      button->SetColour(themePalette[1]);
    } else if (dynamic_cast<OrvikSettingsPanelBackground*>(window)) {
      window->SetBackgroundColour(themePalette[5]);
    } else if (auto* settingsButton = dynamic_cast<OrvikSettingsButton*>(window)) {
      settingsButton->fill = themePalette[1];
    } else if (dynamic_cast<wxPanel*>(window)) {
      window->SetBackgroundColour(themePalette[0]);
    } else if (auto* text = dynamic_cast<OrvikStaticText*>(window)) {
      if (wxWindow* parent = text->GetParent()) text->SetBackgroundColour(parent->GetBackgroundColour());
      text->SetForegroundColour(themePalette[4]);
    }
    window->Refresh();
  }
  Refresh();
}
