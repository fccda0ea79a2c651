/*
 * Compares strings without regard to ASCII case, and cuts or cleans UTF-8. TruncateCodePoints and
 * ValidUtf8 both step through their input by SequenceLength and move on one byte when it returns
 * 0, so a broken byte can't stall their loops.
 */
#include "platform/Text.h"

namespace text {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not valid.
std::size_t SequenceLength(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  std::size_t len = 0;
  unsigned min = 0;
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) { len = 2; min = 0x80; }
  else if ((c & 0xF0) == 0xE0) { len = 3; min = 0x800; }
  else if ((c & 0xF8) == 0xF0) { len = 4; min = 0x10000; }
  else return 0;
  if (i + len > s.size()) return 0;
  // Keeps the payload bits of the first byte: for C3 A9 the mask is 0x1F, which leaves 3, and the
  // loop makes (3 << 6) | 0x29 = 0xE9.
  unsigned cp = c & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    const auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Rejects overlong forms (C0 80 decodes to 0, below 0x80), surrogates and values past the
  // Unicode range.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::string_view TruncateCodePoints(std::string_view s, std::size_t maxChars) {
  std::size_t i = 0, count = 0;
  while (i < s.size() && count < maxChars) {
    const auto len = SequenceLength(s, i);
    i += len ? len : 1;  // an invalid byte counts as one character
    ++count;
  }
  return s.substr(0, i);
}

std::string ValidUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto len = SequenceLength(s, i);
    if (len) out.append(s.substr(i, len));
    // Skips a single byte, as the next may start a valid character: E2 41 keeps the 41.
    i += len ? len : 1;
  }
  return out;
}

}  // namespace text
