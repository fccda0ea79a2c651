/*
 * An editable text field that keeps its own string and caret index and paints both. A key arrives
 * first at the character hook, which moves the caret, erases or reports the text; a key that may
 * type a character is let through to OnChar, which inserts it. Focus decides whether the caret is
 * drawn and, together with hovering, which palette slot fills the body. Typing posts no event:
 * wxEVT_TEXT is sent on Return or Enter.
 */
#include "widgets/OrvikTextCtrl.h"

#include "widgets/WidgetOwner.h"
#include "widgets/FieldText.h"

#include <wx/dcbuffer.h>
#include <wx/graphics.h>

#include <algorithm>
#include <climits>
#include <memory>

OrvikTextCtrl::OrvikTextCtrl(WidgetOwner* owner, wxWindow* parent, wxWindowID id, const wxString& value,
                             const wxPoint& pos, const wxSize& size)
    : text(value),
      parent(parent),
      owner(owner),
      palette(&owner->Palette()),
      fill((*palette)[1]) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);  // the buffered paint context needs it
  Create(parent, id, pos, size, wxBORDER_NONE, wxDefaultValidator, "control");
  // A plain control's GTK widget does not take the focus by itself: without this a click
  // leaves the keys with whichever window had them.
  SetCanFocus(true);
  SetBackgroundColour(parent->GetBackgroundColour());
  owner->RegisterThemedWindow(this);
  Bind(wxEVT_PAINT, &OrvikTextCtrl::OnPaint, this);
  Bind(wxEVT_ENTER_WINDOW, &OrvikTextCtrl::OnEnter, this);
  Bind(wxEVT_LEAVE_WINDOW, &OrvikTextCtrl::OnLeave, this);
  Bind(wxEVT_LEFT_DOWN, &OrvikTextCtrl::OnLeftDown, this);
  Bind(wxEVT_SET_FOCUS, &OrvikTextCtrl::OnSetFocus, this);
  Bind(wxEVT_KILL_FOCUS, &OrvikTextCtrl::OnKillFocus, this);
  Bind(wxEVT_CHAR_HOOK, &OrvikTextCtrl::OnCharHook, this);
  Bind(wxEVT_CHAR, &OrvikTextCtrl::OnChar, this);
  Refresh();
}

OrvikTextCtrl::~OrvikTextCtrl() = default;

// Only stores the colour: it shows at the next repaint and lasts until a hover or focus change
// picks a palette slot again.
void OrvikTextCtrl::SetColour(const wxColour& colour) { fill = colour; }

// Zero also stands for text with no leading number and for a number outside int, such as
// 3000000000.
int OrvikTextCtrl::GetIntValue() const {
  const auto v = fieldtext::LeadingInt(text);
  if (!v || *v < INT_MIN || *v > INT_MAX) return 0;
  return int(*v);
}

void OrvikTextCtrl::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  const std::unique_ptr<wxGraphicsContext> gc = fieldtext::BeginFieldPaint(dc, size, fill, (*palette)[4]);
  if (!gc) return;
  const int h = size.y;
  gc->DrawText(text, 5, h / 6);

  if (focused) {
    gc->SetBrush(wxBrush((*palette)[4]));
    double cw = 0, ch = 0;
    // The caret stands where the text before it ends: a prefix 14 pixels wide puts the bar at x =
    // 5 + 14 = 19. The limit covers a caret past the end of the text.
    gc->GetTextExtent(text.Left(std::size_t(std::min<int>(caret, int(text.length())))), &cw, &ch);
    if (ch == 0) {  // an empty prefix measures no height; the caret keeps the line's
      double unused = 0;
      gc->GetTextExtent("Ag", &unused, &ch);
    }
    gc->DrawRectangle(5 + cw, 4, 1, ch - 1);
  }
}

void OrvikTextCtrl::OnEnter(wxMouseEvent&) {
  SetCursor(wxCursor(wxCURSOR_IBEAM));
  if (focused) return;
  fill = (*palette)[2];
  Refresh();
}

void OrvikTextCtrl::OnLeave(wxMouseEvent&) {
  // Focus outranks hovering, so the focused fill stays when the pointer leaves.
  if (focused) return;
  fill = (*palette)[1];
  Refresh();
}

void OrvikTextCtrl::OnLeftDown(wxMouseEvent& event) {
  SetFocus();
  // The caret goes to the end wherever the click lands.
  caret = int(text.length());
  event.Skip();
}

void OrvikTextCtrl::OnSetFocus(wxFocusEvent& event) {
  fill = (*palette)[3];
  focused = true;
  Refresh();
  event.Skip();
}

void OrvikTextCtrl::OnKillFocus(wxFocusEvent& event) {
  fill = (*palette)[1];
  focused = false;
  Refresh();
  event.Skip();
}

void OrvikTextCtrl::OnCharHook(wxKeyEvent& event) {
  const int length = int(text.length());
  caret = std::clamp(caret, 0, length);
  switch (event.GetKeyCode()) {
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER: {
      wxCommandEvent changed(wxEVT_TEXT, wxID_ANY);
      changed.SetString(text);
      changed.SetEventObject(this);
      // Queued, so receivers run after this handler returns and get the text from the event. The
      // id is wxID_ANY; the event object tells them which field sent it.
      wxPostEvent(this, changed);
      break;
    }
    case WXK_RIGHT: caret = std::min(caret + 1, length); break;
    case WXK_LEFT: caret = std::max(caret - 1, 0); break;
    case WXK_BACK:
      if (caret > 0) {
        // With "abc" and the caret at 2 this removes "b", leaving "ac" and the caret at 1.
        text.erase(std::size_t(caret - 1), 1);
        --caret;
      }
      break;
    case WXK_END: caret = length; break;
    case WXK_HOME: caret = 0; break;
    default:
      // A printable key's character comes from the character event, where the keyboard layout
      // and Shift have been applied; any other key is ours and inserts nothing.
      if (fieldtext::MayTypeCharacter(event)) {
        fieldtext::LetCharacterThrough(event);
        return;
      }
      break;
  }
  Refresh();
}

void OrvikTextCtrl::OnChar(wxKeyEvent& event) {
  const wxChar32 c = event.GetUnicodeKey();
  if (c == WXK_NONE || !fieldtext::IsInsertable(c)) return;
  caret = std::clamp(caret, 0, int(text.length()));
  text.insert(std::size_t(caret), wxString(wxUniChar(c)));
  ++caret;
  Refresh();
}
