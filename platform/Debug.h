#pragma once
// Per-run diagnostics (folders made, timings) are for developers: they are printed only when
// the environment variable ORVIKLEAP_DEBUG is set, so a normal start prints nothing of its own.

namespace debug {

bool Enabled();

// printf to standard output when Enabled(), else nothing.
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace debug
