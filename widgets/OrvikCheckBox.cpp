/*
 * Draws and toggles a two-state box. A press only sets `pressed` and enlarges the box; a release
 * inside flips `value` and queues the event, while SetValue() changes the state silently.
 * OnPaint() reads both fields, so the handlers just set them and request a repaint.
 */
#include "widgets/OrvikCheckBox.h"

#include "uibase/Images.h"
#include "widgets/WidgetOwner.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/graphics.h>

#include <memory>

OrvikCheckBox::OrvikCheckBox(WidgetOwner* owner, wxWindow* parent, wxWindowID id, const wxString& label,
                             bool value, const wxPoint& pos, const wxSize& size)
    : value(value), label(label), parent(parent), owner(owner), palette(&owner->Palette()) {
  wxImage image = LoadAsset("Check.png");
  if (image.IsOk()) {
    // Brought to one size whatever the asset's own, then drawn at 12 x 12 in OnPaint().
    if (image.GetWidth() != 32 || image.GetHeight() != 32) image.Rescale(32, 32, wxIMAGE_QUALITY_HIGH);
    tick.CopyFromBitmap(wxBitmap(image));
  }
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Create(parent, id, pos, size, wxBORDER_NONE, wxDefaultValidator, "control");
  SetBackgroundColour(parent->GetBackgroundColour());
  // Default dimensions come from DoGetBestSize(), which reads the `label` member, since the label
  // is not given to the control itself.
  SetInitialSize(size);
  owner->RegisterThemedWindow(this);

  Bind(wxEVT_PAINT, &OrvikCheckBox::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, &OrvikCheckBox::OnLeftDown, this);
  Bind(wxEVT_LEFT_UP, &OrvikCheckBox::OnLeftUp, this);
}

OrvikCheckBox::~OrvikCheckBox() = default;

void OrvikCheckBox::SetValue(bool newValue) {
  value = newValue;
  Refresh();
}

wxSize OrvikCheckBox::DoGetBestSize() const {
  int width = 20, height = 20;
  if (!label.empty()) {
    wxClientDC dc(const_cast<OrvikCheckBox*>(this));
    dc.SetFont(wxFont(10, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
    const wxSize text = dc.GetTextExtent(label);
    width += text.x + 5;
    height = std::max(height, text.y);
  }
  // A label of 60 x 16 gives 20 + 65 + 8 = 93 wide and 20 + 8 = 28 high.
  return wxSize(width + 8, height + 8);
}

void OrvikCheckBox::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
  if (!gc) return;
  const wxSize size = GetClientSize();
  const int w = size.x, h = size.y;
  const wxColour box = value ? (*palette)[2] : (*palette)[1];

  gc->SetPen(*wxTRANSPARENT_PEN);
  gc->SetBrush(wxBrush(parent->GetBackgroundColour()));
  gc->DrawRectangle(0, 0, w, h);

  gc->SetBrush(wxBrush(box));
  // Both boxes share a centre at x = 12, and so does the tick: pressed spans 2 to 22, released 4
  // to 20, the tick 6 to 18.
  if (pressed)
    gc->DrawRoundedRectangle(2, (h - 20) / 2, 20, 20, 8);
  else
    gc->DrawRoundedRectangle(4, (h - 16) / 2, 16, 16, 4);

  if (value && tick.IsOk()) gc->DrawIcon(tick, 6, (h - 12) / 2, 12, 12);
}

void OrvikCheckBox::OnLeftDown(wxMouseEvent& event) {
  pressed = true;
  Refresh();
  event.Skip();
}

void OrvikCheckBox::OnLeftUp(wxMouseEvent& event) {
  event.Skip();
  if (!pressed) return;  // someone else's press
  pressed = false;
  // X11 sends the release to the window of the press, wherever the pointer is: one outside
  // the box is a cancelled press.
  if (GetClientRect().Contains(event.GetPosition())) {
    // Flipped before the event is made, so its integer and GetValue() agree.
    value = !value;
    wxCommandEvent changed(wxEVT_CHECKBOX, GetId());
    changed.SetInt(value ? 1 : 0);
    changed.SetEventObject(this);
    wxPostEvent(this, changed);
  }
  Refresh();
}
