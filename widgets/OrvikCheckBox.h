#pragma once
// A check box drawn as a rounded square with a tick image. Its label only sizes it.
// Posts wxEVT_CHECKBOX (its own id, integer = the new state) to itself when a press on it is
// released over it. GUI thread only.

#include "uibase/UiDefinitions.h"

#include <wx/control.h>
#include <wx/icon.h>

class WidgetOwner;

class OrvikCheckBox : public wxControl {
 public:
  OrvikCheckBox(WidgetOwner* owner, wxWindow* parent, wxWindowID id, const wxString& label, bool value,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);
  ~OrvikCheckBox() override;

  // Repaints, posts nothing.
  void SetValue(bool newValue);
  bool GetValue() const { return value; }

  bool AcceptsFocus() const override { return false; }
  bool AcceptsFocusRecursively() const override { return false; }
  bool AcceptsFocusFromKeyboard() const override { return false; }

  wxIcon tick;  // white tick on transparency; empty when the picture could not be loaded

 protected:
  // 20 x 20 for the box, the label's 10 pt extent and 5 pixels beside it, 8 pixels of margin.
  wxSize DoGetBestSize() const override;

 private:
  void OnPaint(wxPaintEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);

  bool value;
  bool pressed = false;  // the left button went down on the box and has not come up
  wxString label;
  wxWindow* parent;
  WidgetOwner* owner;
  const ThemePalette* palette;
};
