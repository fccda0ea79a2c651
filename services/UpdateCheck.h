#pragma once
// The two update checks' plain logic: version texts, the download page's links and the
// version document. Nothing here throws on what a server sends.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace update {

// "0.1.4" -> {0, 1, 4}. Nothing when a part is empty or holds anything but decimal digits.
std::optional<std::vector<int>> ParseVersion(std::string_view text);

// Compared over the positions both have: the first difference decides; all equal is not newer.
bool IsNewer(const std::vector<int>& remote, const std::vector<int>& own);

struct PageOffer {
  std::string link;     // "" when the page offers nothing newer
  std::string version;  // version text of the last link examined
};

// Scans a download page for absolute ".deb" links under "wp-content" whose file name carries a
// version after "orvikleap" and two more characters; returns the first newer than own.
PageOffer ScanPage(std::string_view page, std::string_view ownVersion);

struct VersionDocument {
  enum class Verdict { NoDocument, EmptyLatest, Current, Offered };
  Verdict verdict = Verdict::NoDocument;
  std::string latest;
  std::vector<std::string> changelog;  // string entries only, in order
  std::string problem;                 // why there is no document, for one line on stderr
};

// Reads "orvikleap" / "stable" / "latest_version" and "changelog"; a leading UTF-8 signature
// is skipped and the text ends at its first zero byte. latest is compared as text.
VersionDocument ReadVersionDocument(std::string_view body, std::string_view builtInVersion);

}  // namespace update
