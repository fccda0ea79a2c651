#include "widgets/FieldText.h"

#include "app/WxText.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace fieldtext {

bool IsInsertable(wxChar32 c) {
  if (c < 0x20 || c == 0x7f) return false;
  if (c >= 0x80 && c < 0xa0) return false;  // the second control block
  return c <= 0x10ffff;
}

std::optional<std::int64_t> LeadingInt(const wxString& text) {
  const std::string s = ToUtf8(text);
  std::size_t i = s.find_first_not_of(" \t\n\v\f\r");
  if (i == std::string::npos) return std::nullopt;
  if (s[i] == '+') ++i;  // from_chars takes "-" but not "+"
  std::int64_t v = 0;
  const auto [ptr, ec] = std::from_chars(s.data() + i, s.data() + s.size(), v);
  if (ec != std::errc() || ptr == s.data() + i) return std::nullopt;
  return v;
}

std::optional<double> LeadingDouble(const wxString& text) {
  const std::string s = ToUtf8(text);
  double v = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
  if (ec != std::errc() || ptr == s.data()) return std::nullopt;
  return v;
}

int FieldPointSize(int height) { return std::max(1, height - 11); }

}  // namespace fieldtext
