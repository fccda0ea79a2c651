/*
 * Shows a plain colour swatch and, on a click, a popup of fixed colours from which its colour can
 * be replaced. The first press on the button builds the picker, and each press pops it up below. A
 * swatch in the picker keeps its colour as its own background, which the click handler reads back
 * and hands to the button through SelectColour(); that stores it, repaints and queues the event.
 * The button has to outlive its picker, which holds a bare pointer to it.
 */
#include "widgets/ColourPicker.h"

#include <wx/dcbuffer.h>
#include <wx/sizer.h>

#include <array>

namespace {

using Rgb = std::array<unsigned char, 3>;

// Ten columns a row; the odd entries in rows 2 and 4 are part of the palette as it has always been.
const Rgb kGrid[] = {
    {255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255},
    {255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255},
    {255, 204, 204}, {255, 229, 204}, {255, 255, 204}, {229, 255, 204}, {204, 255, 204},
    {204, 255, 203}, {204, 229, 255}, {204, 204, 255}, {229, 204, 255}, {255, 204, 229},
    {255, 153, 153}, {255, 203, 153}, {255, 255, 153}, {203, 255, 153}, {153, 255, 153},
    {153, 255, 203}, {153, 203, 255}, {153, 153, 255}, {203, 153, 255}, {255, 153, 203},
    {255, 102, 102}, {255, 178, 102}, {255, 255, 102}, {178, 255, 102}, {102, 255, 51},
    {102, 255, 178}, {102, 178, 255}, {102, 102, 255}, {178, 102, 255}, {255, 102, 178},
    {255, 51, 51},   {255, 152, 51},  {255, 255, 51},  {152, 255, 51},  {51, 255, 51},
    {51, 255, 152},  {51, 152, 255},  {51, 51, 255},   {152, 51, 255},  {255, 51, 152},
    {255, 0, 0},     {255, 127, 0},   {255, 255, 0},   {127, 255, 0},   {0, 255, 0},
    {0, 255, 127},   {0, 127, 255},   {0, 0, 255},     {127, 0, 255},   {255, 0, 127},
    {204, 0, 0},     {204, 101, 0},   {204, 204, 0},   {101, 204, 0},   {0, 204, 0},
    {0, 204, 101},   {0, 101, 204},   {0, 0, 204},     {101, 0, 204},   {204, 0, 101},
    {153, 0, 0},     {153, 76, 0},    {153, 153, 0},   {76, 153, 0},    {0, 153, 0},
    {0, 153, 76},    {0, 76, 153},    {0, 0, 153},     {76, 0, 153},    {153, 0, 76},
    {102, 0, 0},     {102, 50, 0},    {102, 102, 0},   {50, 102, 0},    {0, 102, 0},
    {0, 102, 50},    {0, 50, 102},    {0, 0, 102},     {50, 0, 102},    {102, 0, 50},
    {51, 0, 0},      {51, 25, 0},     {51, 51, 0},     {25, 51, 0},     {0, 51, 0},
    {0, 51, 25},     {0, 25, 51},     {0, 0, 51},      {25, 0, 51},     {51, 0, 25},
    {0, 0, 0},       {0, 0, 0},       {0, 0, 0},       {0, 0, 0},       {0, 0, 0},
    {0, 0, 0},       {0, 0, 0},       {0, 0, 0},       {0, 0, 0},       {0, 0, 0},
};

const unsigned char kGreys[] = {255, 229, 203, 178, 152, 127, 101, 76, 50, 25, 0};

constexpr int kColumns = 10;

}  // namespace

ColourButton::ColourButton(wxWindow* parent, wxColour colour)
    : wxPanel(parent, -1, wxDefaultPosition, wxSize(20, 20), wxTAB_TRAVERSAL | wxBORDER_NONE, "panel"),
      colour(colour) {
  // wxAutoBufferedPaintDC in OnPaint() requires this style; it also stops the system from erasing
  // the background first, which would flicker.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetBackgroundColour(colour);
  Bind(wxEVT_PAINT, &ColourButton::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, &ColourButton::OnLeftDown, this);
}

ColourButton::~ColourButton() = default;

void ColourButton::SetColour(const wxColour& c) {
  colour = c;
  SetBackgroundColour(c);
  Refresh();
}

void ColourButton::SelectColour(const wxColour& c) {
  // The colour is stored before the event is queued, so a handler that calls GetColour() sees the
  // new one.
  SetColour(c);
  wxCommandEvent picked(wxEVT_BUTTON, wxID_ANY);
  picked.SetEventObject(this);
  wxPostEvent(this, picked);
}

void ColourButton::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(wxBrush(GetBackgroundColour()));
  dc.Clear();
}

void ColourButton::OnLeftDown(wxMouseEvent&) {
  // Made on demand and kept: Dismiss() only hides the popup, so later clicks reuse it. As a child
  // window it is destroyed together with the button.
  if (!picker) picker = new ColourPicker(this, this);
  // The picker's corner goes to the button's bottom left: a client height of 20 gives the client
  // point (0, 20), then converted to the screen.
  picker->PopupAt(this, ClientToScreen(wxPoint(0, GetClientSize().y)));
}

ColourPicker::ColourPicker(wxWindow* parent, ColourButton* owner)
    : wxPopupTransientWindow(parent, wxBORDER_NONE), owner(owner) {
  CreateSwatches();
  SetBackgroundColour(wxColour(200, 200, 200));
  // Needs the sizer that CreateSwatches() sets, since the popup's size comes from it.
  Fit();
}

ColourPicker::~ColourPicker() = default;

void ColourPicker::CreateSwatches() {
  for (const Rgb& c : kGrid) colours.emplace_back(c[0], c[1], c[2], 255);
  for (unsigned char g : kGreys) greys.emplace_back(g, g, g, 255);

  auto makeSwatch = [this](const wxColour& c) {
    auto* swatch = new wxPanel(this, -1, wxDefaultPosition, wxSize(20, 20), wxBORDER_SIMPLE, "panel");
    swatch->SetBackgroundColour(c);
    swatch->Bind(wxEVT_LEFT_DOWN, &ColourPicker::OnSwatchClick, this);
    return swatch;
  };
  // Rounds up so that a part-filled last row still counts: 110 colours give (110 + 9) / 10 = 11
  // rows, 111 would give 12.
  const int rows = int((colours.size() + kColumns - 1) / kColumns);
  auto* grid = new wxGridSizer(rows, kColumns, 0, 0);
  for (const wxColour& c : colours) grid->Add(makeSwatch(c), 1, wxEXPAND);
  auto* greyColumn = new wxBoxSizer(wxVERTICAL);
  for (const wxColour& c : greys) greyColumn->Add(makeSwatch(c), 1);

  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  sizer->Add(grid, 0, wxTOP | wxBOTTOM | wxLEFT, 10);
  sizer->AddSpacer(10);
  sizer->Add(greyColumn, 0, wxTOP | wxBOTTOM | wxRIGHT, 10);
  SetSizer(sizer);
}

void ColourPicker::OnSwatchClick(wxMouseEvent& event) {
  // The handler is bound on the swatches with the picker as receiver, so the event's object, not
  // `this`, tells which one was clicked.
  auto* swatch = dynamic_cast<wxWindow*>(event.GetEventObject());
  if (!swatch) return;
  selected = swatch->GetBackgroundColour();
  owner->SelectColour(selected);
  Dismiss();
}

void ColourPicker::PopupAt(wxWindow* focus, wxPoint screenPosition) {
  Move(screenPosition);
  Popup(focus);
}
