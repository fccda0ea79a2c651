#include "widgets/OrvikQR.h"

#include "app/WxText.h"
#include "widgets/WidgetOwner.h"

#include <qrcodegen.hpp>
#include <wx/image.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <algorithm>
#include <optional>

namespace {

constexpr int kQuietModules = 4;
constexpr int kTextGap = 25;  // pixels between the code and the address

std::optional<qrcodegen::QrCode> Encode(const std::string& text) {
  try {
    return qrcodegen::QrCode::encodeText(text.c_str(), qrcodegen::QrCode::Ecc::MEDIUM);
  } catch (const qrcodegen::data_too_long&) {
    return std::nullopt;
  }
}

wxBitmap Draw(const qrcodegen::QrCode& code, int k) {
  const int n = code.getSize();
  const int side = (n + 2 * kQuietModules) * k;
  wxImage image(side, side);
  image.SetRGB(wxRect(0, 0, side, side), 255, 255, 255);
  image.InitAlpha();
  std::fill_n(image.GetAlpha(), std::size_t(side) * std::size_t(side), static_cast<unsigned char>(255));
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      if (code.getModule(x, y))
        image.SetRGB(wxRect((x + kQuietModules) * k, (y + kQuietModules) * k, k, k), 0, 0, 0);
  return wxBitmap(image);
}

}  // namespace

wxBitmap CreateQRCodeBitmap(const std::string& text, int pixelsPerModule) {
  const auto code = Encode(text);
  if (!code) return wxBitmap();
  return Draw(*code, std::max(1, pixelsPerModule));
}

OrvikQR::OrvikQR(WidgetOwner* mainFrame, wxWindow* parent, wxWindowID, wxPoint pos, wxSize size)
    : wxPopupTransientWindow(parent, wxBORDER_NONE), mainFrame(mainFrame) {
  Move(pos);
  SetSize(size);
  SetBackgroundColour(mainFrame->Palette()[0]);
}

OrvikQR::~OrvikQR() = default;

void OrvikQR::SetContent(wxBitmap qr, std::string url) {
  const wxColour textColour = mainFrame->Palette()[4];
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->AddStretchSpacer(1);
  if (url.empty()) {
    textCtrl = new wxStaticText(this, -1, "Cannot host Video server: no internet connection.", wxDefaultPosition,
                                wxDefaultSize, 0, "staticText");
  } else {
    textCtrl = new wxStaticText(this, -1, ToWx(url), wxDefaultPosition, wxDefaultSize, 0, "staticText");
    wxBitmap shown = qr;
    if (const auto code = Encode(url)) {
      const int n = code->getSize();
      const int withZone = n + 2 * kQuietModules;
      int k = qr.IsOk() ? std::max(1, qr.GetWidth() / n) : 8;
      // Shrink the modules until the code, the gap and the address fit the popup.
      const wxSize room = GetClientSize();
      const int roomForCode = std::min(room.x, room.y - kTextGap - textCtrl->GetBestSize().y);
      while (k > 1 && withZone * k > roomForCode) --k;
      shown = Draw(*code, k);
    }
    bitmapCtrl = new wxStaticBitmap(this, -1, shown, wxDefaultPosition, wxDefaultSize, 0, "staticBitmap");
    sizer->Add(bitmapCtrl, 0, wxALIGN_CENTER_HORIZONTAL, 0);
    sizer->AddSpacer(kTextGap);
  }
  textCtrl->SetForegroundColour(textColour);
  sizer->Add(textCtrl, 0, wxALIGN_CENTER_HORIZONTAL, 0);
  sizer->AddStretchSpacer(1);
  SetSizer(sizer);
  Layout();
}
