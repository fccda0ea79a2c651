#include "video/ImagePanel.h"  // before anything that includes the system's GL header

#include "mainwindow/MainFrame.h"

#include "mainwindow/PlaybackBar.h"
#include "mainwindow/TimeLine.h"

#include <wx/aui/framemanager.h>
#include <wx/menu.h>

#include <memory>

// Where the main window meets its time line: its creation and pane, the keys and clicks that
// make it the active panel, the hand-over of the frame rate and the per-frame step, and what
// the time line reads of the window (TimeLineOwner); and the key hook, which hands each key to
// the menu, the focused view or the active panel.

void MainFrame::CreateTimeLine() {
  timeLine = new TimeLine(this, wxID_ANY, wxDefaultPosition, wxSize(GetSize().GetWidth(), 400), this);
  timeLine->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& event) {
    MakeTimeLineActive();
    event.Skip();
  });
  RegisterThemedWindow(timeLine);
  activePanel = timeLine;
  timeLine->Refresh();
}

void MainFrame::AddTimeLinePane() {
  auiManager.AddPane(timeLine, wxAuiPaneInfo()
                                   .Name("TimeLine")
                                   .Bottom()
                                   .Layer(1)
                                   .CaptionVisible(false)
                                   .PaneBorder(true)
                                   .BestSize(9999, 150)
                                   .Resizable(false));
}

void MainFrame::MakeTimeLineActive() { activePanel = timeLine; }

double MainFrame::CurrentDelay() const { return live ? live->Delay() : 0; }

bool MainFrame::IsRecording() const { return recorder.IsRecording(); }

std::int64_t MainFrame::FramesBuffered() const { return live ? live->FramesBuffered() : 0; }

void MainFrame::SetActivePanel(wxWindow* panel) { activePanel = panel; }

void MainFrame::TimeLineSetFps() {
  if (timeLine) timeLine->SetFps(int(live->Rate()));
}

void MainFrame::TimeLineNewFrame() {
  if (timeLine) timeLine->OnNewFrame();
}

void MainFrame::RefreshTimeLine() {
  if (timeLine) timeLine->Refresh();
}

void MainFrame::OnKeyDown(wxKeyEvent& event) { event.Skip(); }

// The key hook sees every key first, so Delete is handed to the view that has the focus.
bool MainFrame::DeleteInFocusedView(const wxKeyEvent& event) {
  if (event.GetKeyCode() != WXK_DELETE && event.GetKeyCode() != WXK_NUMPAD_DELETE) return false;
  const wxWindow* focus = wxWindow::FindFocus();
  for (ImagePanelGL* view : {imagePanel, playbackImagePanel}) {
    if (view && focus == view) {
      view->DeleteSelected();
      return true;
    }
  }
  return false;
}

bool MainFrame::RunMenuShortcut(const wxKeyEvent& event) {
  wxMenuBar* bar = GetMenuBar();
  if (!bar) return false;
  constexpr int kModifiers = wxMOD_ALT | wxMOD_CONTROL | wxMOD_SHIFT;
  const int modifiers = event.GetModifiers() & kModifiers;
  const int key = event.GetKeyCode();
  for (std::size_t m = 0; m < bar->GetMenuCount(); ++m) {
    for (wxMenuItem* item : bar->GetMenu(m)->GetMenuItems()) {
      // Read from the item's text, so a translated label's shortcut is the one that acts.
      const std::unique_ptr<wxAcceleratorEntry> accel(item->GetAccel());
      if (!accel || !item->IsEnabled() || (accel->GetFlags() & kModifiers) != modifiers) continue;
      if (wxToupper(accel->GetKeyCode()) != wxToupper(key)) continue;
      wxCommandEvent command(wxEVT_MENU, item->GetId());
      command.SetEventObject(this);
      ProcessWindowEvent(command);
      return true;
    }
  }
  return false;
}

void MainFrame::OnCharHook(wxKeyEvent& event) {
  // A key pressed in another top-level window (the collection name, a dialog) is that window's,
  // and one pressed while a menu is open moves in the menu: the arrows would step the playback.
  auto* from = wxDynamicCast(event.GetEventObject(), wxWindow);
  if (menuShown || !from || wxGetTopLevelParent(from) != this) {
    event.Skip();
    return;
  }
  // The menu's shortcuts come first, whatever has the focus: on GTK the focused control sees a
  // key before the menu's accelerators do. A field keeps the plain keys it types.
  const bool command = event.GetModifiers() & (wxMOD_CONTROL | wxMOD_ALT);
  if ((command || !event.IsNextEventAllowed()) && RunMenuShortcut(event)) return;
  // A focused field lets the keys that type into it travel on, to come back to it as character
  // events: they are the field's, not the active panel's.
  if (event.IsNextEventAllowed()) {
    event.Skip();
    return;
  }
  if (DeleteInFocusedView(event)) return;
  // With no active panel the key goes nowhere; the panel's handler decides whether it travels on.
  if (activePanel && activePanel == timeLine) timeLine->OnKeyDown(event);

  // The playback bar, while it is the active panel, gets the keys instead.
  if (activePanel && activePanel == playbackBar) playbackBar->OnKeyDown(event);
}
