/*
 * Supplies stateless helpers for text fields: filtering typed keys, reading a leading number from
 * UTF-8 with from_chars, which ignores the locale, and preparing the background and font for
 * painting.
 */
#include "widgets/FieldText.h"

#include "uibase/WxText.h"

#include <wx/dc.h>
#include <wx/event.h>
#include <wx/graphics.h>

#include <algorithm>
#include <charconv>
#include <string>

namespace fieldtext {

bool IsInsertable(wxChar32 c) {
  if (c < 0x20 || c == 0x7f) return false;
  if (c >= 0x80 && c < 0xa0) return false;  // the second control block
  return c <= 0x10ffff;
}

void LetCharacterThrough(wxKeyEvent& event) {
  // A char hook that counts as handled suppresses the key events that normally follow; this call
  // keeps them coming.
  event.DoAllowNextEvent();
  event.Skip();
}

bool MayTypeCharacter(const wxKeyEvent& event) {
  return IsInsertable(event.GetUnicodeKey()) || event.GetKeyCode() == WXK_NONE;
}

std::optional<std::int64_t> LeadingInt(const wxString& text) {
  const std::string s = ToUtf8(text);
  std::size_t i = s.find_first_not_of(" \t\n\v\f\r");
  if (i == std::string::npos) return std::nullopt;
  if (s[i] == '+') ++i;  // from_chars takes "-" but not "+"
  std::int64_t v = 0;
  const auto [ptr, ec] = std::from_chars(s.data() + i, s.data() + s.size(), v);
  // With no digits from_chars leaves ptr at the start, and on overflow it sets ec; "12ab" yields
  // 12.
  if (ec != std::errc() || ptr == s.data() + i) return std::nullopt;
  return v;
}

std::optional<double> LeadingDouble(const wxString& text) {
  const std::string s = ToUtf8(text);
  double v = 0;
  // The fixed format takes no exponent, so "1e3" gives 1. Unlike in LeadingInt(), leading blanks
  // are not skipped and a "+" is refused.
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
  if (ec != std::errc() || ptr == s.data()) return std::nullopt;
  return v;
}

// A height of 25 gives 14; 12 and below give 1.
int FieldPointSize(int height) { return std::max(1, height - 11); }

std::unique_ptr<wxGraphicsContext> BeginFieldPaint(wxDC& dc, const wxSize& size, const wxColour& fill,
                                                   const wxColour& textColour) {
  dc.Clear();
  std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::CreateFromUnknownDC(dc));
  if (!gc) return gc;
  gc->SetPen(*wxTRANSPARENT_PEN);
  gc->SetBrush(wxBrush(fill));
  gc->DrawRoundedRectangle(0, 0, size.x, size.y, 6);
  const wxFont font(FieldPointSize(size.y), wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL);
  gc->SetFont(font, textColour);
  return gc;
}

}  // namespace fieldtext
