#include "widgets/OrvikPopup.h"

#include "widgets/OrvikComboBox.h"

OrvikPopupWindow::OrvikPopupWindow(wxWindow* parent, OrvikComboBox* owner)
    : wxPopupTransientWindow(parent, wxBORDER_NONE), owner(owner) {}

OrvikPopupWindow::~OrvikPopupWindow() = default;

void OrvikPopupWindow::Dismiss() {
  // A queued call on this window is dropped if the window is destroyed first.
  CallAfter([this] { wxPopupTransientWindow::Dismiss(); });
}

void OrvikPopupWindow::OnDismiss() {
  wxPopupTransientWindow::OnDismiss();
  if (owner) owner->CallAfter(&OrvikComboBox::ClosePopup);
}
