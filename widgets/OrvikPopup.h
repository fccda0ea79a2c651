#pragma once
// The borderless transient popup that holds a combo box's drop-down list. It never hides or
// destroys itself inside one of its own handlers: dismissal is queued, and when the toolkit
// dismisses it (a click outside, loss of activation) it queues its combo box's ClosePopup.
// GUI thread only.

#include <wx/popupwin.h>

class OrvikComboBox;

class OrvikPopupWindow : public wxPopupTransientWindow {
 public:
  OrvikPopupWindow(wxWindow* parent, OrvikComboBox* owner);
  ~OrvikPopupWindow() override;

  // Queues the toolkit's dismissal (which hides the popup).
  void Dismiss() override;

  OrvikComboBox* owner;

 protected:
  void OnDismiss() override;
};
