#pragma once
// The popup of the recordings list that shows the server's address as a QR code above the
// address as text, or a message when there is no address. It reads its owner's palette
// but is not re-themed: a new one is made for every showing. GUI thread only.

#include <wx/bitmap.h>
#include <wx/popupwin.h>
#include <wx/string.h>

#include <functional>
#include <string>

class WidgetOwner;
class wxStaticBitmap;
class wxStaticText;

// The text as a QR code (error correction medium), black modules of k x k pixels on white,
// with the four-module white quiet zone that readers need around the code. An invalid bitmap
// when the text is too long for any code.
wxBitmap CreateQRCodeBitmap(const std::string& text, int pixelsPerModule);

// The text in lines no wider than `width` as `measure` counts pixels, joined by '\n': each
// line ends after its last '/' or space where it has one, else at the last character that
// fits; a line holds at least one character.
wxString WrapText(const wxString& text, int width, const std::function<int(const wxString&)>& measure);

class OrvikQR : public wxPopupTransientWindow {
 public:
  OrvikQR(WidgetOwner* owner, wxWindow* parent, wxWindowID id, wxPoint pos, wxSize size);
  ~OrvikQR() override;

  // Fills the popup once. An empty url shows the no-connection message alone. Otherwise the
  // url's code is drawn with its quiet zone at the module size of `qr` (the caller's bare
  // code of the same text), made smaller where needed to fit the popup, above the url. The
  // text is wrapped to the popup's width, in a smaller font where the height asks for it.
  // Without a url the popup shows noAddress alone, in the caller's language.
  void SetContent(wxBitmap qr, std::string url, const std::string& noAddress);

  wxStaticBitmap* bitmapCtrl = nullptr;  // null when there is no address
  wxStaticText* textCtrl = nullptr;
  WidgetOwner* owner;
};
