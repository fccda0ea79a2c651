/*
 * Fetches URLs through libcurl and runs helper programs through fork and exec, so a test can talk
 * to servers from outside. HttpGet hands libcurl two callbacks that write straight into the answer
 * it returns. ChildProgram starts its program in the constructor; ReadSome moves output from the
 * pipe into pending_, WaitForLine consumes whole lines from there, and Finish ends the program and
 * hands over what is left. pid_ is above 0 only between a successful start and Finish, which makes
 * a second Finish, or the destructor after it, do nothing.
 */
#include "tests/support/Clients.h"

#include <curl/curl.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <sstream>

namespace testenv {
namespace {

// libcurl aborts the transfer when a callback returns anything but the number of bytes it was
// offered, so this one and ReadHeader return size * count.
std::size_t AppendBody(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

std::size_t ReadHeader(char* data, std::size_t size, std::size_t count, void* out) {
  std::string line(data, size * count);
  // Lines without a colon, such as "HTTP/1.1 200 OK" and the blank line ending the headers, are
  // skipped. Only the first colon splits, so a value may hold more of them.
  const auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string value = line.substr(colon + 1);
    const auto begin = value.find_first_not_of(" \t");
    const auto end = value.find_last_not_of(" \t\r\n");
    // For " text/html\r\n" begin is 1 and end is 9, so 9 characters are kept. A value of blanks
    // alone has begin at npos, where substr would throw.
    value = begin == std::string::npos ? "" : value.substr(begin, end - begin + 1);
    (*static_cast<std::map<std::string, std::string>*>(out))[name] = value;
  }
  return size * count;
}

}  // namespace

HttpAnswer HttpGet(const std::string& url, const std::vector<std::string>& requestHeaders) {
  HttpAnswer answer;
  CURL* curl = curl_easy_init();
  curl_slist* list = nullptr;
  for (const auto& h : requestHeaders) list = curl_slist_append(list, h.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 5L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, ReadHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer.headers);
  const CURLcode code = curl_easy_perform(curl);
  if (code != CURLE_OK) answer.error = curl_easy_strerror(code);
  // Read even after a failure: a transfer that breaks off after the headers has both a status and
  // an error.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  // libcurl does not copy the header list, so it must live until the transfer is over.
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return answer;
}

ChildProgram::ChildProgram(const std::vector<std::string>& argv) {
  int in[2], out[2];
  // The child's dup2 copies lose the close-on-exec flag, the pipe's own descriptors keep it.
  // Without it the program would inherit the write end of its own input and never see that input
  // end.
  if (argv.empty() || ::pipe2(in, O_CLOEXEC) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);  // its own group, so the end takes its helper processes too
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  if (pid < 0) {
    ::close(in[1]);
    ::close(out[0]);
    return;
  }
  ::setpgid(pid, pid);
  // Set only once everything has worked; after an early return pid_ stays -1 and Finish gives the
  // default result. Parent and child both call setpgid, so the group exists whichever of them runs
  // first.
  pid_ = pid;
  input_ = in[1];
  output_ = out[0];
}

ChildProgram::~ChildProgram() {
  if (pid_ > 0) Finish(0);
}

bool ChildProgram::ReadSome(int waitMs) {
  if (output_ < 0) return false;
  pollfd p{output_, POLLIN, 0};
  // A wait that runs out is not the end of the output, so it counts as true; only end of file or a
  // read error gives false.
  if (::poll(&p, 1, waitMs) <= 0) return true;
  char buffer[65536];
  const ssize_t n = ::read(output_, buffer, sizeof buffer);
  if (n <= 0) {
    ::close(output_);
    output_ = -1;
    return false;
  }
  pending_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

bool ChildProgram::WaitForLine(const std::string& line, int timeoutSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  for (;;) {
    // Lines that do not match are dropped for good, so waits must come in the order the program
    // writes. An unfinished last line stays in pending_ until more arrives.
    for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
      const std::string got = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (got == line) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline || !ReadSome(100)) return false;
  }
}

// Closing the input first lets a program that reads to the end stop by itself. The loop keeps
// draining the output meanwhile, since a program blocked on a full pipe would never exit.
ProgramResult ChildProgram::Finish(int timeoutSeconds) {
  ProgramResult result;
  if (pid_ <= 0) return result;
  if (input_ >= 0) ::close(input_);
  input_ = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  bool exited = false;
  for (;;) {
    const bool open = ReadSome(100);
    siginfo_t info{};
    // Seen without reaping it, so its group id stays ours until the group is killed below.
    if (::waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_) {
      // What it wrote before it ended; helpers it left may hold the pipe open.
      for (pollfd p{output_, POLLIN, 0}; output_ >= 0 && ::poll(&p, 1, 0) > 0 && ReadSome(0);) p.fd = output_;
      exited = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    // With the output closed ReadSome returns at once, and without this pause the loop would spin.
    if (!open) ::usleep(20000);
  }
  if (output_ >= 0) ::close(output_);
  output_ = -1;
  ::kill(-pid_, SIGKILL);  // what is left of its group
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  result.output = std::move(pending_);
  pending_.clear();
  // A program that ended through a signal keeps -1. One that execvp could not start shows as 127,
  // the child's own exit code.
  if (exited && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

ProgramResult RunProgram(const std::vector<std::string>& argv, int timeoutSeconds) {
  // The temporary's destructor finds pid_ already at -1 and does nothing more.
  return ChildProgram(argv).Finish(timeoutSeconds);
}

bool HaveProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':'))
    if (!folder.empty() && ::access((folder + "/" + name).c_str(), X_OK) == 0) return true;
  return false;
}

}  // namespace testenv
