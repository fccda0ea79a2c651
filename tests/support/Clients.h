#pragma once
// Clients for the program's own servers on 127.0.0.1: a libcurl GET, and other programs (the
// curl command line, a headless browser) run with an argument vector and a deadline.

#include <map>
#include <string>
#include <vector>

namespace testenv {

struct HttpAnswer {
  long status = 0;                             // 0 when no answer came
  std::map<std::string, std::string> headers;  // names in lower case; the last of a name wins
  std::string body;
  std::string error;                           // libcurl's text when the transfer failed

  // The header's value, or "" when it was not sent (name in lower case).
  std::string Header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  }
};

// GET with the path sent exactly as given (no "../" folding) and no proxy.
HttpAnswer HttpGet(const std::string& url, const std::vector<std::string>& requestHeaders = {});

struct ProgramResult {
  int exitCode = -1;  // -1 when it was killed at the deadline or could not start
  std::string output; // standard output
};

// Runs argv[0] (looked up on PATH) with the arguments, standard error to ours; kills it after
// timeoutSeconds.
ProgramResult RunProgram(const std::vector<std::string>& argv, int timeoutSeconds);

// Whether a program of that name is on PATH.
bool HaveProgram(const std::string& name);

}  // namespace testenv
