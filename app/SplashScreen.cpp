/*
 * Builds the whole start-up window inside its constructor. The frame is cut to its rounded shape
 * first, then the logo is loaded and checked, the panel and its labels are laid out at fixed pixel
 * positions, and the large picture is loaded last. Showing the window is the final step, so a
 * picture that fails to load leads to an error message and a window that stays hidden.
 */
#include "app/SplashScreen.h"

#include "uibase/Tell.h"
#include "platform/Paths.h"

#include <orvik_version.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/region.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

namespace {

const wxColour kGreen(90, 197, 69, 255);

// The splash is shown before any language table is loaded, so its messages are English.
void TellNoPicture() {
  tell::Error(EnglishOnly(), {"messages", "splash", "noimage"}, "Failed to load image! Check file path.");
}

wxString AssetPath(const char* name) {
  return wxString::FromUTF8(paths::FindDataFile(std::filesystem::path("Assets") / name).string());
}

// A label keeps the size of its first font; after a new font it must be sized again or it is clipped.
void FitToText(wxStaticText* label) { label->SetSize(label->GetTextExtent(label->GetLabel()) + wxSize(2, 2)); }

}  // namespace

bool InsideRoundedRect(int x, int y, int w, int h, int r) {
  auto sq = [](int v) { return v * v; };
  // A pixel outside both middle bands must lie within r of one of the four arc centres. With w =
  // 700, h = 500 and r = 15, (0, 0) gives 225 + 225 = 450, more than 225, and is cut, while (5, 4)
  // gives 100 + 121 = 221 and stays. Each band tests one coordinate only, so the caller must pass
  // x and y that lie within the window.
  return (r <= x && x < w - r) || (r <= y && y < h - r) || sq(x - r) + sq(y - r) <= sq(r) ||
         sq(x + r - w) + sq(y - r) <= sq(r) || sq(x - r) + sq(y + r - h) <= sq(r) ||
         sq(x + r - w) + sq(y + r - h) <= sq(r);
}

SplashScreen::SplashScreen()
    : wxFrame(nullptr, wxID_ANY, "splash", wxDefaultPosition, wxSize(700, 500), wxBORDER_NONE | wxFRAME_SHAPED,
              "frame") {
  // LoadFile can only decode formats whose handlers are registered, so this comes before both
  // loads.
  wxInitAllImageHandlers();
  Freeze();
  ApplyRoundedCorners(15);

  wxImage logoImage;
  if (!logoImage.LoadFile(AssetPath("VelmoraLogo.png"), wxBITMAP_TYPE_ANY)) {
    TellNoPicture();
    return;
  }
  logoImage = logoImage.Scale(240, 50, wxIMAGE_QUALITY_NORMAL);
  if (!logoImage.IsOk()) {
    tell::Error(EnglishOnly(), {"messages", "splash", "invalidimage"}, "Image is invalid! Check the file.");
    return;
  }
  const wxBitmap logoBitmap(logoImage);
  if (!logoBitmap.IsOk() || logoBitmap.GetWidth() == 0 || logoBitmap.GetHeight() == 0) {
    tell::Error(EnglishOnly(), {"messages", "splash", "zerosize"}, "Bitmap has zero size! Something went wrong.");
    return;
  }

  // Parent windows delete their children, so the plain pointers made from here on need no delete.
  auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, GetSize(), wxBORDER_NONE | wxTAB_TRAVERSAL, "panel");
  logo = new wxStaticBitmap(panel, wxID_ANY, logoBitmap, wxPoint(325, 450), wxDefaultSize, 0, "staticBitmap");
  logo->SetSize(logoBitmap.GetSize());

  // The width only has to exceed the panel's 700 pixels; the panel clips the rest.
  auto* bar = new wxPanel(panel, wxID_ANY, wxPoint(0, 0), wxSize(999999, 68), wxBORDER_NONE | wxTAB_TRAVERSAL, "panel");
  bar->SetBackgroundColour(kGreen);

  const wxFont titleFont(32, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD);
  const wxFont versionFont(10, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD);

  auto* title = new wxStaticText(panel, wxID_ANY, "ORVIKLEAP", wxPoint(15, 15), wxDefaultSize, 0, "staticText");
  title->SetBackgroundColour(kGreen);
  title->SetForegroundColour(wxColour(255, 255, 255));
  title->SetFont(titleFont);
  FitToText(title);

  auto* version = new wxStaticText(panel, wxID_ANY, wxString("VERSION: ") + ORVIK_VERSION, wxPoint(325, 50),
                                   wxDefaultSize, 0, "staticText");
  version->SetForegroundColour(wxColour(240, 240, 240));
  version->SetBackgroundColour(kGreen);
  version->SetFont(versionFont);
  FitToText(version);

  auto* starting = new wxStaticText(panel, wxID_ANY, "Starting Orvikleap...", wxPoint(25, 450), wxDefaultSize, 0,
                                    "staticText");
  starting->SetForegroundColour(wxColour(155, 155, 155));

  const wxString bullet = wxString::FromUTF8("\u2022 ");
  auto* features = new wxStaticText(panel, wxID_ANY,
                                    bullet + "Technique analysis tool \n" + bullet + "Improve with instant feedback \n" +
                                        bullet + "Save videos of well performances",
                                    wxPoint(25, 150), wxDefaultSize, 0, "staticText");
  features->SetForegroundColour(wxColour(155, 155, 155));

  wxImage splashImage;
  // The labels exist and logo is set by now, but Show() is still ahead: a non-null logo does not
  // mean that the window is on the screen.
  if (!splashImage.LoadFile(AssetPath("Splash01.png"), wxBITMAP_TYPE_PNG)) {
    TellNoPicture();
    return;
  }
  splashImage = splashImage.Scale(375, 375, wxIMAGE_QUALITY_HIGH);
  new wxStaticBitmap(panel, wxID_ANY, wxBitmap(splashImage), wxPoint(320, 80), wxDefaultSize, 0, "staticBitmap");

  Show();
  Thaw();
  // App::OnInit builds this window before the event loop runs, so the painting is forced here
  // instead of waiting for a later paint event.
  Update();
  Centre(wxBOTH);
}

void SplashScreen::ApplyRoundedCorners(int radius) {
  const wxSize size = GetClientSize();
  const int w = size.GetWidth(), h = size.GetHeight();
  // Without pixels there is no mask to build, and the frame keeps the shape it had.
  if (w <= 0 || h <= 0) return;
  // Black pixels are the shape; white ones (the mask colour) are cut away.
  wxImage mask(w, h);
  unsigned char* rgb = mask.GetData();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const unsigned char v = InsideRoundedRect(x, y, w, h, radius) ? 0 : 255;
      // Three bytes a pixel, row by row: with w = 700, pixel (2, 1) starts at byte 3 * 702 = 2106.
      unsigned char* p = rgb + 3 * (y * w + x);
      p[0] = p[1] = p[2] = v;
    }
  SetShape(wxRegion(wxBitmap(mask), *wxWHITE));
}
