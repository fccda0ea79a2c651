#pragma once
// A single-line owner-drawn text field with its own caret. It tells its owner about the text
// only when Enter is pressed (wxEVT_TEXT, posted to the field); typing alone sends nothing.
// GUI thread only.

#include "uibase/UiDefinitions.h"

#include <wx/control.h>

class WidgetOwner;

class OrvikTextCtrl : public wxControl {
 public:
  OrvikTextCtrl(WidgetOwner* owner, wxWindow* parent, wxWindowID id, const wxString& value,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);
  ~OrvikTextCtrl() override;

  // The body colour; the owner's re-theming passes slot 1. No repaint.
  void SetColour(const wxColour& colour);
  // The text as a base-10 integer (leading blanks, a sign, digits up to the first other
  // character); 0 when it does not begin with a number or the number lies outside int.
  int GetIntValue() const;

  wxString text;  // read directly by the users

 private:
  void OnPaint(wxPaintEvent& event);
  void OnEnter(wxMouseEvent& event);
  void OnLeave(wxMouseEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnSetFocus(wxFocusEvent& event);
  void OnKillFocus(wxFocusEvent& event);
  void OnCharHook(wxKeyEvent& event);
  void OnChar(wxKeyEvent& event);

  wxWindow* parent;
  WidgetOwner* owner;
  const ThemePalette* palette;
  wxColour fill;
  int caret = 0;  // characters before the caret, 0..text length
  bool focused = false;
};
