#include "platform/Debug.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace debug {

bool Enabled() {
  static const bool on = std::getenv("ORVIKLEAP_DEBUG") != nullptr;
  return on;
}

void Print(const char* format, ...) {
  if (!Enabled()) return;
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);  // seen at once, also when the program is stopped
}

}  // namespace debug
