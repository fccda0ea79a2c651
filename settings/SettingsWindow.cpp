/*
 * Builds the settings window: a column of page buttons beside one of three pages, whose controls
 * start from the preferences file and from the camera in use. The constructor loads the stored
 * values into members, has PreparePanels build the pages from them, and then shows the general
 * page. ShowPage swaps pages in mainSizer without destroying any. Hover tips run on a single
 * timer, which first waits before a tip and then watches the pointer while the tip is up. Events
 * from the controls go to handlers that write through WriteSetting or keep a value until Apply.
 */
#include "settings/SettingsWindow.h"

#include "uibase/OwnedWindow.h"
#include "uibase/WxText.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "settings/RestartOrvikLeap.h"
#include "settings/SettingsOwner.h"
#include "widgets/OrvikButton.h"
#include "widgets/OrvikCheckBox.h"
#include "widgets/OrvikComboBox.h"
#include "widgets/OrvikDragSpinCtrl.h"
#include "widgets/OrvikSettingsPanel.h"
#include "widgets/OrvikSlider.h"
#include "widgets/OrvikStatic.h"
#include "widgets/OrvikTextCtrl.h"
#include "widgets/WidgetOwner.h"

#include <wx/display.h>
#include <wx/filefn.h>
#include <wx/icon.h>
#include <wx/panel.h>
#include <wx/popupwin.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <algorithm>

namespace {

// This set has neither a resize border nor a maximise box, which suits a layout that is fitted to
// the window's width once, during construction.
constexpr long kFrameStyle =
    wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX | wxSTAY_ON_TOP | wxCLIP_CHILDREN;
// How long the pointer rests on a control before its tip appears.
constexpr int kTipDelayMs = 250;
constexpr int kTipWatchMs = 100;  // how often a shown tip checks that the pointer is still on its control
constexpr int kTipWrapWidth = 400;  // pixels

wxArrayString ToChoices(const std::vector<std::string>& entries) {
  wxArrayString choices;
  for (const auto& e : entries) choices.Add(ToWx(e));
  return choices;
}

wxFont PageFont(wxFontWeight weight) {
  return wxFont(10, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, weight);
}

// The rows' labels are indented 200 pixels; where a translation makes a card wider than its page
// has room for, the indent gives way (down to 10 pixels) before a control is cut at the edge.
void FitCardsToWidth(wxWindow* page, int room) {
  wxSizer* pageSizer = page->GetSizer();
  if (!pageSizer) return;
  // Cards are the windows in the page's sizer; spacers have no window and are passed over.
  for (wxSizerItem* cardItem : pageSizer->GetChildren()) {
    wxWindow* card = cardItem->GetWindow();
    if (!card || !card->GetSizer()) continue;
    // The border counts on both sides. With a minimum width of 900, a border of 15 and room for
    // 830, the excess is 900 + 30 - 830 = 100, and an indent of 200 shrinks to 100.
    const int excess = card->GetSizer()->CalcMin().x + 2 * cardItem->GetBorder() - room;
    if (excess <= 0) continue;
    for (wxSizerItem* inner : card->GetSizer()->GetChildren()) {
      // The heading and the spacers in a card have no sizer, so the cast gives null for them and
      // just the grid of rows is handled.
      auto* grid = dynamic_cast<wxFlexGridSizer*>(inner->GetSizer());
      if (!grid) continue;
      // A flex grid may report 0 columns, which would make the remainder below a division by zero.
      const int columns = std::max(1, grid->GetCols());
      const wxSizerItemList& cells = grid->GetChildren();
      int i = 0;
      // Cells are stored row by row, so in a grid of four columns the labels are cells 0, 4, 8 and
      // so on. An excess of 250 would take 200 below zero, and the limit holds it at 10.
      for (wxSizerItem* cell : cells)
        if (i++ % columns == 0) cell->SetBorder(std::max(10, cell->GetBorder() - excess));
    }
  }
}

}  // namespace

SettingsWindow::SettingsWindow(std::filesystem::path preferencesFile, SettingsOwner* windowOwner)
    : wxFrame(windowOwner->KitOwner()->OwnerWindow(), wxID_ANY, "Settings", wxDefaultPosition, wxSize(1000, 1000),
              kFrameStyle | owned::kFrameStyle, "frame") {
  const auto icon = paths::FindDataFile("Assets/favicon.ico");
  if (wxFileExists(ToWx(icon.string()))) SetIcon(wxIcon(ToWx(icon.string()), wxBITMAP_TYPE_ICO));

  iniPath = std::move(preferencesFile);
  // The store needs its file before the first ReadSetting below, and iniPath is used because
  // preferencesFile has been moved from.
  store.SetFile(iniPath);
  owner = windowOwner;
  // A pointer is enough: the palette changes in place, so it shows the new colours after a theme
  // change.
  palette = &owner->Palette();

  using settings::StoredFloat;
  using settings::StoredInt;
  quality = StoredInt(ReadSetting("Settings", "compressionQuality"), settings::kDefaultQuality);
  autoWhiteBalance = StoredInt(ReadSetting("Settings", "AutoWB"), settings::kDefaultAutoWhiteBalance);
  autoExposure = StoredFloat(ReadSetting("Settings", "AutoExp"), settings::kDefaultAutoExposure);
  // The way through the index gives the id of an entry in the box, even when the stored text is no
  // number or names an unknown back end.
  cameraApi = settings::BackendId(settings::BackendIndex(ReadSetting("Settings", "CameraApi")));
  videoPath = ReadSetting("Settings", "VideoPath");
  language = ReadSetting("General", "language");
  // Both start equal, so Apply sees a language change only after the box has been used.
  chosenLanguage = language;
  cameraFormat = settings::Fourcc(ReadSetting("Settings", "CameraFormat"));
  videoCodec = settings::Fourcc(ReadSetting("Settings", "VideoCodec"));

  cameraSettings = owner->CameraSettingsInUse();
  // Frame size and rate come from the camera in use, not from the file. Without a camera both
  // members keep their initial values.
  if (cameraSettings) {
    const cv::Size size = cameraSettings->frameSize;
    resolution = {size.width, size.height};
    // The fraction is cut: 29.97 becomes 29, for which FpsIndex finds no entry, and the box then
    // stays unselected.
    fps = int(cameraSettings->fps);
  }

  tooltipTimer = std::make_unique<wxTimer>(this);
  // Bound with the timer's own id, so ticks of another timer in this window would not arrive here.
  Bind(wxEVT_TIMER, &SettingsWindow::OnTooltipTimer, this, tooltipTimer->GetId());
  // Another window in front (a folder chooser, another program) ends the tip.
  Bind(wxEVT_ACTIVATE, [this](wxActivateEvent& event) {
    if (!event.GetActive()) CloseTooltip();
    // Passed on so that the frame's own handling of activation still runs.
    event.Skip();
  });

  mainSizer = new wxBoxSizer(wxHORIZONTAL);
  // The column must exist before PreparePanels runs, which subtracts its width to get the room
  // left for a page.
  leftPanel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxSize(150, -1), wxTAB_TRAVERSAL | wxBORDER_NONE,
                          "panel");
  // Registered so that a change of theme recolours it together with the other windows.
  owner->RegisterThemedWindow(leftPanel);

  PreparePanels();

  WidgetOwner* kit = owner->KitOwner();
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto button = [&](const char* key, const char* english, wxSize size) {
    return new OrvikSettingsButton(kit, leftPanel, wxID_ANY, Text({"settingsbuttons", key}, english),
                                   wxDefaultPosition, size, wxIcon());
  };
  generalButton = button("general", "General", wxSize(100, 35));
  cameraButton = button("camera", "Camera", wxSize(-1, 35));
  fileButton = button("file", "Files", wxSize(-1, 35));
  applyButton = button("apply", "Apply", wxSize(-1, 35));
  column->AddSpacer(5);
  column->Add(generalButton, 0, wxEXPAND | wxTOP | wxLEFT | wxRIGHT, 5);
  column->AddSpacer(5);
  column->Add(cameraButton, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
  column->AddSpacer(5);
  column->Add(fileButton, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
  column->AddSpacer(50);
  column->AddStretchSpacer(1);
  column->Add(applyButton, 0, wxEXPAND | wxALL, 5);  // the stretch spacer keeps it at the bottom

  leftPanel->SetSizer(column);
  SetBackgroundColour((*palette)[0]);
  leftPanel->SetBackgroundColour((*palette)[0]);
  // The sizer is still empty at this point; ShowPage puts the column and a page into it at the end
  // of the constructor.
  SetSizer(mainSizer);
  leftPanel->Layout();
  Layout();

  generalButton->Bind(wxEVT_BUTTON, &SettingsWindow::OnGeneralClicked, this);
  cameraButton->Bind(wxEVT_BUTTON, &SettingsWindow::OnCameraClicked, this);
  fileButton->Bind(wxEVT_BUTTON, &SettingsWindow::OnFileClicked, this);
  applyButton->Bind(wxEVT_BUTTON, &SettingsWindow::OnApplyClicked, this);

  ShowPage(generalPage);
}

SettingsWindow::~SettingsWindow() {
  // No tick may reach the window while it is being taken apart.
  tooltipTimer->Stop();
  // The prompt goes first, while this window is still whole; it must not close it again.
  if (restartPrompt) {
    restartPrompt->settingsWindow = nullptr;
    // A plain delete ends the prompt at once. Destroy can put off the end of a top-level window
    // until idle time, when this window would already be gone.
    delete restartPrompt;
  }
}

// Cuts the open prompt's link to the main window; this window's own owner pointer is left as it
// is.
void SettingsWindow::ForgetOwner() {
  if (restartPrompt) restartPrompt->owner = nullptr;
}

std::string SettingsWindow::ReadSetting(std::string_view section, std::string_view key) const {
  return store.Read(section, key);
}

void SettingsWindow::WriteSetting(std::string_view section, std::string_view key, std::string_view value) const {
  store.Write(section, key, value);
}

wxString SettingsWindow::Text(const std::vector<std::string>& keyPath, const std::string& english) const {
  return ToWx(owner->Translate(keyPath, english));
}

// ---- Pages ---------------------------------------------------------------------------------

void SettingsWindow::PreparePanels() {
  PrepareGeneralPanel();
  PrepareCameraPanel();
  PrepareFilePanel();
  // What a page gets beside the page list, less a scroll bar.
  const int room = GetClientSize().x - leftPanel->GetSize().x - wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this);
  // Fitting waits until the pages are built, because a card's minimum width depends on its
  // translated labels.
  for (wxWindow* page : {static_cast<wxWindow*>(generalPage), static_cast<wxWindow*>(cameraPage),
                         static_cast<wxWindow*>(filePage)})
    FitCardsToWidth(page, room);
}

// Makes a titled card and adds it to the page. The caller needs two results: the returned grid
// takes the rows, and the panel handed out through card is the parent for the controls in them.
wxFlexGridSizer* SettingsWindow::AddCard(wxWindow* page, wxBoxSizer* pageSizer, wxWindow** card,
                                         const std::string& heading, int spacerAfterHeading, int gridProportion) {
  WidgetOwner* kit = owner->KitOwner();
  auto* panel = new OrvikSettingsPanel(kit, page, wxID_ANY);
  auto* cardSizer = new wxBoxSizer(wxVERTICAL);
  auto* title = new OrvikStaticText(kit, panel, wxID_ANY, ToWx(heading));
  title->SetFont(PageFont(wxFONTWEIGHT_BOLD));
  cardSizer->Add(title, 0, wxLEFT | wxTOP, 10);
  if (spacerAfterHeading > 0) cardSizer->AddSpacer(spacerAfterHeading);
  // Four columns with gaps of 10 pixels: label, empty space, control, and an optional fourth item.
  // AddRow relies on this number.
  auto* grid = new wxFlexGridSizer(4, 10, 10);
  grid->AddGrowableCol(1, 2);
  cardSizer->Add(grid, gridProportion, 0, 0);
  panel->SetSizer(cardSizer);
  // FitCardsToWidth counts this border twice when it works out how wide a card is.
  pageSizer->Add(panel, 0, wxEXPAND | wxALL, 15);
  *card = panel;
  return grid;
}

// Adds exactly four cells for a row. Control and fourth must be children of the same card as the
// label that is created here.
void SettingsWindow::AddRow(wxFlexGridSizer* grid, wxWindow* card, const wxString& label, wxWindow* control,
                            wxWindow* fourth) {
  auto* text = new OrvikStaticText(owner->KitOwner(), card, wxID_ANY, label);
  text->SetFont(PageFont(wxFONTWEIGHT_NORMAL));
  // This is the indent that FitCardsToWidth may reduce when a card is too wide.
  grid->Add(text, 0, wxLEFT, 200);
  grid->Add(50, 50);
  grid->Add(control);
  // An empty cell takes the place of a missing fourth item. Without it the next label would slide
  // into this row, and FitCardsToWidth would shrink the wrong cells.
  if (fourth)
    grid->Add(fourth);
  else
    grid->Add(50, 50);
}

OrvikComboBox* SettingsWindow::AddCombo(wxWindow* card, const std::vector<std::string>& choices) {
  return new OrvikComboBox(owner->KitOwner(), card, wxID_ANY, "", wxDefaultPosition, wxSize(250, 20),
                           ToChoices(choices));
}

OrvikSlider* SettingsWindow::AddSlider(wxWindow* card, int value, int minValue, int maxValue) {
  return new OrvikSlider(owner->KitOwner(), wxID_ANY, value, minValue, maxValue, wxDefaultPosition,
                         wxSize(300, 15), card);
}

void SettingsWindow::PrepareGeneralPanel() {
  generalPage = new OrvikSettingsPanelBackground(owner->KitOwner(), this, wxID_ANY);
  auto* pageSizer = new wxBoxSizer(wxVERTICAL);
  wxWindow* card = nullptr;
  auto* grid = AddCard(generalPage, pageSizer, &card, owner->Translate({"settings", "general"}, "General"), 50, 1);

  languageCombo = AddCombo(card, settings::kLanguageNames);
  AddRow(grid, card, Text({"settings", "language"}, "Language"), languageCombo, nullptr);
  // The entries are translated, but OnThemeChoice stores by index through ThemeName, so no
  // translated text reaches the file. The order must match ThemeIndex: Classic 0, Light 1.
  themeCombo = AddCombo(card, {owner->Translate({"settings", "theme", "classic"}, "Classic"),
                               owner->Translate({"settings", "theme", "light"}, "Light")});
  AddRow(grid, card, Text({"settings", "theme", "theme"}, "Theme"), themeCombo, nullptr);
  languageCombo->Bind(wxEVT_COMBOBOX, &SettingsWindow::OnLanguageChoice, this);
  themeCombo->Bind(wxEVT_COMBOBOX, &SettingsWindow::OnThemeChoice, this);
  generalPage->SetSizer(pageSizer);

  const int theme = settings::ThemeIndex(ReadSetting("settings", "theme"));
  // A missing or unknown theme is replaced in the file by Classic, so the file and the box agree.
  if (theme < 0) WriteSetting("settings", "theme", settings::ThemeName(0));
  themeCombo->SetSelection(theme < 0 ? 0 : theme);
  const int languageIndex = settings::LanguageIndex(language);
  // An unknown language code leaves the box without a selection, and the file is not touched.
  if (languageIndex >= 0) languageCombo->SetSelection(languageIndex);
}

void SettingsWindow::AddTip(wxWindow* control, const std::vector<std::string>& keyPath) {
  // The text is looked up once and copied into the handler, which outlives this call.
  const std::string text = owner->Translate(keyPath, "");
  // Bound after the control's own handlers, so these run first and end the event here.
  control->Bind(wxEVT_ENTER_WINDOW, [this, text](wxMouseEvent& event) { ShowTooltipDelayed(event, text); });
  control->Bind(wxEVT_LEAVE_WINDOW, &SettingsWindow::OnTooltipLeave, this);
  // An open list holds the pointer, so the box's leave may never come: the tip goes when the list opens.
  if (dynamic_cast<OrvikComboBox*>(control))
    control->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& event) {
      CloseTooltip();
      // Passed on so that the click still reaches the box and opens its list.
      event.Skip();
    });
}

void SettingsWindow::PrepareCameraPanel() {
  WidgetOwner* kit = owner->KitOwner();
  cameraPage = new OrvikSettingsPanelBackground(kit, this, wxID_ANY);
  auto* pageSizer = new wxBoxSizer(wxVERTICAL);

  wxWindow* videoCard = nullptr;
  auto* videoGrid = AddCard(cameraPage, pageSizer, &videoCard,
                            owner->Translate({"settings", "video", "videosettings"}, "Video settings"), 50, 0);
  codecCombo = AddCombo(videoCard, settings::kCodecs);
  AddRow(videoGrid, videoCard, Text({"settings", "video", "videocodec"}, "Video codec"), codecCombo, nullptr);
  formatCombo = AddCombo(videoCard, settings::kFormats);
  AddRow(videoGrid, videoCard, Text({"settings", "video", "cameraformat"}, "Camera format"), formatCombo, nullptr);
  apiCombo = AddCombo(videoCard, settings::BackendNames());
  AddRow(videoGrid, videoCard, Text({"settings", "video", "cameraapi"}, "Camera API"), apiCombo, nullptr);
  fpsCombo = AddCombo(videoCard, settings::kFpsChoices);
  AddRow(videoGrid, videoCard, Text({"settings", "video", "fps"}, "Frame rate"), fpsCombo, nullptr);
  resolutionCombo = AddCombo(videoCard, settings::kResolutionChoices);
  AddRow(videoGrid, videoCard, Text({"settings", "video", "resolution"}, "Resolution"), resolutionCombo, nullptr);
  // The field has no handler of its own: ApplySettings reads its text, so a half-typed number is
  // not judged while typing.
  qualityField = new OrvikTextCtrl(kit, videoCard, wxID_ANY, ToWx(numbers::FormatInt(quality)), wxDefaultPosition,
                                   wxSize(250, 20));
  AddRow(videoGrid, videoCard, Text({"settings", "video", "compressionquality"}, "Compression quality"),
         qualityField, nullptr);
  videoCard->GetSizer()->AddSpacer(10);

  codecCombo->Bind(wxEVT_COMBOBOX, &SettingsWindow::OnVideoCodecChoice, this);
  formatCombo->Bind(wxEVT_COMBOBOX, &SettingsWindow::OnCameraFormatChoice, this);
  apiCombo->Bind(wxEVT_COMBOBOX, &SettingsWindow::OnCameraApiChoice, this);
  fpsCombo->Bind(wxEVT_COMBOBOX, &SettingsWindow::OnFpsChoice, this);
  AddTip(codecCombo, {"settings", "video", "videocodectip"});
  AddTip(formatCombo, {"settings", "video", "cameraformattip"});
  AddTip(apiCombo, {"settings", "video", "cameraapitip"});

  wxWindow* cameraCard = nullptr;
  auto* cameraGrid = AddCard(cameraPage, pageSizer, &cameraCard,
                             owner->Translate({"settings", "video", "camerasettings"}, "Camera settings"), 0, 1);
  const wxString autoLabel = Text({"settings", "video", "auto"}, "Auto");
  auto box = [&](const wxString& label, bool checked) {
    auto* b = new OrvikCheckBox(kit, cameraCard, wxID_ANY, label, checked);
    b->SetFont(PageFont(wxFONTWEIGHT_NORMAL));
    return b;
  };
  // Without a camera the sliders start at the camera's own defaults.
  const CameraSettings camera = cameraSettings.value_or(CameraSettings());

  // White balance starts from the file, while the other four sliders start from the camera's copy.
  whiteBalanceSlider = AddSlider(
      cameraCard, settings::StoredInt(ReadSetting("Settings", "whitebalance"), settings::kDefaultWhiteBalance), 3000,
      6500);
  autoWhiteBalanceBox = box(autoLabel, autoWhiteBalance != 0);
  AddRow(cameraGrid, cameraCard, Text({"settings", "video", "whitebalance"}, "White balance"), whiteBalanceSlider,
         autoWhiteBalanceBox);
  exposureSlider = AddSlider(cameraCard, camera.exposure, -16, 0);
  // As in OnExposureChanged, anything but 0 counts as automatic, so a fraction such as the default
  // 0.25 is to be compared with 0 and not with 1.
  autoExposureBox = box(autoLabel, autoExposure != 0);
  AddRow(cameraGrid, cameraCard, Text({"settings", "video", "exposure"}, "Exposure"), exposureSlider, autoExposureBox);
  gainSlider = AddSlider(cameraCard, camera.gain, 0, 255);
  AddRow(cameraGrid, cameraCard, Text({"settings", "video", "gain"}, "Gain"), gainSlider, nullptr);
  brightnessSlider = AddSlider(cameraCard, camera.brightness, 0, 255);
  AddRow(cameraGrid, cameraCard, Text({"settings", "video", "brightness"}, "Brightness"), brightnessSlider, nullptr);
  focusSlider = AddSlider(cameraCard, camera.focus, 0, 40);
  autoFocusBox = box("Auto", camera.autofocus != 0);
  AddRow(cameraGrid, cameraCard, "Focus: ", focusSlider, autoFocusBox);
  cameraCard->GetSizer()->AddSpacer(10);

  // The sliders and boxes got their starting values when they were created, before these handlers
  // were bound, so building the page sends nothing to the camera.
  whiteBalanceSlider->Bind(wxEVT_SLIDER, &SettingsWindow::OnWhiteBalanceChanged, this);
  autoWhiteBalanceBox->Bind(wxEVT_CHECKBOX, &SettingsWindow::OnAutoWhiteBalanceToggled, this);
  exposureSlider->Bind(wxEVT_SLIDER, &SettingsWindow::OnExposureChanged, this);
  autoExposureBox->Bind(wxEVT_CHECKBOX, &SettingsWindow::OnAutoExposureToggled, this);
  gainSlider->Bind(wxEVT_SLIDER, &SettingsWindow::OnGainChanged, this);
  brightnessSlider->Bind(wxEVT_SLIDER, &SettingsWindow::OnBrightnessChanged, this);
  focusSlider->Bind(wxEVT_SLIDER, &SettingsWindow::OnFocusChanged, this);
  autoFocusBox->Bind(wxEVT_CHECKBOX, &SettingsWindow::OnAutoFocusToggled, this);
  AddTip(whiteBalanceSlider, {"settings", "video", "whitebalancetip"});
  AddTip(exposureSlider, {"settings", "video", "whitebalancetip"});
  AddTip(gainSlider, {"settings", "video", "gaintip"});

  cameraPage->SetSizer(pageSizer);
  cameraPage->Layout();
  resolutionCombo->Bind(wxEVT_COMBOBOX, &SettingsWindow::OnResolutionChoice, this);
  // Out of sight and out of use until ShowPage shows and enables it. The file page starts the same
  // way; the general page is the one shown first.
  cameraPage->Disable();
  cameraPage->Hide();
  // Comes last because it needs the boxes of the video card to exist.
  SelectInitialEntries();
}

// Sets the boxes of the video card from the members loaded in the constructor. A value without an
// entry gives -1 and leaves its box unselected, so the window does not claim a setting that is not
// in use.
void SettingsWindow::SelectInitialEntries() {
  auto select = [](OrvikComboBox* combo, int index) {
    if (index >= 0) combo->SetSelection(index);
  };
  select(codecCombo, settings::CodeIndex(settings::kCodecs, videoCodec));
  select(formatCombo, settings::CodeIndex(settings::kFormats, cameraFormat));
  // Ids are compared because cameraApi holds an id, not an index. BackendNames and BackendId run
  // over the same list, so position i means the same back end in both.
  for (int i = 0; i < int(apiCombo->GetCount()); ++i)
    if (settings::BackendId(i) == cameraApi) apiCombo->SetSelection(i);
  select(fpsCombo, settings::FpsIndex(fps));
  select(resolutionCombo, settings::ResolutionIndex(resolution));
}

void SettingsWindow::PrepareFilePanel() {
  WidgetOwner* kit = owner->KitOwner();
  filePage = new OrvikSettingsPanelBackground(kit, this, wxID_ANY);
  auto* pageSizer = new wxBoxSizer(wxVERTICAL);

  std::string allowance = ReadSetting("Settings", "AllowedSpaceUsage");
  // An allowance that is not a whole number is replaced by the default in the file too, then read
  // back, so the field shows what is stored.
  if (!numbers::ParseInt(allowance)) {
    WriteNumber("Settings", "AllowedSpaceUsage", settings::kDefaultAllowance);
    allowance = ReadSetting("Settings", "AllowedSpaceUsage");
  }
  // The default of 10000000000 bytes shows as 10000 MB. The division drops any part of a megabyte,
  // but the file changes only when an edited value is applied.
  const std::int64_t megabytes =
      settings::StoredInt64(allowance, settings::kDefaultAllowance) / settings::kBytesPerMegabyte;

  wxWindow* card = nullptr;
  auto* grid =
      AddCard(filePage, pageSizer, &card, owner->Translate({"settings", "file", "filesettings"}, "Files"), 50, 0);
  spaceSpin = new OrvikDragSpinCtrl(kit, card, wxID_ANY, MinAllowanceMegabytes(), settings::kMaxAllowanceMegabytes,
                                    megabytes, wxDefaultPosition, wxSize(200, 20));
  spaceSpin->SetStep(10);
  // Apply refuses what the recorder cannot use, with the range; typing never clamps it.
  spaceSpin->KeepTypedText();
  auto* mb = new OrvikStaticText(kit, card, wxID_ANY, Text({"settings", "file", "mb"}, "MB"));
  mb->SetFont(PageFont(wxFONTWEIGHT_NORMAL));
  AddRow(grid, card, Text({"settings", "file", "spaceallowance"}, "Space allowance"), spaceSpin, mb);
  folderField = new OrvikTextCtrl(kit, card, wxID_ANY, ToWx(videoPath), wxDefaultPosition, wxSize(250, 20));
  browseButton = new OrvikButton(kit, card, wxID_ANY, Text({"settings", "file", "browse"}, "Browse"));
  AddRow(grid, card, Text({"settings", "file", "filelocation"}, "Video folder"), folderField, browseButton);

  // Bound after the first value is in place, so that spaceEdited stands for an edit and not for
  // the filling of the field. The folder field follows the same order, or opening the window would
  // store its path again.
  spaceSpin->Bind(wxEVT_TEXT, &SettingsWindow::OnSpaceAllowanceChanged, this);
  folderField->Bind(wxEVT_TEXT, &SettingsWindow::OnVideoPathEdited, this);
  browseButton->Bind(wxEVT_BUTTON, &SettingsWindow::OnBrowseClicked, this);

  // This card keeps its border off the bottom and has a spacer there instead.
  pageSizer->GetItem(card)->SetFlag(wxEXPAND | wxLEFT | wxTOP | wxRIGHT);
  pageSizer->AddSpacer(15);
  filePage->SetSizer(pageSizer);
  filePage->Disable();
  filePage->Hide();
}

void SettingsWindow::ShowPage(wxWindow* page) {
  // Comes before the test below, so a click on the button of the page already shown closes a tip
  // as well.
  CloseTooltip();
  if (page == currentPage) return;
  // There is no current page on the first call, which comes from the constructor.
  if (currentPage) currentPage->Hide();
  currentPage = page;
  page->Show();
  page->Enable();
  // False detaches the column and the old page without deleting them; with true they would be
  // destroyed, though the members still point to them.
  mainSizer->Clear(false);
  // Proportion 0 keeps the column at its own width, and the page takes the rest with 1.
  mainSizer->Add(leftPanel, 0, wxEXPAND);
  mainSizer->Add(page, 1, wxEXPAND);
  mainSizer->Layout();
  Refresh();
}

// ---- Hover tips ----------------------------------------------------------------------------

void SettingsWindow::ShowTooltipDelayed(wxMouseEvent& event, const std::string& text) {
  auto* control = dynamic_cast<wxWindow*>(event.GetEventObject());
  if (tooltipPopup && control != tooltipControl) CloseTooltip();  // its leave was lost
  // StartOnce restarts a running timer, so moving from one control to the next begins the wait
  // anew. OnTooltipTimer tells waiting from watching by whether a popup exists.
  tooltipTimer->StartOnce(kTipDelayMs);
  tooltipText = text;
  tooltipPending = true;
  tooltipControl = control;
}

void SettingsWindow::OnTooltipTimer(wxTimerEvent&) {
  if (tooltipPopup) {
    // A leave can be lost (a grab, a window mapped over the control): the pointer decides.
    if (!tooltipControl || !tooltipControl->IsShownOnScreen() ||
        !tooltipControl->GetScreenRect().Contains(wxGetMousePosition()))
      CloseTooltip();
    else
      tooltipTimer->StartOnce(kTipWatchMs);
    // A tick with a tip on screen is a watch tick and never creates a second popup.
    return;
  }
  // The pointer left before the delay was over. CloseTooltip does not stop the timer, it clears
  // the flag, so the late tick ends here.
  if (!tooltipPending) return;
  tooltipPopup = new wxPopupWindow(this, wxBORDER_NONE);
  auto* label = new OrvikStaticText(owner->KitOwner(), tooltipPopup, wxID_ANY, ToWx(tooltipText), wxPoint(1, 1));
  label->SetForegroundColour(wxColour(20, 20, 20, 255));
  label->Wrap(kTipWrapWidth);
  // Wrapping changes the height, so the size is taken after it; the popup is then sized from the
  // label.
  label->SetSize(label->GetBestSize());
  const wxSize size = label->GetSize();
  tooltipPopup->SetSize(size.x + 4, size.y + 4);
  const wxPoint mouse = wxGetMousePosition();
  // Nearly centred under the pointer: with the pointer at 500, 300 and a label 200 wide, the popup
  // goes to 410, 320.
  wxPoint at(mouse.x - size.x / 2 + 10, mouse.y + 20);
  // On the screen the pointer is on: moved left where it would run off, above the pointer
  // where it would run off the bottom.
  const int display = wxDisplay::GetFromPoint(mouse);
  // When the pointer is on no known display, the first one is used.
  const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetClientArea();
  const wxSize outer = tooltipPopup->GetSize();
  // GetRight is the last pixel inside, hence the 1. On an area from 0 to 1919 a popup 204 wide
  // goes no further right than 1716. The outer max keeps the left edge visible when the popup is
  // wider than the area.
  at.x = std::max(area.x, std::min(at.x, area.GetRight() + 1 - outer.x));
  // With the pointer at 1070, a popup 44 high and a last row of 1079, 1090 + 44 is past 1080, so
  // the popup moves up to 1070 - 44 - 4 = 1022.
  if (at.y + outer.y > area.GetBottom() + 1) at.y = mouse.y - outer.y - 4;
  at.y = std::max(area.y, at.y);
  tooltipPopup->Move(at);
  tooltipPopup->Show();
  // From here on the timer watches the pointer, and a tick starts the next one while the tip stays
  // up.
  tooltipTimer->StartOnce(kTipWatchMs);
}

void SettingsWindow::OnTooltipLeave(wxMouseEvent&) { CloseTooltip(); }

// Cancels a waiting tip and removes a shown one; with neither, it changes nothing that matters, so
// callers need not check first.
void SettingsWindow::CloseTooltip() {
  tooltipPending = false;
  if (tooltipPopup) {
    tooltipPopup->Destroy();
    // Cleared because OnTooltipTimer and ShowTooltipDelayed take a set pointer to mean that a tip
    // is on screen.
    tooltipPopup = nullptr;
  }
}
