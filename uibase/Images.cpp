/*
 * Loads pictures from the data folder and recolours their pixels in place.
 */
#include "uibase/Images.h"

#include "platform/Paths.h"

wxImage LoadAsset(const std::string& name, wxBitmapType type) {
  const auto path = paths::FindDataFile(std::filesystem::path("Assets") / name);
  wxImage image;
  image.LoadFile(wxString::FromUTF8(path.string()), type);
  return image;
}

void RecolourImage(wxImage& image, const wxColour& colour) {
  if (!image.IsOk()) return;
  // GetAlpha below would give null without an alpha channel.
  if (!image.HasAlpha()) image.InitAlpha();
  const int n = image.GetWidth() * image.GetHeight();
  unsigned char* rgb = image.GetData();
  const unsigned char* alpha = image.GetAlpha();
  for (int i = 0; i < n; ++i) {
    // Colour takes three bytes a pixel and alpha one: pixel 2 has alpha[2] and rgb[6] to rgb[8].
    if (alpha[i] == 0) continue;
    rgb[3 * i] = colour.Red();
    rgb[3 * i + 1] = colour.Green();
    rgb[3 * i + 2] = colour.Blue();
  }
}

void ReplaceWhite(wxImage& image, const wxColour& colour) {
  if (image.IsOk()) image.Replace(255, 255, 255, colour.Red(), colour.Green(), colour.Blue());
}
