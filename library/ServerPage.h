#pragma once
// The texts the server sends: the page for phones, and the headers of a download.

#include <cstdint>
#include <string>
#include <string_view>

// The page's fixed beginning: its style and the title, without a document type (the page is
// shown in quirks mode, where the style's ".DownloadButton" matches the buttons'
// "downloadButton").
extern const std::string_view kPageHead;

// One recording's block. pathPrefix is the run's "/<token>/"; the name is escaped as text in
// the heading and percent-encoded in the link.
std::string PageBlock(const std::string& pathPrefix, const std::string& fileName);

std::string HtmlEscape(std::string_view text);
// Every byte but letters, digits and "-._~" as %XX.
std::string PercentEncode(std::string_view text);

// "attachment; filename="N"" for a name of plain printable ASCII; otherwise the quoted name
// has each other character replaced by "_" and filename*=UTF-8'' carries the real name.
std::string ContentDisposition(const std::string& fileName);

// What to send of a file of `size` bytes for a Range header (empty: none was sent).
struct ByteRange {
  enum Kind { Whole, Partial, Unsatisfiable } kind = Whole;
  std::uint64_t first = 0;   // byte offset
  std::uint64_t length = 0;  // bytes
};
// One range "a-b", "a-" or "-n" is answered (an end past the end is cut to the last byte); one
// that starts past the end, or "-0", is unsatisfiable. Several ranges, another unit, or a
// header that is no range ("5-3" included) get the whole file.
ByteRange ChooseByteRange(std::string_view rangeHeader, std::uint64_t size);
