/*
 * Turns a crash report into a JSON document and builds the address it is posted to. Document
 * passes each string through FieldText, so the fields are valid UTF-8 and bounded in size before
 * they are serialized.
 */
#include "services/CrashReport.h"

#include "platform/Text.h"

#include <nlohmann/json.hpp>

namespace crash {

std::string FieldText(std::string_view s, std::size_t limit) {
  std::string valid = text::ValidUtf8(s);
  if (valid.size() <= limit) return valid;
  // valid is longer than limit here, so valid[cut] exists. With the bytes 61 C3 A9 and limit 2, A9
  // is a continuation byte, so cut falls to 1 and only 61 is left.
  std::size_t cut = limit;
  // Back up over continuation bytes to the start of the character that would be split.
  while (cut > 0 && (static_cast<unsigned char>(valid[cut]) & 0xC0) == 0x80) --cut;
  valid.resize(cut);
  return valid;
}

std::string Document(const CrashReport& report) {
  nlohmann::json fields = nlohmann::json::object();
  fields["appVersion"]["stringValue"] = FieldText(report.appVersion);
  fields["exception"]["stringValue"] = FieldText(report.exception);
  fields["userMessage"]["stringValue"] = FieldText(report.userMessage);
  nlohmann::json doc = nlohmann::json::object();
  doc["fields"] = std::move(fields);
  // With the replace handler dump does not throw on invalid UTF-8, as it would by default.
  return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string Endpoint(std::string_view host, std::string_view project) {
  if (host.empty() || project.empty()) return "";
  return "https://" + std::string(host) + "/v1/projects/" + std::string(project) +
         "/databases/(default)/documents/crash_reports";
}

}  // namespace crash
