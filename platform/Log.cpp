#include "platform/Log.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace logs {

namespace {

void Write(std::FILE* to, std::string_view module, std::string_view text) {
  std::string line;
  line.reserve(module.size() + text.size() + 3);
  line.append(module).append(": ").append(text).append("\n");
  // One call, so lines of two threads never mix; flushed, so it is seen at once.
  std::fwrite(line.data(), 1, line.size(), to);
  std::fflush(to);
}

}  // namespace

bool DebugEnabled() {
  static const bool on = std::getenv("ORVIKLEAP_DEBUG") != nullptr;
  return on;
}

void Error(std::string_view module, std::string_view text) { Write(stderr, module, text); }

void Info(std::string_view module, std::string_view text) { Write(stdout, module, text); }

void Debug(std::string_view module, std::string_view text) {
  if (DebugEnabled()) Write(stdout, module, text);
}

}  // namespace logs
