#pragma once
// The program keeps text as UTF-8 std::string; the toolkit wants wxString.

#include <wx/string.h>

#include <string>

inline wxString ToWx(const std::string& utf8) { return wxString::FromUTF8(utf8.data(), utf8.size()); }
inline std::string ToUtf8(const wxString& s) {
  const auto buf = s.utf8_str();
  return std::string(buf.data(), buf.length());
}
