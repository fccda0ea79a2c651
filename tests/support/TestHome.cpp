/*
 * Sets up the surroundings of a test: a throwaway home, a lowered file size limit, a polling wait
 * and small file helpers. TempHome and FileSizeLimit record the process's state when built and put
 * it back when destroyed, so nested ones must end in the reverse order of their creation.
 * Environment, signal handling and the wait pump belong to the whole process, so they are changed
 * for its other threads too.
 */
#include "tests/support/TestHome.h"

#include "platform/Paths.h"
#include "platform/Preferences.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>

namespace testenv {
namespace {

// The flag tells an unset variable from an empty one; both leave `old` empty.
void Save(const char* name, std::string& old, bool& had) {
  const char* v = std::getenv(name);
  had = v != nullptr;
  if (v) old = v;
}

void Restore(const char* name, const std::string& old, bool had) {
  if (had)
    ::setenv(name, old.c_str(), 1);
  else
    ::unsetenv(name);
}

}  // namespace

TempHome::TempHome() {
  // mkdtemp replaces the X characters in place, so it needs this writable string, which then holds
  // the real name.
  std::string templ = (std::filesystem::temp_directory_path() / "orvik-home-XXXXXX").string();
  if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  root_ = templ;
  std::filesystem::create_directories(Config());
  std::filesystem::create_directories(Documents());
  // Saved before the first setenv; later, these would pick up the temporary paths.
  Save("HOME", oldHome_, hadHome_);
  Save("XDG_CONFIG_HOME", oldConfig_, hadConfig_);
  Save("XDG_DOCUMENTS_DIR", oldDocs_, hadDocs_);
  ::setenv("HOME", root_.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", Config().c_str(), 1);
  ::setenv("XDG_DOCUMENTS_DIR", Documents().c_str(), 1);
}

FileSizeLimit::FileSizeLimit(unsigned long long bytes) {
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  oldSoft_ = limit.rlim_cur;
  // By default SIGXFSZ ends the process, so it is ignored before the limit drops.
  previousSignal_ = std::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit moves; the hard one stays, so Lift can raise it again without privileges.
  limit.rlim_cur = rlim_t(bytes);
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

void FileSizeLimit::Lift() {
  // The destructor calls this again after an explicit Lift; the flag makes that second call do
  // nothing.
  if (lifted_) return;
  lifted_ = true;
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = rlim_t(oldSoft_);
  ::setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, previousSignal_);
}

TempHome::~TempHome() {
  Restore("HOME", oldHome_, hadHome_);
  Restore("XDG_CONFIG_HOME", oldConfig_, hadConfig_);
  Restore("XDG_DOCUMENTS_DIR", oldDocs_, hadDocs_);
  // With an error code, a failed removal cannot throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

void ServeOnAnyFreePort() {
  const auto folder = paths::ConfigFolder() / prefs::kFolderName;
  std::filesystem::create_directories(folder);
  PreferenceStore(folder / prefs::kFileName).Write("Services", "ServerPort", "0");
}

std::filesystem::path SourceDir() { return ORVIK_SOURCE_DIR; }

namespace {
void (*waitPump)() = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
}  // namespace

void SetWaitPump(void (*pump)()) { waitPump = pump; }

bool WaitUntil(const std::function<bool()>& done, int milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // The condition comes before the deadline, so even a limit of 0 looks once.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    waitPump();
  }
  return true;
}

int ThreadsNamed(const std::string& name) {
  int count = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::string comm = ReadFile(task.path() / "comm");
    // The kernel ends the name with a newline, which would spoil the comparison.
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (comm == name) ++count;
  }
  return count;
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void ReportRun(std::ostream& report, bool secondRun, int argc, char** argv) {
  report << (secondRun ? "second" : "first") << " run, cwd " << std::filesystem::current_path().string() << ", args";
  for (int i = 0; i < argc; ++i) report << " [" << argv[i] << "]";
  report << "\n";
}

void WriteFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace testenv
