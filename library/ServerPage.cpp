/*
 * Builds the text for the page and the download headers, and turns a Range header into an offset
 * and a length. A recording's name is encoded by where it lands: HtmlEscape for the heading,
 * PercentEncode for the link, and a quoted name, with PercentEncode added where needed, for
 * ContentDisposition. Everything works on bytes and keeps no state.
 */
#include "library/ServerPage.h"

#include <charconv>
#include <limits>

const std::string_view kPageHead =
    "\n"
    "        <style>\n"
    "        * {\n"
    "            font-size: 2rem;\n"
    "            font-family: Arial, sans-serif;\n"
    "            background-color: #121212;\n"
    "            color: #ffffff;\n"
    "        }\n"
    "\n"
    "        html, body{\n"
    "            margin: 0;\n"
    "            padding: 0;\n"
    "            width:100%;\n"
    "            overflow-x:hidden;\n"
    "            justify-content: center;\n"
    "            align-items: center;\n"
    "        }\n"
    "        .video {\n"
    "            padding: 6px;\n"
    "            margin: 6px 6px;\n"
    "            width: 95%;\n"
    "            min-width:0;\n"
    "            display:flex;\n"
    "            border: solid;\n"
    "            border-width: 2px;\n"
    "            border-color: #a7a9dd;\n"
    "            border-radius: 5px;\n"
    "            justify-content: center;\n"
    "            align-items: center;\n"
    "        }\n"
    "\n"
    "        .DownloadButton {\n"
    "            padding: 16px;\n"
    "            margin: 16px;\n"
    "            \n"
    "            \n"
    "        }\n"
    "    </style>\n"
    "    \n"
    "    <body>\n"
    "        <div>\n"
    "            <h1>OrvikLeap</h1>\n"
    "        </div>\n"
    "    ";

std::string PageBlock(const std::string& pathPrefix, const std::string& fileName) {
  std::string block = "<div class=\"video\"><h3 style=\"margin:6px;\">";
  block += HtmlEscape(fileName);
  block += "</h3><button class=\"downloadButton\" onclick=\"window.location='";
  block += pathPrefix;
  block += "download/";
  // No quote survives the encoding, so a name cannot end the script's string or the onclick
  // attribute: it's.mp4 becomes it%27s.mp4. pathPrefix goes in as it is.
  block += PercentEncode(fileName);
  block += "'\"> <img src=\"";
  block += pathPrefix;
  block += "Assets/DownloadIcon.png\"/> </button> \n</div>";
  return block;
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input, so the ampersand of an added entity is not escaped again; UTF-8 bytes
  // pass unchanged.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

namespace {

bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Printable ASCII that a quoted header value carries as it is. "%" is left out because some
// browsers decode escapes there.
bool PlainInQuotes(unsigned char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '%'; }

// The number of digits at the front of s, read into value; a number too large for 64 bits
// reads as the largest value.
std::size_t ReadNumber(std::string_view s, std::uint64_t& value) {
  std::size_t n = 0;
  while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
  // value is left alone here, so callers must tell a missing number from 0 by the returned count.
  if (n == 0) return 0;
  const auto result = std::from_chars(s.data(), s.data() + n, value);
  // from_chars leaves value unchanged on overflow; without this line an end too large would keep
  // the caller's 0.
  if (result.ec == std::errc::result_out_of_range) value = std::numeric_limits<std::uint64_t>::max();
  return n;
}

}  // namespace

std::string PercentEncode(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because a negative char would index outside kHex below. The UTF-8 pair C3 A9 becomes
  // %C3%A9.
  for (unsigned char c : text) {
    if (Unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string ContentDisposition(const std::string& fileName) {
  bool plain = true;
  for (unsigned char c : fileName) plain = plain && PlainInQuotes(c);
  if (plain) return "attachment; filename=\"" + fileName + "\"";
  std::string fallback;
  for (std::size_t i = 0; i < fileName.size(); ++i) {
    const unsigned char c = fileName[i];
    if (PlainInQuotes(c)) {
      fallback += static_cast<char>(c);
      continue;
    }
    fallback += '_';
    // C3 A9 followed by .mp4 gives _.mp4: the lead byte writes the mark and the loop skips bytes
    // of the form 10xxxxxx. A stray continuation byte gets a mark of its own.
    if (c >= 0xC0)  // one "_" for the whole UTF-8 sequence
      while (i + 1 < fileName.size() && (static_cast<unsigned char>(fileName[i + 1]) & 0xC0) == 0x80) ++i;
  }
  return "attachment; filename=\"" + fallback + "\"; filename*=UTF-8''" + PercentEncode(fileName);
}

ByteRange ChooseByteRange(std::string_view header, std::uint64_t size) {
  ByteRange whole{ByteRange::Whole, 0, size};
  constexpr std::string_view kUnit = "bytes=";
  if (header.substr(0, kUnit.size()) != kUnit) return whole;
  std::string_view ranges = header.substr(kUnit.size());
  if (ranges.find(',') != std::string_view::npos) return whole;

  std::uint64_t first = 0, last = 0;
  const std::size_t firstDigits = ReadNumber(ranges, first);
  // The length test comes first, since a header such as bytes=5 ends at the digits and has no
  // character to look at.
  if (firstDigits >= ranges.size() || ranges[firstDigits] != '-') return whole;
  std::string_view rest = ranges.substr(firstDigits + 1);
  const std::size_t lastDigits = ReadNumber(rest, last);
  if (lastDigits != rest.size()) return whole;
  const ByteRange unsatisfiable{ByteRange::Unsatisfiable, 0, 0};

  if (firstDigits == 0) {  // "-n": the last n bytes
    if (lastDigits == 0) return whole;
    if (last == 0 || size == 0) return unsatisfiable;
    // -500 of a 1000-byte file gives offset 500 and length 500; of a 200-byte file, all 200 from
    // offset 0, still as Partial.
    const std::uint64_t length = last < size ? last : size;
    return {ByteRange::Partial, size - length, length};
  }
  // Comes before the size test, so 5-3 is ignored even for a 2-byte file.
  if (lastDigits != 0 && last < first) return whole;  // not a range at all: ignored
  if (first >= size) return unsatisfiable;
  // first is below size here, so size is at least 1 and size - 1 cannot wrap. For 10 bytes, 2-
  // becomes 2 to 9, length 8.
  if (lastDigits == 0 || last >= size) last = size - 1;
  return {ByteRange::Partial, first, last - first + 1};
}
