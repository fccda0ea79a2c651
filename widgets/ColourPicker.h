#pragma once
// A 20 x 20 colour swatch (ColourButton) that opens a popup grid of fixed colours
// (ColourPicker). Picking a colour posts wxEVT_BUTTON to the button; SetColour posts nothing.
// Neither uses the theme. GUI thread only.

#include <wx/panel.h>
#include <wx/popupwin.h>

#include <vector>

class ColourPicker;

class ColourButton : public wxPanel {
 public:
  ColourButton(wxWindow* parent, wxColour colour);
  ~ColourButton() override;

  wxColour GetColour() const { return colour; }
  // Shows the colour; no event.
  void SetColour(const wxColour& c);
  // Shows the colour and posts wxEVT_BUTTON (id wxID_ANY) to this button.
  void SelectColour(const wxColour& c);

  wxColour colour;
  ColourPicker* picker = nullptr;  // made at the first click, kept as our child

 private:
  void OnPaint(wxPaintEvent& event);
  void OnLeftDown(wxMouseEvent& event);
};

class ColourPicker : public wxPopupTransientWindow {
 public:
  ColourPicker(wxWindow* parent, ColourButton* owner);
  ~ColourPicker() override;

  // Moves the picker's top-left corner to the screen position and pops it up.
  void PopupAt(wxWindow* focus, wxPoint screenPosition);

  ColourButton* owner;
  std::vector<wxColour> colours;  // the 110 grid colours, row by row
  std::vector<wxColour> greys;    // white to black
  wxColour selected;              // the last colour clicked

 private:
  void CreateSwatches();
  void OnSwatchClick(wxMouseEvent& event);
};
