/*
 * Draws a text label, a titled box and a picture through their own paint handlers. Each
 * constructor sets the paint background style, which the buffered paint context needs, before it
 * creates the window. A paint first copies the parent's colour into the window and then clears to
 * it, so a recoloured parent shows at the next repaint. The box also nests two sizers that keep
 * its children clear of frame and title.
 */
#include "widgets/OrvikStatic.h"

#include "widgets/WidgetOwner.h"

#include <wx/dcbuffer.h>
#include <wx/graphics.h>
#include <wx/sizer.h>

#include <memory>

namespace {

// Stores the colour in the window, where ClearWithBackground reads it, so this must run first. A
// window without a parent keeps its own colour.
void TakeParentBackground(wxWindow* window) {
  if (wxWindow* parent = window->GetParent()) window->SetBackgroundColour(parent->GetBackgroundColour());
}

void ClearWithBackground(wxDC& dc, const wxWindow* window) {
  dc.SetBackground(wxBrush(window->GetBackgroundColour()));
  dc.Clear();
}

}  // namespace

// ---- OrvikStaticText -----------------------------------------------------------------------

OrvikStaticText::OrvikStaticText(WidgetOwner* owner, wxWindow* parent, wxWindowID id, const wxString& label,
                                 const wxPoint& pos, const wxSize& size)
    : owner(owner) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Create(parent, id, label, pos, size, 0, "staticText");
  owner->RegisterThemedWindow(this);
  SetForegroundColour(owner->Palette()[4]);
  SetBackgroundColour(parent->GetBackgroundColour());
  Bind(wxEVT_PAINT, &OrvikStaticText::OnPaint, this);
  // Not skipping the event stops a separate erase, which could flicker before the buffered paint.
  Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
}

OrvikStaticText::~OrvikStaticText() = default;

void OrvikStaticText::OnPaint(wxPaintEvent&) {
  TakeParentBackground(this);
  wxAutoBufferedPaintDC dc(this);
  ClearWithBackground(dc, this);
  dc.SetFont(GetFont());
  dc.SetTextForeground(GetForegroundColour());
  dc.DrawText(GetLabel(), 0, 0);
}

// ---- OrvikStaticBox ------------------------------------------------------------------------

OrvikStaticBox::OrvikStaticBox(WidgetOwner* owner, wxWindow* parent, wxWindowID id, const wxString& label,
                               const wxPoint& pos, const wxSize& size, int orient)
    : owner(owner), palette(&owner->Palette()), label(label) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Create(parent, id, pos, size, wxBORDER_NONE, "panel");
  SetBackgroundColour(owner->OwnerWindow()->GetBackgroundColour());
  auto* outer = new wxBoxSizer(wxVERTICAL);
  innerSizer = new wxBoxSizer(orient);
  outer->AddSpacer(5);  // room for the title
  // innerSizer gets all the space left: in a 200 by 100 box, 184 by 79 pixels starting at (8, 13).
  outer->Add(innerSizer, 1, wxEXPAND | wxALL, 8);
  SetSizer(outer);
  Bind(wxEVT_PAINT, &OrvikStaticBox::OnPaint, this);
}

OrvikStaticBox::~OrvikStaticBox() = default;

void OrvikStaticBox::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  TakeParentBackground(this);
  ClearWithBackground(dc, this);
  std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
  if (!gc) return;
  const wxSize size = GetClientSize();
  const int w = size.x, h = size.y;
  const wxBrush parentBrush(GetBackgroundColour());

  gc->SetPen(*wxTRANSPARENT_PEN);
  gc->SetBrush(parentBrush);
  gc->DrawRectangle(0, 0, w, h);

  gc->SetPen(wxPen((*palette)[1], 1, wxPENSTYLE_SOLID));
  // Kept short of the client size so that the right and bottom edges are not cut off.
  gc->DrawRoundedRectangle(0, 0, w - 3, h - 3, 12);

  gc->SetFont(wxFont(9, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL), (*palette)[4]);
  double tw = 0, th = 0;
  gc->GetTextExtent(label, &tw, &th);

  // The gap in the frame's top edge behind the title.
  gc->SetPen(*wxTRANSPARENT_PEN);
  // Drawn after the frame, to cover its line, and before the title. With w = 200 and a title 60
  // wide, the gap runs from x = 55 to 145 and the text starts at 70.
  gc->DrawRectangle(w / 2 - tw / 2 - 15, 0, tw + 30, 20);
  gc->DrawText(label, w / 2 - tw / 2, -2);
}

// ---- OrvikStaticBitmap ---------------------------------------------------------------------

OrvikStaticBitmap::OrvikStaticBitmap(WidgetOwner* owner, wxWindow* parent, wxWindowID id,
                                     const wxBitmapBundle& bitmap, const wxPoint& pos, const wxSize& size)
    : owner(owner), palette(owner ? &owner->Palette() : nullptr) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Create(parent, id, bitmap, pos, size, 0, "staticBitmap");
  SetBackgroundColour(parent->GetBackgroundColour());
  Bind(wxEVT_PAINT, &OrvikStaticBitmap::OnPaint, this);
  Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
  // Both cursor handlers skip the event so that other enter and leave handlers still run.
  Bind(wxEVT_ENTER_WINDOW, [this](wxMouseEvent& event) {
    SetCursor(wxCursor(wxCURSOR_HAND));
    event.Skip();
  });
  Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& event) {
    SetCursor(wxCursor(wxCURSOR_ARROW));
    event.Skip();
  });
}

OrvikStaticBitmap::~OrvikStaticBitmap() = default;

void OrvikStaticBitmap::OnPaint(wxPaintEvent&) {
  TakeParentBackground(this);
  wxAutoBufferedPaintDC dc(this);
  ClearWithBackground(dc, this);
  const wxBitmap bitmap = GetBitmap();
  // Without a valid bitmap only the background shows. The last argument applies the bitmap's mask,
  // if it has one.
  if (bitmap.IsOk()) dc.DrawBitmap(bitmap, 0, 0, true);
}
