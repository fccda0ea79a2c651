#pragma once
// What to tell the coach, as code without a language table says it: the key path of the text in
// the language files, its English words, and the values it names ("{file}"). A window shows it
// in the language in use through tell:: (uibase/Tell.h); plain code and tests read it in English.
// Values are put in by name, never formatted into the text, so a translation may place them
// wherever its language wants them.

#include <string>
#include <utility>
#include <vector>

namespace tell {

// Each name with its value: {"file", "/videos/a.mp4"} fills "{file}".
using Values = std::vector<std::pair<std::string, std::string>>;

struct Wording {
  std::vector<std::string> keyPath;  // {"messages", "update", "mismatch"}
  std::string english;               // the text when the table has none at the key path
  Values values;
};

// text with each "{name}" that values name replaced by its value, in one pass: a value goes in
// as it is and is never searched for names itself; a name without a value stays as written.
std::string FillIn(const std::string& text, const Values& values);

// The wording in English with its values in: for diagnostics and tests.
std::string English(const Wording& wording);

}  // namespace tell
