/*
 * Each call looks up the text, fills in its values, and then returns it as UTF-8 or converts it
 * for the toolkit's log.
 */
#include "uibase/Tell.h"

#include "uibase/WxText.h"

#include <wx/log.h>

namespace tell {

std::string Text(const Translator& texts, const std::vector<std::string>& keyPath, const std::string& english,
                 const Values& values) {
  // Translation comes first, so each value lands wherever the translated sentence puts its name,
  // even when the word order differs from the English.
  return FillIn(texts.Translate(keyPath, english), values);
}

std::string Text(const Translator& texts, const Wording& wording) {
  return Text(texts, wording.keyPath, wording.english, wording.values);
}

// The text is the argument of "%s", never the format: a "%" in a value or a translation stays.
void Error(const Translator& texts, const std::vector<std::string>& keyPath, const std::string& english,
           const Values& values) {
  wxLogError("%s", ToWx(Text(texts, keyPath, english, values)));
}

void Error(const Translator& texts, const Wording& wording) { wxLogError("%s", ToWx(Text(texts, wording))); }

void Message(const Translator& texts, const std::vector<std::string>& keyPath, const std::string& english,
             const Values& values) {
  // As in Error, a value such as "50%" must reach the log as an argument, not as a format.
  wxLogMessage("%s", ToWx(Text(texts, keyPath, english, values)));
}

void Message(const Translator& texts, const Wording& wording) { wxLogMessage("%s", ToWx(Text(texts, wording))); }

}  // namespace tell
