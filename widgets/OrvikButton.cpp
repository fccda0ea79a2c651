/*
 * Paints three kinds of flat button and turns mouse presses into queued wxEVT_BUTTON events. In
 * the first two, the mouse handlers choose a palette index from the pointer's state, copy that
 * colour into `fill` and request a repaint, which draws the body from it; the icon button keeps
 * just a hover flag. An owner's palette is reached by pointer, so the owner must outlive its
 * buttons, while `fill` is a copy that stays as it is until something writes it.
 */
#include "widgets/OrvikButton.h"

#include "widgets/WidgetOwner.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/graphics.h>

namespace {

wxFont KitFont(int points, wxFontWeight weight = wxFONTWEIGHT_NORMAL) {
  return wxFont(points, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, weight);
}

wxColour ParentBackground(const wxWindow* window) {
  const wxWindow* parent = window->GetParent();
  return parent ? parent->GetBackgroundColour() : window->GetBackgroundColour();
}

// Halfway between the two colours: a disabled button's body and text fade into what is behind them.
wxColour Midway(const wxColour& a, const wxColour& b) {
  // The channels are added as ints, so 255 and 100 give 177 without wrapping.
  return wxColour((a.Red() + b.Red()) / 2, (a.Green() + b.Green()) / 2, (a.Blue() + b.Blue()) / 2);
}

// A buffered DC may start with undefined pixels, so the paint handlers clear it before they draw.
void ClearWithBackground(wxDC& dc, const wxWindow* window) {
  dc.SetBackground(wxBrush(window->GetBackgroundColour()));
  dc.Clear();
}

}  // namespace

// ---- OrvikButton ---------------------------------------------------------------------------

OrvikButton::OrvikButton(WidgetOwner* owner, wxWindow* parent, wxWindowID id, const wxString& label,
                         const wxPoint& pos, const wxSize& size)
    : owner(owner) {
  if (owner) {
    palette = &owner->Palette();
  } else {
    // A copy owned by the button keeps `palette` valid for its whole life, and painting needs no
    // separate path for a missing owner.
    ownPalette = std::make_unique<ThemePalette>(ClassicPalette);
    palette = ownPalette.get();
  }
  fill = (*palette)[1];
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Create(parent, id, pos, size, wxBORDER_NONE, wxDefaultValidator, "button");
  SetLabel(label);
  // Comes after SetLabel(): where `size` is left at its default, DoGetBestSize() measures the
  // label.
  SetInitialSize(size);
  if (owner) owner->RegisterThemedWindow(this);

  Bind(wxEVT_PAINT, &OrvikButton::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, &OrvikButton::OnLeftDown, this);
  Bind(wxEVT_LEFT_UP, &OrvikButton::OnLeftUp, this);
  Bind(wxEVT_ENTER_WINDOW, &OrvikButton::OnEnter, this);
  Bind(wxEVT_LEAVE_WINDOW, &OrvikButton::OnLeave, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &OrvikButton::OnCaptureLost, this);
}

OrvikButton::~OrvikButton() {
  // wxWidgets does not allow a window to be destroyed while it holds the mouse capture.
  if (HasCapture()) ReleaseMouse();
}

wxSize OrvikButton::DoGetBestSize() const {
  wxClientDC dc(const_cast<OrvikButton*>(this));
  dc.SetFont(KitFont(9));
  const wxSize text = dc.GetTextExtent(GetLabel());
  // Text of 40 x 12 gives the minimum 75 x 25; text of 100 x 18 gives 120 x 28.
  return wxSize(std::max(75, text.x + 20), std::max(25, text.y + 10));
}

void OrvikButton::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  ClearWithBackground(dc, this);
  std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
  if (!gc) return;
  const wxSize size = GetClientSize();
  const int w = size.x, h = size.y;

  // The parent's colour shows in the corners around the rounded body.
  gc->SetPen(*wxTRANSPARENT_PEN);
  gc->SetBrush(wxBrush(ParentBackground(this)));
  gc->DrawRectangle(0, 0, w, h);

  // A translucent black shape one pixel larger than the body each way, whose uncovered edge at the
  // right and bottom reads as a shadow: at w = 75 it is 73 wide and the body 72.
  gc->SetBrush(wxBrush(wxColour(0, 0, 0, 50)));
  gc->DrawRoundedRectangle(0, 0, w - 2, h - 2, 6);

  // Disabled, the button keeps no hover or press colour and its text is dimmed.
  const bool enabled = IsEnabled();
  if (pointer.hovered && enabled) gc->SetPen(wxPen((*palette)[4], 1, wxPENSTYLE_SOLID));
  gc->SetBrush(wxBrush(enabled ? fill : Midway((*palette)[1], ParentBackground(this))));
  gc->DrawRoundedRectangle(0, 0, w - 3, h - 3, 6);

  gc->SetFont(KitFont(9), enabled ? (*palette)[4] : Midway((*palette)[4], (*palette)[1]));
  double tw = 0, th = 0;
  gc->GetTextExtent(GetLabel(), &tw, &th);
  gc->DrawText(GetLabel(), (w - 2) / 2 - tw / 2, (h - 2) / 2 - th / 2);
}

bool OrvikButton::Enable(bool enable) {
  const bool changed = wxControl::Enable(enable);
  if (changed) Refresh();
  return changed;
}

void OrvikButton::OnLeftDown(wxMouseEvent&) {
  fill = (*palette)[pointer.Press()];
  // Holding the mouse brings the release here even when it happens outside the button. wxWidgets
  // asserts on a second capture by the same window, hence the test.
  if (!HasCapture()) CaptureMouse();
  Refresh();
}

void OrvikButton::OnLeftUp(wxMouseEvent&) {
  if (!pointer.Release()) return;
  wxCommandEvent click(wxEVT_BUTTON, wxID_ANY);
  click.SetEventObject(this);
  // Queued rather than handled at once, so a handler that opens a dialog does not do it with the
  // mouse still held.
  wxPostEvent(this, click);
  fill = (*palette)[PointerState::kHover];
  if (HasCapture()) ReleaseMouse();
  Refresh();
}

void OrvikButton::OnEnter(wxMouseEvent&) {
  fill = (*palette)[pointer.Enter()];
  SetCursor(wxCursor(wxCURSOR_HAND));
  Refresh();
}

void OrvikButton::OnLeave(wxMouseEvent&) {
  fill = (*palette)[pointer.Leave()];
  Refresh();
}

// wxWidgets demands that a window which captures the mouse handles this event. The capture is
// already gone, so nothing is released here.
void OrvikButton::OnCaptureLost(wxMouseCaptureLostEvent&) {
  // The press is abandoned: no click follows.
  fill = (*palette)[pointer.CaptureLost()];
  Refresh();
}

// ---- OrvikSettingsButton -------------------------------------------------------------------

OrvikSettingsButton::OrvikSettingsButton(WidgetOwner* owner, wxWindow* parent, wxWindowID id,
                                         const wxString& label, const wxPoint& pos, const wxSize& size,
                                         const wxIcon&)
    : label(label), parent(parent), owner(owner), palette(&owner->Palette()) {
  // `owner` must not be null here, unlike in OrvikButton: the initialiser list has already
  // dereferenced it for the palette.
  fill = (*palette)[1];
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Create(parent, id, pos, size, wxBORDER_NONE, wxDefaultValidator, "control");
  SetWindowStyle(GetWindowStyle() & ~long(wxTAB_TRAVERSAL));
  SetInitialSize(size);
  SetBackgroundColour(parent->GetBackgroundColour());
  owner->RegisterThemedWindow(this);

  Bind(wxEVT_PAINT, &OrvikSettingsButton::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, &OrvikSettingsButton::OnLeftDown, this);
  Bind(wxEVT_LEFT_UP, &OrvikSettingsButton::OnLeftUp, this);
  Bind(wxEVT_ENTER_WINDOW, &OrvikSettingsButton::OnEnter, this);
  Bind(wxEVT_LEAVE_WINDOW, &OrvikSettingsButton::OnLeave, this);
}

OrvikSettingsButton::~OrvikSettingsButton() = default;

void OrvikSettingsButton::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  ClearWithBackground(dc, this);
  std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
  if (!gc) return;
  const wxSize size = GetClientSize();
  const int w = size.x, h = size.y;

  gc->SetPen(*wxTRANSPARENT_PEN);
  gc->SetBrush(wxBrush(parent->GetBackgroundColour()));
  gc->DrawRectangle(0, 0, w, h);
  gc->SetBrush(wxBrush(fill));
  gc->DrawRoundedRectangle(0, 0, w, h, 6);

  gc->SetFont(KitFont(9, wxFONTWEIGHT_BOLD), (*palette)[4]);
  double tw = 0, th = 0;
  gc->GetTextExtent(label, &tw, &th);
  // Left-aligned at 15 pixels and centred in height: h = 40 with 16-pixel text puts the top at 12.
  gc->DrawText(label, 15, h / 2 - th / 2);
}

void OrvikSettingsButton::OnLeftDown(wxMouseEvent&) {
  fill = (*palette)[pointer.Press()];
  Refresh();
}

void OrvikSettingsButton::OnLeftUp(wxMouseEvent& event) {
  event.Skip();
  // The mouse is not held, so a release here without a press on the button is someone
  // else's gesture; and one outside (the pointer's own grab on X11) is a cancelled press.
  if (pointer.Release(GetClientRect().Contains(event.GetPosition()))) {
    wxCommandEvent clickEvent(wxEVT_BUTTON, wxID_ANY);
    clickEvent.SetEventObject(this);
    wxPostEvent(this, clickEvent);
  }
  if (pointer.wasPressed) {
    // Goes to the rest colour even if the pointer is still over the entry; the next OnEnter()
    // picks a colour again.
    fill = (*palette)[PointerState::kRest];
    Refresh();
  }
}

void OrvikSettingsButton::OnEnter(wxMouseEvent&) {
  fill = (*palette)[pointer.Enter()];
  Refresh();
  SetCursor(wxCursor(wxCURSOR_HAND));
}

void OrvikSettingsButton::OnLeave(wxMouseEvent&) {
  fill = (*palette)[pointer.Leave()];
  Refresh();
}

// ---- OrvikIconButton -----------------------------------------------------------------------

OrvikIconButton::OrvikIconButton(WidgetOwner* owner, wxWindow* parent, wxWindowID id, const wxPoint& pos,
                                 const wxSize& size, const wxImage& image)
    : owner(owner), parent(parent), palette(&owner->Palette()) {
  // An invalid image leaves `bitmap` invalid too; sizing and painting test for that, and the
  // button still clicks.
  if (image.IsOk()) bitmap = wxBitmap(image);
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Create(parent, id, pos, size, wxBORDER_NONE, wxDefaultValidator, "control");
  SetInitialSize(size);
  // Only when both dimensions were left at their default: a 24 x 24 image gives 26 x 26, one pixel
  // of margin on each side.
  if (size == wxDefaultSize && bitmap.IsOk()) SetInitialSize(wxSize(bitmap.GetWidth() + 2, bitmap.GetHeight() + 2));
  SetBackgroundColour(parent->GetBackgroundColour());
  owner->RegisterThemedWindow(this);

  Bind(wxEVT_PAINT, &OrvikIconButton::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, &OrvikIconButton::OnLeftDown, this);
  Bind(wxEVT_LEFT_UP, &OrvikIconButton::OnLeftUp, this);
  Bind(wxEVT_ENTER_WINDOW, &OrvikIconButton::OnEnter, this);
  Bind(wxEVT_LEAVE_WINDOW, &OrvikIconButton::OnLeave, this);
}

OrvikIconButton::~OrvikIconButton() = default;

void OrvikIconButton::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  ClearWithBackground(dc, this);
  dc.DestroyClippingRegion();
  const wxSize size = GetClientSize();
  const int w = size.x, h = size.y;

  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(parent->GetBackgroundColour()));
  dc.DrawRectangle(0, 0, w, h);
  if (hovered) {
    dc.SetBrush(wxBrush((*palette)[1]));
    dc.SetPen(wxPen(wxColour(100, 100, 200), 1, wxPENSTYLE_SOLID));
    dc.DrawRectangle(0, 0, w, h);
  }
  // With w = 26 and a 24-pixel bitmap, x is 13 - 12 = 1. The last argument keeps the bitmap's
  // transparent parts see-through.
  if (bitmap.IsOk()) dc.DrawBitmap(bitmap, w / 2 - bitmap.GetWidth() / 2, h / 2 - bitmap.GetHeight() / 2, true);
}

void OrvikIconButton::OnLeftDown(wxMouseEvent& event) {
  // The click fires on the press; the owner's handler runs once this one has returned.
  if (parent) {
    // Carries the button's own id and goes to the parent, which can so tell several icon buttons
    // apart; the other two classes post to themselves with wxID_ANY.
    wxCommandEvent click(wxEVT_BUTTON, GetId());
    click.SetEventObject(this);
    wxPostEvent(parent, click);
  }
  Refresh();
  event.Skip();
}

void OrvikIconButton::OnLeftUp(wxMouseEvent&) { Refresh(); }

void OrvikIconButton::OnEnter(wxMouseEvent&) {
  hovered = true;
  Refresh();
  SetCursor(wxCursor(wxCURSOR_HAND));
}

void OrvikIconButton::OnLeave(wxMouseEvent&) {
  hovered = false;
  Refresh();
}
