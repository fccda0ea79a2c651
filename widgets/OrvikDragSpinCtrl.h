#pragma once
// An owner-drawn integer field: dragging the pointer sideways changes the value by `step` per
// pixel, typed digits are appended. Every drag step and every key posts wxEVT_TEXT to the field.
// Values are 64-bit throughout. A click gives it the focus; keyboard navigation reaches it too,
// since on GTK a field that navigation passes by never receives the keys.
// GUI thread only.

#include "uibase/UiDefinitions.h"

#include <wx/control.h>

#include <cstdint>

class WidgetOwner;

class OrvikDragSpinCtrl : public wxControl {
 public:
  OrvikDragSpinCtrl(WidgetOwner* owner, wxWindow* parent, wxWindowID id, std::int64_t minValue,
                    std::int64_t maxValue, std::int64_t value, const wxPoint& pos = wxDefaultPosition,
                    const wxSize& size = wxDefaultSize);
  ~OrvikDragSpinCtrl() override;

  // Clamps to [minValue, maxValue] and shows the decimal form; no event.
  void SetValue(std::int64_t v);
  // From now on typed text stays as typed, any character, and is never clamped: the value
  // follows it while it is a whole number, and the owner decides whether it accepts the text
  // (so "-5" or "12,5" can be refused instead of becoming 5 or 125). Drags stay in range.
  void KeepTypedText() { keepsTypedText = true; }
  void SetStep(int pixelStep);
  std::int64_t GetValue() const { return value; }
  // The body colour; the owner's re-theming passes slot 1. No repaint.
  void SetColour(const wxColour& colour);


  std::int64_t value;
  std::int64_t minValue, maxValue;
  wxString text;  // the decimal form of the value whenever SetValue set it
  int step = 1;   // value change per pixel of sideways drag
  bool dragging = false;  // the left button went down on the field and has not come up
  bool keepsTypedText = false;

 private:
  void OnPaint(wxPaintEvent& event);
  void OnEnter(wxMouseEvent& event);
  void OnLeave(wxMouseEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
  void OnSetFocus(wxFocusEvent& event);
  void OnKillFocus(wxFocusEvent& event);
  void OnCharHook(wxKeyEvent& event);
  void OnChar(wxKeyEvent& event);
  // What every key ends with: the value follows the text, and the text is reported.
  void FinishKey();
  void PostText();

  WidgetOwner* owner;
  const ThemePalette* palette;
  wxWindow* parent;
  wxColour fill;
  int caret = 0;
  bool focused = false;
  wxPoint lastMouse{0, 0};
};
