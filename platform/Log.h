#pragma once
// The program's diagnostics, one line each, prefixed by the module that writes it ("video: ...",
// "server: ..."), so a line in a terminal or a bug report says where it comes from. They are for
// developers and bug reports: what the coach must know is told in a window, through the
// language table.
//
// Threads: any; a line is written whole.

#include <string_view>

namespace logs {

// A failure: standard error.
void Error(std::string_view module, std::string_view text);
// What the program reports of itself in a normal run (the server's address): standard output.
void Info(std::string_view module, std::string_view text);
// Per-run and per-frame details (folders made, timings): standard output, and only when the
// environment variable ORVIKLEAP_DEBUG is set, so a normal start prints nothing of them.
void Debug(std::string_view module, std::string_view text);
bool DebugEnabled();

}  // namespace logs
