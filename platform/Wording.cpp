/*
 * Replaces named placeholders in a text in one left-to-right scan; English applies this to a
 * wording's own words and values.
 */
#include "platform/Wording.h"

#include <algorithm>
#include <string_view>

namespace tell {

std::string FillIn(const std::string& text, const Values& values) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('{', at);
    // Without an opening brace npos carries over, so the one check below ends the scan in both
    // cases.
    const std::size_t close = open == std::string::npos ? open : text.find('}', open + 1);
    if (close == std::string::npos) break;
    const std::string_view name(text.data() + open + 1, close - open - 1);
    const auto value =
        std::find_if(values.begin(), values.end(), [&](const auto& named) { return named.first == name; });
    out.append(text, at, open - at);
    if (value == values.end()) {
      // Not one of ours: the brace stays, and a name may still open after it ("{{file}").
      out += '{';
      // For "{{file}" the first name read is "{file"; going on from index 1 then finds "file".
      at = open + 1;
    } else {
      out += value->second;
      at = close + 1;
    }
  }
  // Also copies an unclosed brace and what follows it as written.
  out.append(text, at, std::string::npos);
  return out;
}

std::string English(const Wording& wording) { return FillIn(wording.english, wording.values); }

}  // namespace tell
