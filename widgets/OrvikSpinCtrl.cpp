#include "widgets/OrvikSpinCtrl.h"

#include "uibase/Images.h"
#include "uibase/WxText.h"
#include "widgets/WidgetOwner.h"
#include "platform/Numbers.h"
#include "widgets/FieldText.h"

#include <wx/dcbuffer.h>
#include <wx/graphics.h>
#include <wx/spinctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cmath>
#include <memory>

wxBEGIN_EVENT_TABLE(OrvikSpinCtrl, wxControl)
  EVT_PAINT(OrvikSpinCtrl::OnPaint)
  EVT_LEFT_DOWN(OrvikSpinCtrl::OnLeftDown)
  // The toolkit turns the second of two quick presses into a double click: it is a press too.
  EVT_LEFT_DCLICK(OrvikSpinCtrl::OnLeftDown)
  EVT_MOTION(OrvikSpinCtrl::OnMotion)
  EVT_LEFT_UP(OrvikSpinCtrl::OnLeftUp)
  EVT_MOUSEWHEEL(OrvikSpinCtrl::OnMouseWheel)
  EVT_CHAR_HOOK(OrvikSpinCtrl::OnCharHook)
wxEND_EVENT_TABLE()

namespace {

struct Geometry {
  wxRect text, up, down, upTarget, downTarget;
};

Geometry GeometryOf(wxSize size) {
  const int w = size.x, h = size.y;
  return {wxRect(2, 2, w - 20, h - 4), wxRect(w - 20, 2, 16, h / 2 - 3), wxRect(w - 20, h / 2 + 1, 16, h / 2 - 3),
          wxRect(w - 18, 2, 16, h / 2 + 2), wxRect(w - 18, h / 2, 16, h / 2 - 2)};
}

}  // namespace

OrvikSpinCtrl::OrvikSpinCtrl(WidgetOwner* owner, wxWindow* parent, wxWindowID id, double value, double minValue,
                             double maxValue, double increment, const wxPoint& pos, const wxSize& size, long style)
    : minValue(minValue),
      maxValue(maxValue),
      increment(increment),
      parent(parent),
      owner(owner),
      palette(&owner->Palette()),
      fill((*palette)[1]) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Create(parent, id, pos, size, style, wxDefaultValidator, "control");
  // Keyboard navigation passes the field by, but a click gives it the focus: its GTK widget
  // must be able to take it.
  SetCanFocus(true);
  owner->RegisterThemedWindow(this);
  const wxImage arrow = LoadAsset("ComboBoxArrow.png", wxBITMAP_TYPE_ANY);
  if (arrow.IsOk()) {
    downArrow = wxBitmap(arrow);
    upArrow = wxBitmap(arrow.Rotate180());
  }
  SetBackgroundColour(*wxWHITE);
  SetMinSize(wxSize(80, 25));
  Bind(wxEVT_SET_FOCUS, &OrvikSpinCtrl::OnSetFocus, this);
  Bind(wxEVT_KILL_FOCUS, &OrvikSpinCtrl::OnKillFocus, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &OrvikSpinCtrl::OnCaptureLost, this);
  Bind(wxEVT_CHAR, &OrvikSpinCtrl::OnChar, this);
  SetValue(value);
  Refresh();
}

OrvikSpinCtrl::~OrvikSpinCtrl() {
  if (HasCapture()) ReleaseMouse();
}

double OrvikSpinCtrl::Clamp(double v) const {
  // max before min, so an inverted range cannot leave the value outside both.
  return std::max(minValue, std::min(v, maxValue));
}

void OrvikSpinCtrl::FormatText() {
  text = ToWx(numbers::FormatFixed(value, std::max(digits, 0)));
  // Digits typed next go after the shown number, never in front of it.
  caret = int(text.length());
}

void OrvikSpinCtrl::SetValue(double v) {
  value = Clamp(v);
  FormatText();
  Refresh();
}

void OrvikSpinCtrl::SetValueAndNotify(double v) {
  value = Clamp(v);
  // Handled at once, not queued: a queued report could arrive after the owner has set a newer
  // value (a click on the time line right after Return) and bring the older one back.
  if (!IsBeingDeleted()) {
    wxSpinDoubleEvent changed(wxEVT_SPINCTRLDOUBLE, GetId(), value);
    changed.SetEventObject(this);
    HandleWindowEvent(changed);
  }
  FormatText();
  Refresh();
}

void OrvikSpinCtrl::SetDigits(int n) {
  digits = n;
  SetValue(value);
}

void OrvikSpinCtrl::SetIncrement(double step) { increment = step; }

void OrvikSpinCtrl::SetColour(const wxColour& colour) { fill = colour; }

void OrvikSpinCtrl::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxRect client(GetClientSize());
  dc.SetBrush(wxBrush(parent->GetBackgroundColour()));
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.DrawRectangle(client);
  std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
  if (!gc) return;
  const Geometry g = GeometryOf(client.GetSize());

  gc->SetBrush(wxBrush(fill));
  gc->SetPen(*wxTRANSPARENT_PEN);
  gc->DrawRoundedRectangle(client.x, client.y, client.width, client.height, 6);

  const wxFont font(10, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL);
  gc->SetFont(font, (*palette)[4]);
  const int c = GetCharHeight();
  gc->DrawText(text, g.text.x + 8, g.text.y + (g.text.height - c) / 2);

  gc->SetBrush(wxBrush((*palette)[0]));
  for (const auto& [button, bitmap] : {std::pair{g.up, &upArrow}, std::pair{g.down, &downArrow}}) {
    gc->DrawRoundedRectangle(button.x, button.y, button.width, button.height, 3);
    if (bitmap->IsOk()) gc->DrawBitmap(*bitmap, button.x + 16 / 2 - 4, button.y, 8, 8);
  }

  if (editing) {
    const int length = int(text.length());
    gc->SetBrush(*wxWHITE_BRUSH);
    if (caret > 0 && caret <= length) {
      double cw = 0, ch = 0;
      gc->GetTextExtent(text.Left(std::size_t(caret)), &cw, &ch);
      cw = std::min(cw, double(g.text.width - 10));
      gc->DrawRectangle(g.text.x + 7 + cw, g.text.y + 5, 0.5, g.text.height - 9);
    } else if (caret == 0) {
      gc->DrawRectangle(g.text.x + 6, g.text.y + 5, 0.5, g.text.height - 9);
    }
  }
}

void OrvikSpinCtrl::OnLeftDown(wxMouseEvent& event) {
  pressed = true;
  if (!HasCapture()) CaptureMouse();
  const Geometry g = GeometryOf(GetClientSize());
  const wxPoint at = event.GetPosition();
  if (g.upTarget.Contains(at)) {
    SetValueAndNotify(value + increment);
  } else if (g.downTarget.Contains(at)) {
    SetValueAndNotify(value - increment);
  } else if (!editing) {
    editing = true;
    caret = int(text.length());
    Refresh();
  }
  SetFocus();
  FormatText();
  lastMouse = at;
}

void OrvikSpinCtrl::OnMotion(wxMouseEvent& event) {
  if (!pressed) return;
  const wxPoint at = event.GetPosition();
  const int dy = lastMouse.y - at.y;  // upward is positive
  if (event.LeftIsDown()) SetValueAndNotify(std::trunc(value + dy));
  lastMouse = at;
}

void OrvikSpinCtrl::OnLeftUp(wxMouseEvent&) {
  pressed = false;
  if (HasCapture()) ReleaseMouse();
}

void OrvikSpinCtrl::OnCaptureLost(wxMouseCaptureLostEvent&) { pressed = false; }

void OrvikSpinCtrl::OnMouseWheel(wxMouseEvent& event) {
  SetValueAndNotify(event.GetWheelRotation() > 0 ? value + increment : value - increment);
}

void OrvikSpinCtrl::OnSetFocus(wxFocusEvent& event) {
  caret = int(text.length());
  editing = true;
  event.Skip();
}

void OrvikSpinCtrl::OnKillFocus(wxFocusEvent& event) {
  SetValueAndNotify(value);
  editing = false;
  event.Skip();
}

void OrvikSpinCtrl::ReadText(bool emptyIsZero) {
  if (text.empty()) {
    if (emptyIsZero) value = 0;
    return;
  }
  // A lone point or minus sign leaves the value as it was.
  if (const auto typed = fieldtext::LeadingDouble(text)) value = *typed;
}

void OrvikSpinCtrl::OnCharHook(wxKeyEvent& event) {
  const int length = int(text.length());
  const int at = std::clamp(caret, 0, length);  // a caret past a shortened text acts at its end
  switch (event.GetKeyCode()) {
    case WXK_BACK:
      if (!text.empty() && at > 0) {
        text.erase(std::size_t(at - 1), 1);
        ReadText(true);
        caret = at - 1;
      }
      break;
    case WXK_DELETE:
    case WXK_NUMPAD_DELETE:
      if (!text.empty()) {
        if (at < length) text.erase(std::size_t(at), 1);
        ReadText(true);
      }
      break;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER: SetValueAndNotify(value); break;
    case WXK_UP: SetValueAndNotify(value + increment); break;
    case WXK_DOWN: SetValueAndNotify(value - increment); break;
    case WXK_LEFT: caret = std::max(at - 1, 0); break;
    case WXK_RIGHT: caret = std::min(at + 1, length); break;
    case WXK_TAB:
      // Tab leaves the field, as in any form; the focus loss confirms the typed value.
      Navigate(event.ShiftDown() ? wxNavigationKeyEvent::IsBackward : wxNavigationKeyEvent::IsForward);
      break;
    default:
      // Digits and the point come from the character event (layout and Shift applied).
      if (fieldtext::MayTypeCharacter(event)) {
        fieldtext::LetCharacterThrough(event);
        return;
      }
      break;
  }
  Refresh();
}

void OrvikSpinCtrl::OnChar(wxKeyEvent& event) {
  wxChar32 c = event.GetUnicodeKey();
  // The decimal comma of a Swedish keyboard is the point; the text always shows the point.
  if (c == ',') c = '.';
  if ((c < '0' || c > '9') && c != '.') {
    // A minus sign or a letter is refused aloud, not dropped unnoticed: "-5" must not become 5.
    if (fieldtext::IsInsertable(c)) wxBell();
    return;
  }
  const int at = std::clamp(caret, 0, int(text.length()));
  text.insert(std::size_t(at), wxString(wxUniChar(c)));
  if (text == ".") text = "00.";
  ReadText(false);
  caret = at + 1;
  Refresh();
}
