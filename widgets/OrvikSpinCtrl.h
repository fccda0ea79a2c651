#pragma once
// An owner-drawn number field with up and down arrow buttons, the mouse wheel, the Up and Down
// keys, vertical dragging and typed digits (a comma types the decimal point). Changes are
// reported with wxEVT_SPINCTRLDOUBLE, handled at once by the field's handlers, so a report never
// arrives after a value the owner set later; typed text is reported by Enter, focus loss, the
// arrows, the wheel or a drag. Keyboard navigation passes it by; a click gives it the focus.
// GUI thread only.

#include "uibase/UiDefinitions.h"

#include <wx/bitmap.h>
#include <wx/control.h>

class WidgetOwner;

class OrvikSpinCtrl : public wxControl {
 public:
  OrvikSpinCtrl(WidgetOwner* owner, wxWindow* parent, wxWindowID id, double value, double minValue,
                double maxValue, double increment, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = 0);
  ~OrvikSpinCtrl() override;

  // Clamps to [minValue, maxValue] and shows the value with `digits` decimals; no event.
  void SetValue(double v);
  // As SetValue, and reports wxEVT_SPINCTRLDOUBLE with the clamped value before it returns.
  void SetValueAndNotify(double v);
  void SetDigits(int n);
  void SetIncrement(double step);
  double GetValue() const { return value; }
  // The body colour; the owner's re-theming passes slot 1 (and re-tints the arrows).
  void SetColour(const wxColour& colour);

  bool AcceptsFocus() const override { return false; }
  bool AcceptsFocusRecursively() const override { return false; }
  bool AcceptsFocusFromKeyboard() const override { return false; }

  double value = 0;
  double minValue, maxValue;
  double increment;
  int digits = 2;  // decimals shown
  wxString text;   // shown and edited text
  bool editing = false;
  wxBitmap upArrow;    // the arrow picture turned by half a turn
  wxBitmap downArrow;  // the arrow picture as loaded

 private:
  void OnPaint(wxPaintEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnMouseWheel(wxMouseEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
  void OnCharHook(wxKeyEvent& event);
  void OnChar(wxKeyEvent& event);
  void OnSetFocus(wxFocusEvent& event);
  void OnKillFocus(wxFocusEvent& event);
  double Clamp(double v) const;
  void FormatText();
  // The value follows the edited text (not clamped, no event); `emptyValue` when it is empty.
  void ReadText(bool emptyIsZero);

  bool pressed = false;  // the left button went down on the field and has not come up
  wxPoint lastMouse;
  int caret = 0;
  wxWindow* parent;
  WidgetOwner* owner;
  const ThemePalette* palette;
  wxColour fill;

  wxDECLARE_EVENT_TABLE();
};
