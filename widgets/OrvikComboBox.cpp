/*
 * Draws a closed choice box and, on a click, builds a popup that holds one painted panel per
 * choice. A click on a panel stores its text and index, queues the combo box event and has the
 * popup dismissed; ClosePopup then runs from the event queue and drops the popup together with the
 * pointers into it. The popup pointer doubles as the "open" flag, so whatever ends the list has to
 * lead to ClosePopup. The panels' handlers run on the box and find their entry by the panel's
 * place in choicePanels, which follows the order of choices.
 */
#include "widgets/OrvikComboBox.h"

#include "uibase/Images.h"
#include "widgets/WidgetOwner.h"
#include "widgets/FieldText.h"
#include "widgets/OrvikPopup.h"

#include <wx/dcbuffer.h>
#include <wx/graphics.h>
#include <wx/sizer.h>

#include <algorithm>
#include <memory>

OrvikComboBox::OrvikComboBox(WidgetOwner* owner, wxWindow* parent, wxWindowID id, const wxString& value,
                             const wxPoint& pos, const wxSize& size, const wxArrayString& choices)
    : owner(owner),
      palette(&owner->Palette()),
      fill((*palette)[1]),
      parent(parent),
      value(value),
      choices(choices) {
  // The box paints every pixel itself, corners included; the buffered paint context needs the
  // paint style (a transparent style would make it assert).
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Create(parent, id, pos, size, wxBORDER_NONE, "panel");
  owner->RegisterThemedWindow(this);
  Bind(wxEVT_PAINT, &OrvikComboBox::OnPaint, this);
  // Swallows the erase event, so no background is drawn ahead of OnPaint and the box does not
  // flicker.
  Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
  Bind(wxEVT_ENTER_WINDOW, &OrvikComboBox::OnMouseEnter, this);
  Bind(wxEVT_LEAVE_WINDOW, &OrvikComboBox::OnMouseLeave, this);
  Bind(wxEVT_LEFT_DOWN, &OrvikComboBox::OnLeftDown, this);

  wxImage image(10, 10);  // black until the picture loads
  const wxImage loaded = LoadAsset("ComboBoxArrow.png", wxBITMAP_TYPE_ANY);
  // A picture that fails to load leaves the 10 x 10 black square, so arrow is a valid bitmap
  // either way.
  if (loaded.IsOk()) image = loaded;
  arrow = wxBitmap(image);

  SetBackgroundColour(parent->GetBackgroundColour());
  Refresh();
}

OrvikComboBox::~OrvikComboBox() {
  // The list is our child and would go with us, but it must not call back into a half-gone box.
  if (popup) {
    popup->owner = nullptr;
    popup->Destroy();
    popup = nullptr;
  }
}

wxString OrvikComboBox::GetString(int n) const {
  if (n < 0 || std::size_t(n) >= choices.size()) return wxString();
  return choices[std::size_t(n)];
}

void OrvikComboBox::SetSelection(int n) {
  if (n < 0 || std::size_t(n) >= choices.size()) return;
  value = choices[std::size_t(n)];
  selection = n;
}

// The colour lasts until the pointer next enters or leaves, since both handlers set fill from the
// palette again.
void OrvikComboBox::SetColour(wxColour colour) { fill = colour; }

void OrvikComboBox::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
  if (!gc) return;
  const wxSize size = GetClientSize();
  const int w = size.x, h = size.y;
  gc->SetPen(*wxTRANSPARENT_PEN);
  // The corners outside the rounded body take the parent's colour, which makes the rectangular
  // window look rounded.
  gc->SetBrush(wxBrush(parent->GetBackgroundColour()));
  gc->DrawRectangle(0, 0, w, h);

  gc->SetBrush(wxBrush(fill));
  gc->SetPen(pointer.hovered ? wxPen((*palette)[4], 1) : *wxTRANSPARENT_PEN);
  gc->DrawRoundedRectangle(0, 0, w - 2, h - 2, 6);

  const wxFont font(fieldtext::FieldPointSize(h), wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL);
  gc->SetFont(font, (*palette)[4]);
  double tw = 0, th = 0;
  gc->GetTextExtent(value, &tw, &th);
  // Centred on the body, which is two pixels shorter than the window: with h = 30 and a text 16
  // high, the top is 14 - 8 = 6.
  gc->DrawText(value, 10, (h - 2) / 2 - th / 2);

  gc->SetBrush(*wxBLACK_BRUSH);
  gc->DrawBitmap(arrow, w - 17, h / 2 - 5, 10, 10);
}

void OrvikComboBox::OnMouseEnter(wxMouseEvent&) {
  fill = (*palette)[pointer.Enter()];
  SetCursor(wxCursor(wxCURSOR_HAND));
  Refresh();
}

void OrvikComboBox::OnMouseLeave(wxMouseEvent&) {
  fill = (*palette)[pointer.Leave()];
  Refresh();
}

void OrvikComboBox::OnLeftDown(wxMouseEvent&) {
  if (popup) {
    // Dismiss only queues its work, as does the ClosePopup call below, so the popup is not torn
    // down while this click is still being handled.
    popup->Dismiss();
    owner->OwnerWindow()->SetFocus();
    // Our own dismissal does not reach OnDismiss; without this the box would stay "open".
    CallAfter(&OrvikComboBox::ClosePopup);
  } else {
    OpenPopup();
  }
  Refresh();
}

// The order matters: the panels are children of popup and are added to listSizer, so both must
// exist before CreateChoicePanels runs, and Fit needs the finished panels.
void OrvikComboBox::OpenPopup() {
  // A list without entries would be a window of no height; there is nothing to choose.
  if (choices.empty() || popup) return;
  const wxSize box = GetClientSize();
  const int n = int(choices.size());
  popup = new OrvikPopupWindow(this, this);
  popup->SetBackgroundColour((*palette)[1]);
  // The list hangs from the box's bottom left corner; a popup is placed in screen coordinates,
  // hence the conversion.
  popup->Move(ClientToScreen(wxPoint(0, box.y)));
  // A provisional size: four choices under a 200 x 30 box give 198 x 120, until Fit sets the final
  // one from the panels and their borders.
  popup->SetSize(box.x - 2, n * box.y);
  listSizer = new wxBoxSizer(wxVERTICAL);
  CreateChoicePanels();
  popup->SetSizer(listSizer);
  listSizer->Fit(popup);
  popup->Popup(this);
}

void OrvikComboBox::CreateChoicePanels() {
  const wxSize box = GetClientSize();
  choicePanels.clear();
  for (std::size_t i = 0; i < choices.size(); ++i) {
    auto* panel = new wxPanel(popup, -1, wxDefaultPosition, box, wxTAB_TRAVERSAL | wxBORDER_NONE, "panel");
    // Panel i must stand for choices[i], because ChoiceIndexOf returns the panel's place here as
    // the entry's index.
    choicePanels.push_back(panel);
    panel->SetBackgroundStyle(wxBG_STYLE_PAINT);  // painted through a buffered context
    panel->SetBackgroundColour((*palette)[1]);
    panel->Bind(wxEVT_ENTER_WINDOW, &OrvikComboBox::OnChoiceEnter, this);
    panel->Bind(wxEVT_LEAVE_WINDOW, &OrvikComboBox::OnChoiceLeave, this);
    panel->Bind(wxEVT_LEFT_DOWN, &OrvikComboBox::OnChoiceClick, this);
    panel->Bind(wxEVT_PAINT, &OrvikComboBox::OnChoicePaint, this);
    panel->SetWindowStyle(wxTRANSPARENT_WINDOW);
    listSizer->Add(panel, 1, wxEXPAND | wxALL, 1);
    panel->Refresh();
  }
}

// Climbs from the sender through its parents until it meets an entry panel; the third panel gives
// 2. The popup ends the climb, as no entry lies above it. Once ClosePopup has emptied
// choicePanels, a late event gets -1 and the handlers return.
int OrvikComboBox::ChoiceIndexOf(const wxEvent& event) const {
  auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
  for (; window; window = window->GetParent()) {
    const auto found = std::find(choicePanels.begin(), choicePanels.end(), window);
    if (found != choicePanels.end()) return int(found - choicePanels.begin());
    if (window == popup) break;
  }
  return -1;
}

void OrvikComboBox::OnChoiceEnter(wxMouseEvent& event) {
  const int i = ChoiceIndexOf(event);
  if (i < 0) return;
  // The highlight is kept as the panel's background colour, which OnChoicePaint fills with;
  // OnChoiceLeave puts slot 1 back.
  choicePanels[std::size_t(i)]->SetBackgroundColour((*palette)[2]);
  choicePanels[std::size_t(i)]->Refresh();
}

void OrvikComboBox::OnChoiceLeave(wxMouseEvent& event) {
  const int i = ChoiceIndexOf(event);
  if (i < 0) return;
  choicePanels[std::size_t(i)]->SetBackgroundColour((*palette)[1]);
  choicePanels[std::size_t(i)]->Refresh();
}

void OrvikComboBox::OnChoicePaint(wxPaintEvent& event) {
  auto* panel = dynamic_cast<wxWindow*>(event.GetEventObject());
  if (!panel) return;
  // The panel is cleared before its index is looked up, so one without an index still shows a
  // plain background.
  wxAutoBufferedPaintDC dc(panel);
  dc.SetBackground(wxBrush(panel->GetBackgroundColour()));
  dc.Clear();
  const int i = ChoiceIndexOf(event);
  if (i < 0) return;
  std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
  if (!gc) return;
  // This is the height of the closed box, not of the panel, so an entry gets the same font size as
  // the box's own text.
  const int h = GetClientSize().y;
  const wxFont font(fieldtext::FieldPointSize(h), wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL);
  gc->SetFont(font, (*palette)[4]);
  gc->DrawText(choices[std::size_t(i)], 4, h / 6);
}

void OrvikComboBox::OnChoiceClick(wxMouseEvent& event) {
  const int i = ChoiceIndexOf(event);
  if (i < 0 || std::size_t(i) >= choices.size()) return;
  value = choices[std::size_t(i)];
  wxCommandEvent chosen(wxEVT_COMBOBOX, wxID_ANY);
  chosen.SetInt(i);
  chosen.SetString(value);
  chosen.SetEventObject(this);
  // Posting only queues the event, so SelectChoice below has set the selection before a listener
  // runs. Processing it here at once would show listeners the previous index.
  wxPostEvent(this, chosen);
  SelectChoice(i);
  // Queued because ClosePopup destroys the popup, and with it the panel whose click is being
  // handled right now.
  CallAfter(&OrvikComboBox::ClosePopup);
}

// Does not check i: the caller must already have tested it against choices, as OnChoiceClick does.
void OrvikComboBox::SelectChoice(int i) {
  value = choices[std::size_t(i)];
  selection = i;
  if (popup) popup->Dismiss();
  Refresh();
}

void OrvikComboBox::ClosePopup() {
  if (popup) {
    // The popup owns its sizer and its entry panels: destroying it destroys each of them once.
    popup->owner = nullptr;
    popup->Destroy();
    popup = nullptr;
  }
  // These pointed into the popup just given up, so they are reset with it; the next OpenPopup
  // fills them afresh.
  choicePanels.clear();
  listSizer = nullptr;
  Refresh();
}
