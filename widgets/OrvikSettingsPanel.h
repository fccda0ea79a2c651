#pragma once
// The settings window's page background (scrolling, palette slot 5) and the rounded cards on
// it (slot 0). GUI thread only.

#include "uibase/UiDefinitions.h"

#include <wx/panel.h>
#include <wx/scrolwin.h>

class WidgetOwner;

class OrvikSettingsPanelBackground : public wxScrolledWindow {
 public:
  OrvikSettingsPanelBackground(WidgetOwner* owner, wxWindow* parent, wxWindowID id,
                               const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);
  ~OrvikSettingsPanelBackground() override;

 private:
  WidgetOwner* owner;
  const ThemePalette* palette;
};

class OrvikSettingsPanel : public wxPanel {
 public:
  OrvikSettingsPanel(WidgetOwner* owner, wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                     const wxSize& size = wxDefaultSize);
  ~OrvikSettingsPanel() override;

 private:
  void OnPaint(wxPaintEvent& event);

  WidgetOwner* owner;
  const ThemePalette* palette;
};
