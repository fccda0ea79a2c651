/*
 * Hands every caller one shared translator that returns the default text unchanged.
 */
#include "uibase/Translator.h"

namespace {

class English final : public Translator {
 public:
  std::string Translate(const std::vector<std::string>&, const std::string& defaultText) const override {
    return defaultText;
  }
};

}  // namespace

const Translator& EnglishOnly() {
  // Built at the first call and kept, so the returned reference outlives the caller.
  static const English english;
  return english;
}
