/*
 * Turns what a server sent into a decision about an update, without network or window code.
 * ScanPage walks the links of a download page and compares numbers through ParseVersion and
 * IsNewer, while ReadVersionDocument takes a JSON document and compares the version as text. Bad
 * input ends in an empty result or a problem text, not in an exception.
 */
#include "services/UpdateCheck.h"

#include <nlohmann/json.hpp>

namespace update {

std::optional<std::vector<int>> ParseVersion(std::string_view text) {
  std::vector<int> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view piece = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Nine digits at most: 999999999 still fits a 32-bit int, ten digits might not. The empty test
    // refuses "", "1..2" and "1.".
    if (piece.empty() || piece.size() > 9) return std::nullopt;
    int value = 0;
    for (const char c : piece) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    parts.push_back(value);
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// {0, 2} is newer than {0, 1, 9}, since index 1 decides, but {0, 1, 4, 1} is not newer than {0, 1,
// 4}: the extra part is not looked at.
bool IsNewer(const std::vector<int>& remote, const std::vector<int>& own) {
  for (std::size_t i = 0; i < remote.size() && i < own.size(); ++i)
    if (remote[i] != own[i]) return remote[i] > own[i];
  return false;
}

namespace {

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The version text of an installer link, or nothing when the link is not one we would start.
std::optional<std::string> LinkVersion(std::string_view link) {
  if (link.find("wp-content") == std::string_view::npos) return std::nullopt;
  if (!StartsWith(link, "http://") && !StartsWith(link, "https://")) return std::nullopt;
  if (!EndsWith(link, ".deb")) return std::nullopt;
  const std::size_t name = link.find("orvikleap");
  if (name == std::string_view::npos) return std::nullopt;
  // Skips the 9 letters of the name and two more characters; the 4 below is the length of ".deb".
  // A file name "orvikleap_v0.1.4.deb" leaves "0.1.4".
  const std::size_t begin = name + 9 + 2;
  const std::size_t end = link.size() - 4;
  // "orvikleap.deb" puts begin two past end; without this test the unsigned length below would
  // wrap.
  if (begin >= end) return std::nullopt;
  return std::string(link.substr(begin, end - begin));
}

}  // namespace

PageOffer ScanPage(std::string_view page, std::string_view ownVersion) {
  PageOffer offer;
  const auto own = ParseVersion(ownVersion);
  if (!own) return offer;
  constexpr std::string_view kOpener = "href=\"";
  std::size_t pos = 0;
  while ((pos = page.find("<a ", pos)) != std::string_view::npos) {
    const std::size_t anchor = pos;
    // Moves on before any check, so that each continue below resumes after this anchor instead of
    // finding it again.
    pos = anchor + 1;
    const std::size_t attr = page.find(kOpener, anchor);
    if (attr == std::string_view::npos) continue;
    const std::size_t begin = attr + kOpener.size();
    const std::size_t end = page.find('"', begin);
    if (end == std::string_view::npos) continue;
    const std::string_view link = page.substr(begin, end - begin);
    const auto versionText = LinkVersion(link);
    if (!versionText) continue;
    const auto remote = ParseVersion(*versionText);
    if (!remote) continue;
    // Set before the comparison, so version is filled even when no link is newer.
    offer.version = *versionText;
    if (IsNewer(*remote, *own)) {
      offer.link = std::string(link);
      return offer;
    }
  }
  return offer;
}

VersionDocument ReadVersionDocument(std::string_view body, std::string_view builtInVersion) {
  VersionDocument doc;
  if (body.size() >= 3 && body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  body = body.substr(0, body.find('\0'));
  if (body.empty()) {
    doc.problem = "the version document is empty";
    return doc;
  }
  // The false turns exceptions off: broken JSON comes back as a discarded value.
  const nlohmann::json json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
  if (json.is_discarded()) {
    doc.problem = "the version document is not valid JSON";
    return doc;
  }
  const nlohmann::json* node = &json;
  for (const char* key : {"orvikleap", "stable"}) {
    if (!node->is_object() || !node->contains(key)) {
      doc.problem = std::string("the version document has no object \"") + key + "\"";
      return doc;
    }
    node = &(*node)[key];
  }
  // The loop checks a node before stepping into it, so "stable" itself is still unchecked here.
  if (!node->is_object()) {
    doc.problem = "the version document has no object \"stable\"";
    return doc;
  }
  const auto latest = node->find("latest_version");
  if (latest == node->end() || !latest->is_string()) {
    doc.problem = "the version document has no text \"latest_version\"";
    return doc;
  }
  doc.latest = latest->get<std::string>();
  const auto changelog = node->find("changelog");
  if (changelog != node->end() && changelog->is_array())
    for (const auto& line : *changelog)
      if (line.is_string()) doc.changelog.push_back(line.get<std::string>());
  // Up to here verdict is still NoDocument, which is what the early returns above hand back.
  if (doc.latest.empty()) doc.verdict = VersionDocument::Verdict::EmptyLatest;
  else if (doc.latest == builtInVersion) doc.verdict = VersionDocument::Verdict::Current;
  else doc.verdict = VersionDocument::Verdict::Offered;
  return doc;
}

}  // namespace update
