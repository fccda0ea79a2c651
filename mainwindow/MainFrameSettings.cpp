// The settings windows the main window opens and closes.

#include "mainwindow/MainFrame.h"

#include "uibase/OwnedWindow.h"
#include "settings/SettingsWindow.h"

#include <algorithm>

void MainFrame::OnSettings(wxCommandEvent&) {
  settingsWindows.erase(std::remove_if(settingsWindows.begin(), settingsWindows.end(), [](const auto& ref) { return !ref; }),
                        settingsWindows.end());
  auto* window = new SettingsWindow(iniPath, this);
  settingsWindows.emplace_back(window);
  window->SetSize(1000, 600);
  // Placed before it is shown: a window moved after it has been mapped may be left where the
  // window manager put it.
  owned::Show(window, this, owned::CentreOnScreen);
}

void MainFrame::CloseSettingsWindows() {
  for (const auto& ref : settingsWindows)
    if (wxWindow* window = ref.get()) window->Close();
}

void MainFrame::DestroySettingsWindows() {
  // Copied first: each deletion clears its own weak reference.
  const std::vector<wxWeakRef<wxWindow>> open = settingsWindows;
  for (const auto& ref : open) {
    if (auto* window = static_cast<SettingsWindow*>(ref.get())) {
      window->ForgetOwner();
      delete window;
    }
  }
  settingsWindows.clear();
}
