/*
 * Builds the menu bar from a table, runs its commands, and opens and closes the playback area on
 * the right. That area is built once, at the first OpenVideo; ClosePlayback only hides its pane,
 * and a later OpenVideo shows it again. activePanel records which side the user works in: closing
 * hands it back to the time line, and the mirror commands act only while it is there. A timer
 * started by OnOpenFileLocation collects ended launcher children and stops when none is left.
 */
#include "video/ImagePanel.h"  // before anything that includes the system's GL header

#include "uibase/Tell.h"
#include "uibase/WxText.h"
#include "mainwindow/MainFrame.h"
#include "mainwindow/PlaybackBar.h"
#include "mainwindow/TimeLine.h"
#include "widgets/OrvikStatic.h"

#include <wx/filedlg.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/timer.h>

// The menu bar, the playback area on the right and the commands behind the menus.

namespace {

// How often the ended xdg-open children are collected while any runs, in milliseconds.
constexpr int kReapMs = 500;

// A separator holds null in its other members, so id has to be tested before they are read.
struct MenuItem {
  int id;  // 0: a separator
  const char* key;
  const char* text;  // the English default; a shortcut follows the tab
  void (MainFrame::*command)(wxCommandEvent&);
};

// key is the menu's branch in the language table: the title is looked up under menu, key, "head",
// and an entry under menu, key and its own key, as in menu, file, open.
struct Menu {
  const char* key;
  const char* title;
  std::vector<MenuItem> items;
};

// Built at the first call and kept for the run. It holds only the English defaults; CreateMenuBar
// translates them each time it builds a bar.
const std::vector<Menu>& MenuTable() {
  static const std::vector<Menu> table = {
      {"file",
       "File",
       {{MainFrame::kMenuOpen, "open", "Open Video\tCtrl+O", &MainFrame::OnOpenClicked},
        {MainFrame::kMenuFileLocation, "location", "Open file location", &MainFrame::OnOpenFileLocation},
        {0, nullptr, nullptr, nullptr},
        {MainFrame::kMenuQuit, "quit", "Quit program\tCtrl+Q", &MainFrame::OnQuit}}},
      {"image",
       "Image",
       {{MainFrame::kMenuMirrorHorizontally, "mirror", "Mirror Image Horizontally", &MainFrame::OnMirrorHorizontally},
        {MainFrame::kMenuMirrorVertically, "mirrorvertical", "Mirror Image Vertically",
         &MainFrame::OnMirrorVertically}}},
      {"settings", "Settings", {{MainFrame::kMenuSettings, "settings", "Settings\tCtrl+S", &MainFrame::OnSettings}}},
  };
  return table;
}

}  // namespace

void MainFrame::CreateMenuBar() {
  auto* bar = new wxMenuBar();
  for (const Menu& menu : MenuTable()) {
    auto* items = new wxMenu();
    for (const MenuItem& item : menu.items) {
      if (item.id == 0) {
        items->AppendSeparator();
        continue;
      }
      items->Append(item.id, TranslateWx({"menu", menu.key, item.key}, item.text));
      Bind(wxEVT_MENU, item.command, this, item.id);
    }
    bar->Append(items, TranslateWx({"menu", menu.key, "head"}, menu.title));
  }
  // Made once, even when the menu bar is built again; a second Bind would add another handler.
  if (!launcherTimer) {
    launcherTimer = std::make_unique<wxTimer>(this);
    Bind(
        wxEVT_TIMER,
        [this](wxTimerEvent&) {
          for (const tell::Wording& failure : desktopOpener.Reap()) tell::Error(*this, failure);
          // Runs only while children are waiting; the next OnOpenFileLocation starts it again.
          if (!desktopOpener.Waiting()) launcherTimer->Stop();
        },
        launcherTimer->GetId());
  }
  SetFocus();
  SetMenuBar(bar);
}

void MainFrame::OnOpenClicked(wxCommandEvent&) {
  wxFileDialog dialog(nullptr, "Open Video File", "", "", "Video files (*.mp4)|*.mp4;*.MP4",
                      wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition, wxDefaultSize, "filedlg");
  // Cancelling leaves openedVideoPath and the playback area as they were.
  if (dialog.ShowModal() != wxID_OK) return;
  openedVideoPath = ToUtf8(dialog.GetPath());
  OpenVideo(std::string(openedVideoPath));
}

void MainFrame::OpenVideo(const std::string& path) {
  // The image panel doubles as the mark that the whole area has been built, since nothing here
  // destroys it on closing.
  if (!playbackImagePanel) {
    rightPanel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE, "panel");
    // The live view's attributes, copied.
    playbackImagePanel = new ImagePanelGL(this, rightPanel, wxID_ANY, wxDefaultPosition, wxDefaultSize, glAttributes);
    playbackImagePanel->paintOnArrival = true;
    playbackStrip = new wxPanel(rightPanel, wxID_ANY, wxDefaultPosition, wxSize(10000, 25), wxBORDER_NONE, "panel");
    RegisterThemedWindow(playbackStrip);
    playbackBar = new PlaybackBar(rightPanel, wxID_ANY, wxDefaultPosition, wxDefaultSize, this, playbackImagePanel);
    auto makeBarActive = [this](wxMouseEvent& event) {
      activePanel = playbackBar;
      // Skipped so that the clicked window's own handling of the click still runs.
      event.Skip();
    };
    playbackImagePanel->Bind(wxEVT_LEFT_DOWN, makeBarActive);
    RegisterThemedWindow(playbackBar);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(playbackStrip, 0, wxALL, 0);
    sizer->Add(playbackImagePanel, 1, wxEXPAND);
    sizer->Add(playbackBar, 0, wxEXPAND);
    rightPanel->SetSizer(sizer);
    Refresh();

    closeButton = new OrvikStaticBitmap(this, playbackStrip, wxID_ANY, wxBitmapBundle(wxBitmap(closeImage)));
    auto* strip = new wxBoxSizer(wxHORIZONTAL);
    // Takes up the free width and so keeps the close button at the right end.
    strip->AddStretchSpacer(1);
    strip->Add(closeButton, 0, wxALIGN_CENTER_VERTICAL);
    playbackStrip->SetSizer(strip);
    // The click closes the area and goes no further.
    closeButton->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) { ClosePlayback(); });

    auiManager.AddPane(rightPanel, wxAuiPaneInfo()
                                       .Name("RightPanel")
                                       .Right()
                                       .Layer(1)
                                       .Row(2)
                                       .CaptionVisible(false)
                                       .PaneBorder(false)
                                       .Resizable(true));
    LayOutPlaybackPane();
    playbackBar->Bind(wxEVT_LEFT_DOWN, makeBarActive);
    // Keys stay with the time line until the user clicks into the playback area.
  } else {
    wxAuiPaneInfoArray& panes = auiManager.GetAllPanes();
    // Shows every hidden pane the manager holds, not just the playback one.
    for (std::size_t i = 0; i < panes.GetCount(); ++i)
      if (!panes.Item(i).IsShown()) panes.Item(i).Show();
    // Unlike the first opening, a later one moves the keys to the playback bar at once.
    activePanel = playbackBar;
    // Back as first opened, not at whatever width the hidden dock kept.
    LayOutPlaybackPane();
    playbackBar->SetFocusIgnoringChildren();
  }
  // Comes last in both cases, when the bar and its view exist and the pane has been laid out.
  playbackBar->OpenVideo(std::string(path));
}

// With a camera the pipeline's OpeningDate counts and now is ignored. Otherwise, also in a window
// that has no pipeline, the text is made from now.
std::string MainFrame::ExportDate(const std::tm& now) const {
  return live && live->HasCamera() ? live->OpeningDate() : recording::DateText(now);
}

std::filesystem::path MainFrame::ExportFolder() const { return dayFolder; }

// In a window 1600 wide the pane asks for 1600 and may not go below 800 during Update. The bar's
// own minimum width then replaces the 800, so the user can drag the pane narrower afterwards.
// rightPanel must already be managed by auiManager.
void MainFrame::LayOutPlaybackPane() {
  const int width = GetSize().GetWidth();
  wxAuiPaneInfo& pane = auiManager.GetPane(rightPanel);
  pane.BestSize(width, -1).MinSize(width / 2, -1);
  auiManager.Update();
  // The wide minimum holds for this layout only; after it the pane keeps the bar whole.
  pane.MinSize(playbackBar->GetMinSize().x, -1);
}

void MainFrame::ClosePlayback() {
  if (!rightPanel) return;
  wxAuiPaneInfo& pane = auiManager.GetPane(rightPanel);
  // For a window it does not manage, GetPane returns an invalid pane rather than failing.
  if (!pane.IsOk()) return;
  // The focus leaves the area before it hides: a hidden window would keep the keys.
  if (timeLine) timeLine->SetFocusIgnoringChildren();
  pane.Hide();
  auiManager.Update();
  // Asked again after the layout, so the focus ends on the time line even if hiding the pane moved
  // it.
  if (timeLine) timeLine->SetFocusIgnoringChildren();
  activePanel = timeLine;
  playbackBar->CloseVideo();
}

void MainFrame::OnOpenFileLocation(wxCommandEvent&) {
  // Only a failure to start is told here; one that shows when the child ends is told by the
  // timer's handler.
  if (const auto failure = desktopOpener.Open(programFolder)) {
    tell::Error(*this, *failure);
    return;
  }
  // A running timer is left alone, because starting it again would put off the collection already
  // due.
  if (launcherTimer && !launcherTimer->IsRunning()) launcherTimer->Start(kReapMs);
}

void MainFrame::OnQuit(wxCommandEvent&) {
  live->ReleaseCapture();
  // False makes this a request, which a close handler may veto.
  Close(false);
}

void MainFrame::OnMirrorHorizontally(wxCommandEvent&) {
  // Does nothing while the playback bar is active, so the live picture is not flipped behind the
  // user's back.
  if (activePanel == timeLine && imagePanel) imagePanel->MirrorImage(wxHORIZONTAL);
}

void MainFrame::OnMirrorVertically(wxCommandEvent&) {
  if (activePanel == timeLine && imagePanel) imagePanel->MirrorImage(wxVERTICAL);
}

void MainFrame::StopPlayback() {
  if (playbackBar) playbackBar->CloseVideo();
  if (launcherTimer) {
    // Stopped before it is destroyed, as its handler uses launcherTimer. OnOpenFileLocation tests
    // for the null pointer left here.
    launcherTimer->Stop();
    launcherTimer.reset();
  }
}
