#include "mainwindow/MainFrame.h"

#include "app/WxText.h"
#include "mainwindow/Language.h"
#include "platform/Paths.h"

#include <wx/aui/dockart.h>
#include <wx/panel.h>
#include <wx/sizer.h>

MainFrame::MainFrame(const wxString& title)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE, "frame") {
  InitCommon();

  auiManager.SetManagedWindow(this);
  wxImage::AddHandler(new wxPNGHandler);
  mainSizer = new wxBoxSizer(wxVERTICAL);
  SetSize(1280, 720);
  Maximize(true);
  Hide();

  mainPanel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE, "panel");
  topBar = new wxPanel(mainPanel, wxID_ANY, wxDefaultPosition, wxSize(999999, 25), wxTAB_TRAVERSAL | wxBORDER_NONE,
                       "panel");
  topBar->SetBackgroundColour(themePalette[0]);
  RegisterThemedWindow(topBar);

  viewSizer = new wxBoxSizer(wxHORIZONTAL);
  mainSizer->Add(topBar, 0, wxALL, 0);
  mainSizer->Add(viewSizer, 1, wxEXPAND | wxALL, 0);
  mainPanel->SetSizer(mainSizer);
  mainPanel->Layout();

  SetBackgroundColour(themePalette[0]);
  auiManager.SetFlags(wxAUI_MGR_LIVE_RESIZE);
  auiManager.AddPane(mainPanel, wxAuiPaneInfo().Name("main").CenterPane().Layer(0).CaptionVisible(false)
                                    .PaneBorder(false).BestSize(GetSize().GetWidth() / 2, -1));
  auiManager.GetArtProvider()->SetColour(wxAUI_DOCKART_BORDER_COLOUR, wxColour(40, 40, 40, 255));
  auiManager.Update();

  Show();
  ApplyTheme();
}

MainFrame::MainFrame(const wxString& title, Bare)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(800, 600), wxDEFAULT_FRAME_STYLE, "frame") {
  InitCommon();
}

MainFrame::~MainFrame() {
  if (auiManager.GetManagedWindow()) auiManager.UnInit();
}

void MainFrame::InitCommon() {
  InitPreferences();
  ReadTheme(true);
  SetBackgroundColour(themePalette[0]);
  LoadLanguage();
}

void MainFrame::ReadTheme(bool writeDefault) {
  const std::string theme =
      writeDefault ? preferences.ReadOrDefault("Settings", "Theme", "Classic") : preferences.Read("Settings", "Theme");
  if (theme == "Classic" || theme == "classic")
    themePalette = ClassicPalette;
  else if (theme == "Light" || theme == "light")
    themePalette = LightPalette;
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
  if (code == "en" || !IsLanguageCode(code)) {
    language = englishLanguage;
    return;
  }
  try {
    language = LoadJsonFile(fileOf(code));
  } catch (const std::exception& e) {
    wxLogError("Could not load the language \"%s\" (%s); using English.", ToWx(code), e.what());
    language = englishLanguage;
  }
}

std::string MainFrame::Translate(const std::vector<std::string>& keyPath, const std::string& defaultText) const {
  return GetTranslation(language, keyPath, GetTranslation(englishLanguage, keyPath, defaultText));
}

wxString MainFrame::TranslateWx(const std::vector<std::string>& keyPath, const std::string& defaultText) const {
  return ToWx(Translate(keyPath, defaultText));
}
