#pragma once
// The kit's non-interactive pieces: a text label, a titled group box and a picture that shows
// the hand cursor. They take their parent's background at every paint, so they blend into any
// panel. GUI thread only.
//
// The label and the picture derive from the toolkit's generic classes: on GTK the native ones
// get no paint and no enter/leave events.

#include "uibase/UiDefinitions.h"

#include <wx/generic/statbmpg.h>
#include <wx/generic/stattextg.h>
#include <wx/panel.h>

class WidgetOwner;
class wxBoxSizer;

// A label in the theme's text colour (slot 4) on its parent's background. Label, font and
// colours change through the toolkit's own setters.
class OrvikStaticText : public wxGenericStaticText {
 public:
  OrvikStaticText(WidgetOwner* owner, wxWindow* parent, wxWindowID id, const wxString& label,
                  const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);
  ~OrvikStaticText() override;

 private:
  void OnPaint(wxPaintEvent& event);

  WidgetOwner* owner;
};

// A titled group box with rounded corners; its children go into innerSizer. Not re-themed:
// it reads its parent's colour at every paint.
class OrvikStaticBox : public wxPanel {
 public:
  // orient: wxHORIZONTAL or wxVERTICAL, the orientation of innerSizer.
  OrvikStaticBox(WidgetOwner* owner, wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                 const wxSize& size, int orient);
  ~OrvikStaticBox() override;

  bool AcceptsFocus() const override { return false; }
  bool AcceptsFocusRecursively() const override { return false; }
  bool AcceptsFocusFromKeyboard() const override { return false; }

  wxBoxSizer* innerSizer;  // owned by the window's sizer

 private:
  void OnPaint(wxPaintEvent& event);

  WidgetOwner* owner;
  const ThemePalette* palette;
  wxString label;
};

// A picture used as a clickable image; its owners bind the clicks. Not registered for
// re-theming by itself.
class OrvikStaticBitmap : public wxGenericStaticBitmap {
 public:
  OrvikStaticBitmap(WidgetOwner* owner, wxWindow* parent, wxWindowID id, const wxBitmapBundle& bitmap,
                    const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);
  ~OrvikStaticBitmap() override;

 private:
  void OnPaint(wxPaintEvent& event);

  WidgetOwner* owner;
  const ThemePalette* palette;
};
