/*
 * Builds the main window and owns what its parts share: palette, language tables, preferences,
 * recorder, server and live pipeline. The constructor works in order of need: preferences, theme
 * and language come first, because the controls take colours and labels from them, then the
 * controls, sizers, panes and event bindings, and the first showing near the end. The destructor
 * ends the threads that call into the window before the objects they use go. Texts are looked up
 * in the chosen language, then in English, then in the caller's default.
 */
#include "mainwindow/MainFrame.h"

#include "video/ImagePanel.h"  // before anything that includes the system's GL header

#include "uibase/Images.h"
#include "uibase/Tell.h"
#include "uibase/WxText.h"
#include "library/OrvikServer.h"
#include "mainwindow/Language.h"
#include "mainwindow/TimeLine.h"
#include "platform/Log.h"
#include "platform/Network.h"
#include "platform/Paths.h"
#include "services/ServiceHosts.h"
#include "widgets/OrvikButton.h"
#include "widgets/OrvikComboBox.h"
#include "widgets/OrvikStatic.h"

#include <wx/aui/dockart.h>
#include <wx/display.h>
#include <wx/filefn.h>
#include <wx/icon.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/timer.h>

#include <algorithm>
#include <utility>

MainFrame::MainFrame(const wxString& title)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE, "frame") {
  uiTimer = std::make_unique<wxTimer>(this);
  live = std::make_unique<LivePipeline>(*this, preferences, recorder);
  WriteLog("start of mainframe init");
  const auto icon = paths::FindDataFile("Assets/favicon.ico");
  if (wxFileExists(ToWx(icon.string()))) SetIcon(wxIcon(ToWx(icon.string()), wxBITMAP_TYPE_ICO));
  InitPreferences();
  server = std::make_unique<OrvikServer>(ReadServiceHosts(iniPath).serverPort, net::ListInterfaces());
  appVersion = GetAppVersion();
  DetectGpuVendor();
  WriteLog("after Ini is read");
  // Read before any control is created, since the code below takes colours straight from
  // themePalette.
  ReadTheme(true);
  SetBackgroundColour(themePalette[0]);
  LoadLanguage();

  auiManager.SetManagedWindow(this);
  // Needed before the PNG assets below are loaded, and added only when no handler is registered
  // yet.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  mainSizer = new wxBoxSizer(wxVERTICAL);
  SetSize(1280, 720);
  Maximize(true);
  // Stays hidden while the controls are built; Show comes once the layout and sizes are settled.
  Hide();

  mainPanel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE, "panel");
  // The bar joins mainSizer without wxEXPAND. Because it asks for more width than any window has,
  // the sizer cuts it to the full width available.
  topBar = new wxPanel(mainPanel, wxID_ANY, wxDefaultPosition, wxSize(999999, 25), wxTAB_TRAVERSAL | wxBORDER_NONE,
                       "panel");
  topBar->SetBackgroundColour(themePalette[0]);
  RegisterThemedWindow(topBar);

  CreateLiveView();
  CreateToolButtons();
  CreateTimeLine();

  displayFpsLabel = new OrvikStaticText(this, topBar, wxID_ANY, "Fps: NULL");
  tickLabel = new OrvikStaticText(this, topBar, wxID_ANY, "NULL ms");
  captureFpsLabel = new OrvikStaticText(this, topBar, wxID_ANY, "Fps: NULL");
  captureMsLabel = new OrvikStaticText(this, topBar, wxID_ANY, "NULL ms");
  for (wxWindow* label : {displayFpsLabel, tickLabel, captureFpsLabel, captureMsLabel}) RegisterThemedWindow(label);
  // Each figure keeps room for its widest text, the "NULL" it shows before it has a figure
  // included, so the window's minimum size never cuts one.
  const std::pair<OrvikStaticText*, const char*> widest[] = {{displayFpsLabel, "Fps: 240.00"},
                                                             {tickLabel, "0000.00 ms"},
                                                             {captureFpsLabel, "Fps: 1000"},
                                                             {captureMsLabel, "0000 ms"}};
  for (const auto& [label, text] : widest)
    label->SetMinSize(wxSize(std::max(label->GetTextExtent(text).x, label->GetTextExtent(label->GetLabel()).x), -1));

  fpsImage = LoadAsset("fpsicon.png");
  timeImage = LoadAsset("TimeIcon.png");
  if (fpsImage.IsOk()) fpsImage.Rescale(22, 22, wxIMAGE_QUALITY_HIGH);
  if (timeImage.IsOk()) timeImage.Rescale(20, 20, wxIMAGE_QUALITY_HIGH);
  ReplaceWhite(fpsImage, themePalette[2]);
  ReplaceWhite(timeImage, themePalette[2]);
  fpsIconBitmap = new wxStaticBitmap(topBar, wxID_ANY, wxBitmap(fpsImage), wxDefaultPosition, wxDefaultSize, 0,
                                     "staticBitmap");
  timeIconBitmap = new wxStaticBitmap(topBar, wxID_ANY, wxBitmap(timeImage), wxDefaultPosition, wxDefaultSize, 0,
                                      "staticBitmap");
  RegisterThemedWindow(timeIconBitmap);
  RegisterThemedWindow(fpsIconBitmap);

  auto* separator = new OrvikStaticText(this, topBar, wxID_ANY, " | ");
  separator->SetForegroundColour(themePalette[4]);

  mainSizer->Add(topBar, 0, wxALL, 0);
  viewSizer = new wxBoxSizer(wxHORIZONTAL);
  mainSizer->Add(viewSizer, 1, wxEXPAND | wxALL, 0);
  // Null when the live view could not be created; the row then stays empty but keeps its place in
  // the layout.
  if (imagePanel) viewSizer->Add(imagePanel, 1, wxEXPAND | wxALL, 0);
  mainPanel->SetSizer(mainSizer);
  mainPanel->Layout();
  mainPanel->Refresh();

  // Has to leave at least one name, because the combo box takes cameraNames[0] as its first text.
  FillCameraLists();
  auto* cameraLabel = new OrvikStaticText(this, topBar, wxID_ANY, TranslateWx({"toppanel", "camera"}, "Camera:"));
  cameraLabel->SetForegroundColour(themePalette[4]);
  cameraCombo = new OrvikComboBox(this, topBar, wxID_ANY, cameraNames[0], wxDefaultPosition, wxSize(225, 20),
                                  cameraNames);
  cameraCombo->Bind(wxEVT_COMBOBOX, &MainFrame::OnCameraSelected, this);

  auto* bar = new wxBoxSizer(wxHORIZONTAL);
  auto add = [bar](wxWindow* w) { bar->Add(w, 0, wxALIGN_CENTER_VERTICAL, 0); };
  bar->AddSpacer(15);
  add(cameraLabel);
  add(cameraCombo);
  bar->AddStretchSpacer(1);
  add(grabButton);
  bar->AddSpacer(5);
  add(lineButton);
  bar->AddSpacer(5);
  add(squareButton);
  bar->AddSpacer(5);
  add(gridButton);
  bar->AddSpacer(25);
  add(separator);
  bar->AddSpacer(25);
  add(fpsIconBitmap);
  bar->AddSpacer(5);
  add(displayFpsLabel);
  bar->AddSpacer(25);
  add(timeIconBitmap);
  bar->AddSpacer(5);
  add(tickLabel);
  bar->AddSpacer(25);
  add(captureFpsLabel);
  bar->AddSpacer(25);
  add(captureMsLabel);
  // Three equal stretch spacers share the spare width, one left of the tools and two right of the
  // figures. With 300 pixels to spare, 100 go between the camera box and the tools, and 100 + 100
  // + 100 fixed pixels follow the last figure.
  bar->AddStretchSpacer(1);
  for (int i = 0; i < 4; ++i) bar->AddSpacer(25);
  bar->AddStretchSpacer(1);
  topBar->SetSizer(bar);

  // Button events climb from the top bar to the frame, so the tools are bound here by their ids.
  Bind(wxEVT_BUTTON, &MainFrame::OnGrabTool, this, grabButton->GetId());
  Bind(wxEVT_BUTTON, &MainFrame::OnLineTool, this, lineButton->GetId());
  Bind(wxEVT_BUTTON, &MainFrame::OnSquareTool, this, squareButton->GetId());
  Bind(wxEVT_BUTTON, &MainFrame::OnGridTool, this, gridButton->GetId());
  Bind(wxEVT_KEY_DOWN, &MainFrame::OnKeyDown, this);
  // The hook sees a key before the focused control does, whereas wxEVT_KEY_DOWN does not climb and
  // reaches the frame only when the frame itself has the focus.
  Bind(wxEVT_CHAR_HOOK, &MainFrame::OnCharHook, this);
  Bind(wxEVT_MENU_OPEN, [this](wxMenuEvent& event) {
    menuShown = true;
    // Skipped so that the toolkit's own menu handling still runs; the flag only records whether a
    // menu is open.
    event.Skip();
  });
  Bind(wxEVT_MENU_CLOSE, [this](wxMenuEvent& event) {
    menuShown = false;
    event.Skip();
  });

  SetBackgroundColour(themePalette[0]);
  auiManager.SetFlags(wxAUI_MGR_LIVE_RESIZE);
  auiManager.AddPane(mainPanel, wxAuiPaneInfo().Name("main").CenterPane().Layer(0).CaptionVisible(false)
                                    .PaneBorder(false).BestSize(GetSize().GetWidth() / 2, -1));
  AddTimeLinePane();
  CreateMenuBar();

  Bind(EVT_FRAME_TICK, &MainFrame::OnFrameTick, this);
  Bind(wxEVT_TIMER, &MainFrame::OnUITimer, this, uiTimer->GetId());
  Bind(wxEVT_LEFT_DOWN, &MainFrame::OnLeftDown, this);
  Bind(wxEVT_SIZE, &MainFrame::OnSize, this);

  PrepareRecord();
  updateLink = CheckForUpdate();
  if (!updateLink.empty()) ShowUpdatePrompt();

  auiManager.GetArtProvider()->SetColour(wxAUI_DOCKART_BORDER_COLOUR, wxColour(40, 40, 40, 255));
  // Pane changes show only after Update, so it comes once the panes and the border colour are set.
  auiManager.Update();
  // Before Show, because OnSize relies on normalRect as soon as the window is first restored. It
  // needs the finished sizers of the top bar and the time line.
  SetWindowSizes();
  Show();
  if (activePanel) activePanel->SetFocus();
  // Runs after the windows above have been registered with RegisterThemedWindow.
  ApplyTheme();
  server->UpdateHttp();
}

void MainFrame::SetWindowSizes() {
  // The smallest window in which every control of the top bar and the time line is whole, and
  // the picture keeps a useful height.
  constexpr int kMinViewHeight = 120;
  constexpr int kPaneBorders = 4;  // the time line pane's border and the sash around it
  // Both are laid out first, so the minimum sizes read next belong to the current labels and
  // controls.
  topBar->Layout();
  timeLine->Layout();
  const wxSize bar = topBar->GetSizer()->GetMinSize();
  const wxSize line = timeLine->GetSizer()->GetMinSize();
  const int timeLineHeight = std::max(line.y, timeLine->GetBestSize().y);
  // The time line counts for at least 150 pixels. With a 25-pixel bar and a time line of 100, the
  // minimum height is 25 + 120 + 150 + 4 = 299.
  SetMinClientSize(wxSize(std::max(bar.x, line.x) + kPaneBorders,
                          bar.y + kMinViewHeight + std::max(timeLineHeight, 150) + kPaneBorders));

  // The size to restore to: the window's own 1280 x 720, centred, or 80 % of a smaller screen.
  const int display = wxDisplay::GetFromWindow(this);
  // A window that lies on no display is measured against the first one.
  const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0 : unsigned(display)).GetClientArea();
  wxSize normal(1280, 720);
  // Both sides shrink when either is too large: an area of 1280 x 680 gives 1024 x 544.
  if (normal.x > area.width || normal.y > area.height) normal = wxSize(area.width * 4 / 5, area.height * 4 / 5);
  // Raised to the window's minimum, which is why the minimum has to be set before this.
  normal.IncTo(GetMinSize());
  // Centred within the usable area: in 1920 x 1040 a 1280 x 720 window starts 320 pixels in and
  // 160 down.
  normalRect = wxRect(area.GetPosition() + (area.GetSize() - normal) / 2, normal);
}

void MainFrame::OnSize(wxSizeEvent& event) {
  // The window is first shown maximized, before the toolkit has given the window manager any
  // other size: the first restore would shrink it to nothing. It gets its normal size then.
  if (IsMaximized()) {
    seenMaximized = true;
  } else if (seenMaximized && !normalSizeGiven && !IsIconized()) {
    // Set before SetSize, because that can send another size event into this handler, which must
    // not resize again. A minimized window is left out by the test above, as it has not been
    // restored yet.
    normalSizeGiven = true;
    // A window already at least this large in both directions keeps its size.
    if (GetSize().x < normalRect.width || GetSize().y < normalRect.height) SetSize(normalRect);
  }
  event.Skip();
}

void MainFrame::CreateLiveView() {
  glAttributes.PlatformDefaults().RGBA().DoubleBuffer().Depth(24).EndList();
  // A failure here is not fatal: it is logged, imagePanel stays null and the rest of the window is
  // still built.
  try {
    imagePanel = new ImagePanelGL(this, mainPanel, wxID_ANY, wxDefaultPosition, wxDefaultSize, glAttributes);
    // Its frames come from the fetch thread, ahead of the queued work like the ticks.
    imagePanel->repaintAtInputPriority = true;
    live->SetView(imagePanel);
    imagePanel->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& event) {
      MakeTimeLineActive();
      // Passed on, so the view still handles the click itself.
      event.Skip();
    });
  } catch (const std::exception& e) {
    logs::Error("main window", std::string("The live view could not be created: ") + e.what());
    imagePanel = nullptr;
  }
}

void MainFrame::CreateToolButtons() {
  closeImage = LoadAsset("CloseButton.png");
  if (closeImage.IsOk()) closeImage.Rescale(25, 25, wxIMAGE_QUALITY_HIGH);
  // Pairs each asset with the members that receive its image and button, so one loop serves all
  // four. The constructor adds these buttons to the bar's sizer, so they have to be created before
  // that.
  const struct {
    const char* file;
    wxImage* image;
    OrvikIconButton** button;
  } tools[] = {{"GrabIcon.png", &grabImage, &grabButton},
               {"LineIcon.png", &lineImage, &lineButton},
               {"SquareIcon.png", &squareImage, &squareButton},
               {"GridIcon.png", &gridImage, &gridButton}};
  for (const auto& tool : tools) {
    *tool.image = LoadAsset(tool.file);
    // Tinted before scaling, while the asset still has its own unblended white.
    ReplaceWhite(*tool.image, themePalette[1]);
    if (tool.image->IsOk()) tool.image->Rescale(22, 22, wxIMAGE_QUALITY_HIGH);
    *tool.button = new OrvikIconButton(this, topBar, wxID_ANY, wxDefaultPosition, wxDefaultSize, *tool.image);
    RegisterThemedWindow(*tool.button);
  }
}

// The tool is kept as a plain number, 0 grab, 1 line, 2 square, 3 grid, so these values have to
// agree with whatever reads toolMode.
void MainFrame::OnGrabTool(wxCommandEvent&) { toolMode = 0; }
void MainFrame::OnLineTool(wxCommandEvent&) { toolMode = 1; }
void MainFrame::OnSquareTool(wxCommandEvent&) { toolMode = 2; }
void MainFrame::OnGridTool(wxCommandEvent&) { toolMode = 3; }

void MainFrame::OnLeftDown(wxMouseEvent& event) {
  SetFocus();
  event.Skip();
}

// The tag argument picks this constructor, which makes the pipeline and loads preferences, theme
// and language, but creates no controls, timer or server and leaves the pane manager without a
// window. The destructor has to cope with both kinds of window.
MainFrame::MainFrame(const wxString& title, Bare)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(800, 600), wxDEFAULT_FRAME_STYLE, "frame") {
  live = std::make_unique<LivePipeline>(*this, preferences, recorder);
  InitCommon();
}

MainFrame::~MainFrame() {
  // Its queued calls reach this window: it ends first.
  updateDownload.Cancel();
  updateDownload.Join();
  server.reset();  // stops listening and joins the server thread
  // The settings windows hold this window and its recorder.
  DestroySettingsWindows();
  // Every thread that calls into this window ends before its members go: the frame clock, the
  // live fetch, the recording thread and the camera's capture thread; and the playback bar's
  // threads.
  StopPlayback();
  live->StopClock();
  // Must come before the recording is finished below, so that no frame reaches the recorder while
  // it is being closed.
  live->StopFetch();  // it hands frames to the view and the recorder
  // The bare constructor makes no timer, hence the test.
  if (uiTimer) uiTimer->Stop();
  FinishRecording();
  CloseTempWriter();
  ReleaseRecord();
  live.reset();  // its wake-ups go on the GUI thread, before the preferences it reads
  uiTimer.reset();
  // The pane manager has to let go of the frame before the frame is destroyed. A bare window never
  // handed itself over, so there is nothing to undo.
  if (auiManager.GetManagedWindow()) auiManager.UnInit();
}

// For tests only (tests/support/WindowProbe): the program never calls it.
MainFrame::Parts MainFrame::ForTests() {
  // The values are matched by position, so their order has to follow the declaration of Parts. The
  // pipeline is dereferenced, so it must still exist, while the timer may be null in a bare
  // window.
  return Parts{*this,
               imagePanel,
               playbackImagePanel,
               timeLine,
               playbackBar,
               videoList,
               activePanel,
               toolMode,
               *live,
               recorder,
               server,
               topBar,
               grabButton,
               lineButton,
               squareButton,
               gridButton,
               displayFpsLabel,
               tickLabel,
               captureFpsLabel,
               captureMsLabel,
               fpsIconBitmap,
               cameraCombo,
               cameraNames,
               rightPanel,
               closeButton,
               viewSizer,
               auiManager,
               uiTimer.get(),
               themePalette,
               themedWindows,
               language,
               englishLanguage,
               dayFolder,
               videoRoot,
               programFolder,
               ringFile,
               lastFile,
               iniPath,
               settingsWindows,
               updatePrompt,
               updateNowButton,
               updateGauge,
               updateDownload,
               appVersion};
}

// These forwarders can be const because frame is a reference, and a const Parts does not make the
// window it refers to const.
void MainFrame::Parts::InitPreferences() const { frame.InitPreferences(); }
void MainFrame::Parts::PrepareFolders() const { frame.PrepareFolders(); }
void MainFrame::Parts::OpenTempWriter() const { frame.OpenTempWriter(); }
void MainFrame::Parts::CreateMenuBar() const { frame.CreateMenuBar(); }
void MainFrame::Parts::FinishRecording() const { frame.FinishRecording(); }
void MainFrame::Parts::WriteLog(const std::string& text) const { frame.WriteLog(text); }
std::string MainFrame::Parts::ReadPreference(const wxString& section, const wxString& key) const {
  return frame.ReadPreference(section, key);
}
void MainFrame::Parts::WritePreference(const wxString& section, const wxString& key, const wxString& value) const {
  frame.WritePreference(section, key, value);
}

void MainFrame::InitCommon() {
  // Comes first, because LoadLanguage reads the chosen code from the preferences.
  InitPreferences();
  ReadTheme(true);
  SetBackgroundColour(themePalette[0]);
  LoadLanguage();
}

nlohmann::json MainFrame::LoadJsonFile(const std::string& path) { return LoadLanguageTable(path); }

void MainFrame::LoadLanguage() {
  auto fileOf = [](const std::string& code) {
    return paths::FindDataFile(std::filesystem::path("Languages") / (code + ".json")).string();
  };
  std::string code = preferences.ReadOrDefault("General", "language", "en");
  // English is the fallback for every text, and the table itself when the chosen one is
  // missing or broken; when English fails too, the exception leaves the constructor.
  englishLanguage = LoadJsonFile(fileOf("en"));
  // A code that is not two or three lowercase letters means English without any message, and it is
  // never made into a path.
  if (code == "en" || !IsLanguageCode(code)) {
    language = englishLanguage;
    return;
  }
  try {
    language = LoadJsonFile(fileOf(code));
  } catch (const std::exception& e) {
    // Set before the message, because tell::Error looks its text up through this window and so
    // needs a usable table.
    language = englishLanguage;
    tell::Error(*this, {"messages", "language", "notloaded"},
                "Could not load the language \"{code}\" ({reason}); using English.",
                {{"code", code}, {"reason", e.what()}});
  }
}

std::string MainFrame::Translate(const std::vector<std::string>& keyPath, const std::string& defaultText) const {
  // The inner lookup runs first, and its result becomes the default of the outer one. If "sv"
  // lacks {"toppanel", "camera"}, the English text is used; if that is missing too, the caller's
  // "Camera:" is.
  return GetTranslation(language, keyPath, GetTranslation(englishLanguage, keyPath, defaultText));
}

wxString MainFrame::TranslateWx(const std::vector<std::string>& keyPath, const std::string& defaultText) const {
  return ToWx(Translate(keyPath, defaultText));
}
