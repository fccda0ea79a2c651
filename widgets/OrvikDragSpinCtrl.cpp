#include "widgets/OrvikDragSpinCtrl.h"

#include "uibase/WxText.h"
#include "widgets/WidgetOwner.h"
#include "platform/Numbers.h"
#include "widgets/FieldText.h"

#include <wx/dcbuffer.h>
#include <wx/graphics.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace {

std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t SaturatingMul(std::int64_t a, std::int64_t b) {
  std::int64_t product = 0;
  if (!__builtin_mul_overflow(a, b, &product)) return product;
  return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

}  // namespace

OrvikDragSpinCtrl::OrvikDragSpinCtrl(WidgetOwner* owner, wxWindow* parent, wxWindowID id, std::int64_t minValue,
                                     std::int64_t maxValue, std::int64_t value, const wxPoint& pos,
                                     const wxSize& size)
    : value(value),
      minValue(minValue),
      maxValue(maxValue),
      text(ToWx(numbers::FormatInt(value))),
      owner(owner),
      palette(&owner->Palette()),
      parent(parent),
      fill((*palette)[1]) {
  // The field paints every pixel itself, corners included; the buffered paint context needs the
  // paint style (a transparent style would make it assert).
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Create(parent, id, pos, size, wxBORDER_NONE, wxDefaultValidator, "control");
  // Keyboard navigation passes the field by, but a click gives it the focus: its GTK widget
  // must be able to take it.
  SetCanFocus(true);
  SetBackgroundColour(parent->GetBackgroundColour());
  owner->RegisterThemedWindow(this);
  Bind(wxEVT_PAINT, &OrvikDragSpinCtrl::OnPaint, this);
  Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
  Bind(wxEVT_ENTER_WINDOW, &OrvikDragSpinCtrl::OnEnter, this);
  Bind(wxEVT_LEAVE_WINDOW, &OrvikDragSpinCtrl::OnLeave, this);
  Bind(wxEVT_LEFT_DOWN, &OrvikDragSpinCtrl::OnLeftDown, this);
  Bind(wxEVT_LEFT_UP, &OrvikDragSpinCtrl::OnLeftUp, this);
  Bind(wxEVT_MOTION, &OrvikDragSpinCtrl::OnMotion, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &OrvikDragSpinCtrl::OnCaptureLost, this);
  Bind(wxEVT_SET_FOCUS, &OrvikDragSpinCtrl::OnSetFocus, this);
  Bind(wxEVT_KILL_FOCUS, &OrvikDragSpinCtrl::OnKillFocus, this);
  Bind(wxEVT_CHAR_HOOK, &OrvikDragSpinCtrl::OnCharHook, this);
  Bind(wxEVT_CHAR, &OrvikDragSpinCtrl::OnChar, this);
}

OrvikDragSpinCtrl::~OrvikDragSpinCtrl() {
  if (HasCapture()) ReleaseMouse();
}

void OrvikDragSpinCtrl::SetValue(std::int64_t v) {
  value = std::max(minValue, std::min(v, maxValue));
  text = ToWx(numbers::FormatInt(value));
  caret = int(text.length());
  Refresh();
}

void OrvikDragSpinCtrl::SetStep(int pixelStep) { step = pixelStep; }

void OrvikDragSpinCtrl::SetColour(const wxColour& colour) { fill = colour; }

void OrvikDragSpinCtrl::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  const std::unique_ptr<wxGraphicsContext> gc = fieldtext::BeginFieldPaint(dc, size, fill, (*palette)[4]);
  if (!gc) return;
  const int h = size.y;
  double tw = 0, th = 0;
  gc->GetTextExtent(text, &tw, &th);
  gc->DrawText(text, 10, (h - 2) / 2 - th / 2);

  if (focused) {
    gc->SetBrush(wxBrush((*palette)[4]));
    // Measured in the window's font on the device context, as the field always has.
    const wxSize extent = dc.GetTextExtent(text.Left(std::size_t(std::max(caret, 0))));
    if (extent != wxSize(0, 0))
      gc->DrawRectangle(extent.x + caret / 2 + 6, 4, 1, extent.y - 1);
    else
      gc->DrawRectangle(6, 5, 1, h - 9);
  }
}

void OrvikDragSpinCtrl::OnEnter(wxMouseEvent&) {
  if (!focused) {
    fill = (*palette)[2];
    Refresh();
  }
  SetCursor(wxCursor(wxCURSOR_SIZEWE));
}

void OrvikDragSpinCtrl::OnLeave(wxMouseEvent&) {
  if (!focused) {
    fill = (*palette)[1];
    Refresh();
  }
  SetCursor(wxNullCursor);
}

void OrvikDragSpinCtrl::OnLeftDown(wxMouseEvent& event) {
  SetFocus();
  caret = int(text.length());
  dragging = true;
  if (!HasCapture()) CaptureMouse();
  event.Skip();
}

void OrvikDragSpinCtrl::OnLeftUp(wxMouseEvent&) {
  dragging = false;
  if (HasCapture()) ReleaseMouse();
}

void OrvikDragSpinCtrl::OnCaptureLost(wxMouseCaptureLostEvent&) { dragging = false; }

void OrvikDragSpinCtrl::OnMotion(wxMouseEvent& event) {
  const wxPoint at = event.GetPosition();
  const std::int64_t d = SaturatingMul(std::int64_t(at.x) - lastMouse.x, step);
  // Only a drag that began with a press on this field moves the value.
  if (dragging && event.LeftIsDown()) {
    SetValue(SaturatingAdd(value, d));
    PostText();
  }
  lastMouse = at;
}

void OrvikDragSpinCtrl::OnSetFocus(wxFocusEvent& event) {
  fill = (*palette)[3];
  focused = true;
  Refresh();
  event.Skip();
}

void OrvikDragSpinCtrl::OnKillFocus(wxFocusEvent& event) {
  fill = (*palette)[1];
  focused = false;
  Refresh();
  event.Skip();
}

void OrvikDragSpinCtrl::OnCharHook(wxKeyEvent& event) {
  const int length = int(text.length());
  switch (event.GetKeyCode()) {
    case WXK_RIGHT: caret = std::min(caret + 1, length); break;
    case WXK_LEFT: caret = std::max(caret - 1, 0); break;
    case WXK_BACK:
      if (!text.empty()) text.RemoveLast();
      caret = std::max(caret - 1, 0);
      break;
    default:
      if (fieldtext::MayTypeCharacter(event)) {
        // A key with a character: the character event (layout and Shift applied) decides
        // whether it is a digit, and finishes the key.
        fieldtext::LetCharacterThrough(event);
        return;
      }
      break;
  }
  FinishKey();
}

void OrvikDragSpinCtrl::OnChar(wxKeyEvent& event) {
  const wxChar32 c = event.GetUnicodeKey();
  if (keepsTypedText && fieldtext::IsInsertable(c)) {
    text.Append(wxUniChar(c));
    ++caret;
  } else if (c >= '0' && c <= '9') {
    text.Append(wxUniChar(c));
    ++caret;
    if (const auto typed = fieldtext::LeadingInt(text)) SetValue(*typed);
  }
  FinishKey();
}

void OrvikDragSpinCtrl::FinishKey() {
  if (!text.empty()) {
    // Unreadable text (a lone "-") leaves the value as it was; text kept as typed counts only
    // when it is a number as a whole ("12,5" is not 12).
    const auto typed = keepsTypedText ? numbers::ParseInt(ToUtf8(text)) : fieldtext::LeadingInt(text);
    if (typed) value = *typed;
  }
  PostText();
  Refresh();
}

void OrvikDragSpinCtrl::PostText() {
  wxCommandEvent changed(wxEVT_TEXT, wxID_ANY);
  changed.SetString(text);
  changed.SetEventObject(this);
  wxPostEvent(this, changed);
}
