/*
 * Turns text into a QR code bitmap and lays out a popup with the code above its address. Encode
 * reports a text that is too long as an empty optional, Draw renders the modules with their
 * margin, and WrapText breaks text into lines with a measuring function from its caller.
 * SetContent joins these: it searches for a font size and a module size that fit the popup
 * together, and then builds the controls and the sizer around the result.
 */
#include "widgets/OrvikQR.h"

#include "uibase/WxText.h"
#include "widgets/WidgetOwner.h"

#include <qrcodegen.hpp>
#include <wx/image.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <algorithm>
#include <functional>
#include <optional>

namespace {

constexpr int kQuietModules = 4;
constexpr int kTextGap = 25;  // pixels between the code and the address
constexpr int kTextMargin = 8;  // pixels kept free left and right of the address
constexpr int kSmallestPoints = 6;

// The encoder throws when no code can hold the text; catching that here lets callers simply test
// the result.
std::optional<qrcodegen::QrCode> Encode(const std::string& text) {
  try {
    return qrcodegen::QrCode::encodeText(text.c_str(), qrcodegen::QrCode::Ecc::MEDIUM);
  } catch (const qrcodegen::data_too_long&) {
    return std::nullopt;
  }
}

wxBitmap Draw(const qrcodegen::QrCode& code, int k) {
  const int n = code.getSize();
  // The quiet zone counts on both sides: 25 modules at k = 4 give (25 + 8) * 4 = 132 pixels.
  const int side = (n + 2 * kQuietModules) * k;
  wxImage image(side, side);
  image.SetRGB(wxRect(0, 0, side, side), 255, 255, 255);
  image.InitAlpha();
  std::fill_n(image.GetAlpha(), std::size_t(side) * std::size_t(side), static_cast<unsigned char>(255));
  // Each dark module becomes a k x k square shifted by the quiet zone, so at k = 4 module (0, 0)
  // starts at pixel (16, 16).
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      if (code.getModule(x, y))
        image.SetRGB(wxRect((x + kQuietModules) * k, (y + kQuietModules) * k, k, k), 0, 0, 0);
  return wxBitmap(image);
}

}  // namespace

wxString WrapText(const wxString& text, int width, const std::function<int(const wxString&)>& measure) {
  wxString out;
  std::size_t start = 0;
  const std::size_t n = text.length();
  while (start < n) {
    std::size_t end = start + 1;  // one past the line's last character; a line holds at least one
    while (end < n && measure(text.Mid(start, end + 1 - start)) <= width) ++end;
    if (end < n) {
      // Break after the line's last '/' or space where it has one, so the address's parts stay whole.
      for (std::size_t i = end; i > start + 1; --i)
        if (text[i - 1] == '/' || text[i - 1] == ' ') {
          end = i;
          break;
        }
    }
    wxString line = text.Mid(start, end - start);
    if (end < n) line.Trim(true);
    if (!out.empty()) out += '\n';
    out += line;
    start = end;
    while (start < n && start > 0 && text[start] == ' ') ++start;
  }
  return out;
}

wxBitmap CreateQRCodeBitmap(const std::string& text, int pixelsPerModule) {
  const auto code = Encode(text);
  if (!code) return wxBitmap();
  // Raised to at least 1, since a module size of zero or less would leave Draw without a usable
  // image size.
  return Draw(*code, std::max(1, pixelsPerModule));
}

OrvikQR::OrvikQR(WidgetOwner* owner, wxWindow* parent, wxWindowID, wxPoint pos, wxSize size)
    : wxPopupTransientWindow(parent, wxBORDER_NONE), owner(owner) {
  Move(pos);
  SetSize(size);
  SetBackgroundColour(owner->Palette()[0]);
}

OrvikQR::~OrvikQR() = default;

void OrvikQR::SetContent(wxBitmap qr, std::string url, const std::string& noAddress) {
  const wxColour textColour = owner->Palette()[4];
  const wxSize room = GetClientSize();
  const wxString text = ToWx(url.empty() ? noAddress : url);
  textCtrl = new wxStaticText(this, -1, text, wxDefaultPosition, wxDefaultSize, 0, "staticText");

  const auto code = url.empty() ? std::nullopt : Encode(url);
  const int withZone = code ? code->getSize() + 2 * kQuietModules : 0;
  // Recovers the module size from the caller's bare bitmap: 200 pixels for 25 modules give 8.
  // Without a valid bitmap 8 is assumed, and without a code k stays 0.
  int k = code ? (qr.IsOk() ? std::max(1, qr.GetWidth() / code->getSize()) : 8) : 0;
  const int maxK = k;

  // The text is broken into lines that fit the popup's width. Where code and text do not fit
  // its height with modules of two pixels, the font gets smaller before the modules do.
  const int textWidth = std::max(1, room.x - 2 * kTextMargin);
  wxFont font = textCtrl->GetFont();
  wxString wrapped;
  int textHeight = 0;
  // Each round wraps the text in the current font, then lowers k from maxK until the code fits the
  // rest. In a 300 x 300 popup with text 40 high, 235 pixels remain; a code of 33 modules with its
  // zone drops from k = 8 (264) to 7 (231). At the smallest font the last k stands.
  for (;;) {
    textCtrl->SetFont(font);
    wrapped = WrapText(text, textWidth, [&](const wxString& line) { return textCtrl->GetTextExtent(line).x; });
    textCtrl->SetLabel(wrapped);
    textHeight = textCtrl->GetBestSize().y;
    if (!code) break;
    const int roomForCode = std::min(room.x, room.y - kTextGap - textHeight);
    k = maxK;
    while (k > 1 && withZone * k > roomForCode) --k;
    if ((k >= 2 || k == maxK) && withZone * k <= roomForCode) break;
    if (font.GetPointSize() <= kSmallestPoints) break;
    font.SetPointSize(font.GetPointSize() - 1);
  }

  auto* sizer = new wxBoxSizer(wxVERTICAL);
  // This spacer and the one at the end share the spare height, which centres the content
  // vertically.
  sizer->AddStretchSpacer(1);
  if (!url.empty()) {
    // An address too long for Encode falls back to the bitmap the caller passed.
    const wxBitmap shown = code ? Draw(*code, k) : qr;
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
