/*
 * Sets up a scrolling page that leaves its painting to the toolkit, and a card that paints itself
 * as a rounded rectangle. Both register with the owner as themed windows. The card reads the
 * palette and its parent's background at every paint, so a colour change shows at its next
 * repaint, and the palette must stay alive as long as the card can be painted.
 */
#include "widgets/OrvikSettingsPanel.h"

#include "widgets/WidgetOwner.h"

#include <wx/dcbuffer.h>
#include <wx/graphics.h>

#include <memory>

OrvikSettingsPanelBackground::OrvikSettingsPanelBackground(WidgetOwner* owner, wxWindow* parent, wxWindowID id,
                                                           const wxPoint& pos, const wxSize& size)
    : owner(owner), palette(&owner->Palette()) {
  Create(parent, id, pos, size, wxVSCROLL | wxFULL_REPAINT_ON_RESIZE, "panel");
  owner->RegisterThemedWindow(this);
  SetBackgroundColour((*palette)[5]);
  SetScrollRate(5, 5);
}

OrvikSettingsPanelBackground::~OrvikSettingsPanelBackground() = default;

OrvikSettingsPanel::OrvikSettingsPanel(WidgetOwner* owner, wxWindow* parent, wxWindowID id, const wxPoint& pos,
                                       const wxSize& size)
    : owner(owner), palette(&owner->Palette()) {
  // The buffered context in OnPaint asserts without this style.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Create(parent, id, pos, size, wxBORDER_NONE, "panel");
  owner->RegisterThemedWindow(this);
  SetBackgroundColour((*palette)[0]);
  Bind(wxEVT_PAINT, &OrvikSettingsPanel::OnPaint, this);
}

OrvikSettingsPanel::~OrvikSettingsPanel() = default;

void OrvikSettingsPanel::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(wxBrush(GetBackgroundColour()));
  dc.Clear();
  std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
  if (!gc) return;
  const wxSize size = GetClientSize();
  gc->SetPen(*wxTRANSPARENT_PEN);
  // The whole area is filled with the parent's colour first, so the corners outside the rounding
  // blend into the page.
  gc->SetBrush(wxBrush(GetParent()->GetBackgroundColour()));
  gc->DrawRectangle(0, 0, size.x, size.y);
  gc->SetBrush(wxBrush((*palette)[0]));
  gc->DrawRoundedRectangle(0, 0, size.x, size.y, 5);
}
