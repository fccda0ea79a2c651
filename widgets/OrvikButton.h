#pragma once
// The push-type controls of the widget kit: a text button, an entry of the settings window's
// page list and an image button. Each paints itself from its owner's palette.
//
// They derive from a plain wxControl: on GTK a native button gets neither paint nor
// enter/leave events, so it could not draw itself. GUI thread only.

#include "uibase/UiDefinitions.h"
#include "widgets/PointerState.h"

#include <wx/bitmap.h>
#include <wx/control.h>
#include <wx/icon.h>
#include <wx/image.h>

#include <memory>

class WidgetOwner;

// A push button with a text label. Posts wxEVT_BUTTON (id wxID_ANY) to itself when the left
// button comes up after a press on it; the mouse is held from the press, so a release outside
// still clicks. A null owner gives it a private copy of the classic palette.
class OrvikButton : public wxControl {
 public:
  OrvikButton(WidgetOwner* owner, wxWindow* parent, wxWindowID id, const wxString& label,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);
  ~OrvikButton() override;

  // The body colour; shows at the next repaint, posts nothing.
  void SetColour(const wxColour& colour) { fill = colour; }
  const wxColour& GetColour() const { return fill; }

  bool AcceptsFocus() const override { return false; }
  bool AcceptsFocusRecursively() const override { return false; }
  bool AcceptsFocusFromKeyboard() const override { return false; }
  // Repaints, so a disabled button shows faded at once.
  bool Enable(bool enable = true) override;

 protected:
  // A label-sized button like the toolkit's own, for sizers that ask.
  wxSize DoGetBestSize() const override;

 private:
  void OnPaint(wxPaintEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnEnter(wxMouseEvent& event);
  void OnLeave(wxMouseEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);

  WidgetOwner* owner;
  std::unique_ptr<ThemePalette> ownPalette;  // only without an owner
  const ThemePalette* palette;
  wxColour fill;
  PointerState pointer;
};

// An entry of the settings window's page list: a rounded body with a bold label.
// Posts wxEVT_BUTTON (id wxID_ANY) to itself when a press on it is released over it.
class OrvikSettingsButton : public wxControl {
 public:
  // The icon is accepted and not used.
  OrvikSettingsButton(WidgetOwner* owner, wxWindow* parent, wxWindowID id, const wxString& label,
                      const wxPoint& pos, const wxSize& size, const wxIcon& icon);
  ~OrvikSettingsButton() override;

  bool AcceptsFocus() const override { return false; }
  bool AcceptsFocusRecursively() const override { return false; }
  bool AcceptsFocusFromKeyboard() const override { return false; }

  // Body colour; the owner's re-theming writes it.
  wxColour fill;

 private:
  void OnPaint(wxPaintEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnEnter(wxMouseEvent& event);
  void OnLeave(wxMouseEvent& event);

  wxString label;
  wxWindow* parent;
  WidgetOwner* owner;
  const ThemePalette* palette;
  PointerState pointer;
};

// An image button. Posts wxEVT_BUTTON with its own id to its parent on the press.
class OrvikIconButton : public wxControl {
 public:
  // With the default size the button is the image's size plus 2 each way.
  OrvikIconButton(WidgetOwner* owner, wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                  const wxImage& image);
  ~OrvikIconButton() override;

  wxBitmap GetBitmap() const { return bitmap; }
  // Shows at the next repaint.
  void SetBitmap(const wxBitmap& newBitmap) { bitmap = newBitmap; }

  bool AcceptsFocus() const override { return false; }
  bool AcceptsFocusRecursively() const override { return false; }
  bool AcceptsFocusFromKeyboard() const override { return false; }

 private:
  void OnPaint(wxPaintEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnEnter(wxMouseEvent& event);
  void OnLeave(wxMouseEvent& event);

  WidgetOwner* owner;
  wxBitmap bitmap;
  wxWindow* parent;
  bool hovered = false;
  const ThemePalette* palette;
};
