/*
 * Walks a list of weakly held windows, drops the dead entries and hands each live one palette
 * colours picked by its runtime type. Slot 0 goes to backgrounds, slot 1 to bodies, slot 2 to
 * pictures and slot 4 to arrows and label text, while slot 5 is kept for the settings background.
 * Pictures cannot simply be given a colour, so their pixels are recoloured through a wxImage and a
 * new bitmap is put in place.
 */
#include "widgets/Retheme.h"

#include "uibase/Images.h"
#include "widgets/OrvikButton.h"
#include "widgets/OrvikComboBox.h"
#include "widgets/OrvikDragSpinCtrl.h"
#include "widgets/OrvikSettingsPanel.h"
#include "widgets/OrvikSpinCtrl.h"
#include "widgets/OrvikStatic.h"
#include "widgets/OrvikTextCtrl.h"

#include <wx/panel.h>
#include <wx/statbmp.h>

#include <algorithm>

namespace {

// An invalid bitmap comes back unchanged, since ConvertToImage needs a valid one; callers may
// therefore pass an icon or arrow that was never set.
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

void RethemeWindows(std::vector<wxWeakRef<wxWindow>>& windows, const ThemePalette& palette) {
  // A weak reference turns null when its window is destroyed. remove_if only moves the live
  // entries forward, in their old order; erase then shortens the caller's vector.
  windows.erase(std::remove_if(windows.begin(), windows.end(), [](const auto& ref) { return !ref; }),
                windows.end());
  // First matching row wins, in the order of the theme table.
  for (const auto& ref : windows) {
    wxWindow* window = ref.get();
    if (!window) continue;
    if (auto* ours = dynamic_cast<OrvikStaticBitmap*>(window)) {
      RecolourBitmap(ours, palette[2]);
    } else if (auto* bitmap = dynamic_cast<wxStaticBitmap*>(window)) {
      RecolourBitmap(bitmap, palette[2]);
    } else if (auto* iconButton = dynamic_cast<OrvikIconButton*>(window)) {
      iconButton->SetBitmap(Recoloured(iconButton->GetBitmap(), palette[2]));
    } else if (auto* spin = dynamic_cast<OrvikSpinCtrl*>(window)) {
      spin->SetBackgroundColour(palette[0]);
      spin->SetColour(palette[1]);
      RecolourBitmap(spin->upArrow, palette[4]);
      RecolourBitmap(spin->downArrow, palette[4]);
    } else if (auto* field = dynamic_cast<OrvikTextCtrl*>(window)) {
      field->SetBackgroundColour(palette[0]);
      field->SetColour(palette[1]);
    } else if (auto* dragSpin = dynamic_cast<OrvikDragSpinCtrl*>(window)) {
      dragSpin->SetBackgroundColour(palette[0]);
      dragSpin->SetColour(palette[1]);
    } else if (auto* combo = dynamic_cast<OrvikComboBox*>(window)) {
      combo->SetBackgroundColour(palette[0]);
      combo->SetColour(palette[1]);
      RecolourBitmap(combo->arrow, palette[4]);
    } else if (auto* button = dynamic_cast<OrvikButton*>(window)) {
      button->SetBackgroundColour(palette[0]);
      button->SetColour(palette[1]);
    } else if (dynamic_cast<OrvikSettingsPanelBackground*>(window)) {
      window->SetBackgroundColour(palette[5]);
    } else if (auto* settingsButton = dynamic_cast<OrvikSettingsButton*>(window)) {
      settingsButton->fill = palette[1];
    } else if (dynamic_cast<wxPanel*>(window)) {
      window->SetBackgroundColour(palette[0]);
    } else if (auto* text = dynamic_cast<OrvikStaticText*>(window)) {
      // The label copies its parent's current background, so a parent re-themed in this same pass
      // must stand earlier in the list, or the label picks up the old colour.
      if (wxWindow* parent = text->GetParent()) text->SetBackgroundColour(parent->GetBackgroundColour());
      text->SetForegroundColour(palette[4]);
    }
    // Reached by windows that matched no row too.
    window->Refresh();
  }
}
