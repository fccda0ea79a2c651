#pragma once
// The owner-drawn drop-down choice: shows the chosen text and an arrow; a click opens a list
// with one owner-drawn entry per choice. Choosing an entry posts wxEVT_COMBOBOX to the box
// (integer = index, string = text), with the selection already set. A fresh list is built at
// every opening and destroyed from a queued call after it closes. GUI thread only.

#include "uibase/UiDefinitions.h"
#include "widgets/PointerState.h"

#include <wx/arrstr.h>
#include <wx/bitmap.h>
#include <wx/panel.h>

#include <vector>

class WidgetOwner;
class OrvikPopupWindow;
class wxBoxSizer;

class OrvikComboBox : public wxPanel {
 public:
  OrvikComboBox(WidgetOwner* owner, wxWindow* parent, wxWindowID id, const wxString& value,
                const wxPoint& pos, const wxSize& size, const wxArrayString& choices);
  ~OrvikComboBox() override;

  int GetSelection() const { return selection; }
  // The text shown in the box: the chosen entry's, or the initial text while none was chosen.
  const wxString& GetValue() const { return value; }
  unsigned int GetCount() const { return unsigned(choices.size()); }
  // Entry n; an empty text when there is no entry n.
  wxString GetString(int n) const;
  // value = entry n, selection = n; no event, no repaint. Does nothing when there is no entry n.
  void SetSelection(int n);
  // The body colour; the owner's re-theming passes slot 1. No repaint.
  void SetColour(wxColour colour);

  void OpenPopup();
  // Destroys the list if it is open; otherwise only repaints. Safe to run more than once.
  void ClosePopup();

  wxBitmap arrow;  // re-tinted by the owner's re-theming

  // While the list is open: the popup and its entry panels (the popup owns both).
  OrvikPopupWindow* popup = nullptr;
  wxBoxSizer* listSizer = nullptr;
  std::vector<wxPanel*> choicePanels;

 private:
  void OnPaint(wxPaintEvent& event);
  void OnMouseEnter(wxMouseEvent& event);
  void OnMouseLeave(wxMouseEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void CreateChoicePanels();
  void OnChoiceEnter(wxMouseEvent& event);
  void OnChoiceLeave(wxMouseEvent& event);
  void OnChoiceClick(wxMouseEvent& event);
  void OnChoicePaint(wxPaintEvent& event);
  void SelectChoice(int i);
  // The index of the entry panel that sent the event (or holds its sender); -1 if none.
  int ChoiceIndexOf(const wxEvent& event) const;

  int selection = 0;
  WidgetOwner* owner;
  const ThemePalette* palette;
  wxColour fill;
  wxWindow* parent;
  wxString value;
  wxArrayString choices;
  PointerState pointer;
};
