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

// Runs argv[0] (looked up on PATH) with the arguments, standard input closed, standard error
// to ours; kills it after timeoutSeconds.
ProgramResult RunProgram(const std::vector<std::string>& argv, int timeoutSeconds);

// A program running beside the test, argv[0] looked up on PATH, with a pipe to its standard
// input and one from its standard output; standard error goes to ours. In a process group of
// its own, which the destructor kills if it still runs.
class ChildProgram {
 public:
  explicit ChildProgram(const std::vector<std::string>& argv);
  ~ChildProgram();
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  // Whether a line exactly `line` came out within timeoutSeconds (reading on from where the
  // last wait stopped).
  bool WaitForLine(const std::string& line, int timeoutSeconds);
  // Closes its standard input and waits for it to end; kills it after timeoutSeconds. The
  // output is what it wrote after the lines already waited for.
  ProgramResult Finish(int timeoutSeconds);

 private:
  bool ReadSome(int waitMs);  // false once its output has ended

  int pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string pending_;  // read, not yet handed out
};

// Whether a program of that name is on PATH.
bool HaveProgram(const std::string& name);

}  // namespace testenv
