#pragma once
// A small frame that owns widgets and picture views in tests of the kit and the view, so they
// build without the main window. Its members are public for the tests to set and read.

#include "uibase/UiDefinitions.h"
#include "video/ViewOwner.h"

#include <wx/frame.h>
#include <wx/weakref.h>

#include <atomic>
#include <vector>

namespace testenv {

class TestOwner : public wxFrame, public ViewOwner {
 public:
  explicit TestOwner(const wxString& title);

  // Takes the palette and re-colours the registered windows, as a theme change does.
  void ApplyTheme(const ThemePalette& palette);

  const ThemePalette& Palette() const override { return themePalette; }
  void RegisterThemedWindow(wxWindow* window) override;
  wxWindow* OwnerWindow() override { return this; }
  int ToolMode() const override { return toolMode; }
  bool ShowsRecordingMarkIn(const ImagePanelGL* view) const override {
    return isRecording.load() && imagePanel == view;
  }

  ThemePalette themePalette = ClassicPalette;
  std::vector<wxWeakRef<wxWindow>> themedWindows;
  int toolMode = 0;
  std::atomic<bool> isRecording{false};
  const ImagePanelGL* imagePanel = nullptr;  // the view that counts as the live one
};

}  // namespace testenv
