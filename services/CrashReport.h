#pragma once
// The crash report and its document in the store's REST form.

#include <cstddef>
#include <string>
#include <string_view>

struct CrashReport {
  std::string exception;
  std::string userMessage;
  std::string appVersion;
};

namespace crash {

constexpr std::size_t kFieldLimit = 64 * 1024;

// s as valid UTF-8 (invalid sequences dropped), cut to at most limit bytes on a character
// boundary.
std::string FieldText(std::string_view s, std::size_t limit = kFieldLimit);

// {"fields":{"appVersion":{"stringValue":...},"exception":{...},"userMessage":{...}}}, compact.
std::string Document(const CrashReport& report);

// https://<host>/v1/projects/<project>/databases/(default)/documents/crash_reports, or "" when
// either setting is empty.
std::string Endpoint(std::string_view host, std::string_view project);

}  // namespace crash
