#include "tests/support/TestEnv.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace testenv {
namespace {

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
  std::string templ = (std::filesystem::temp_directory_path() / "orvik-home-XXXXXX").string();
  if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  root_ = templ;
  std::filesystem::create_directories(Config());
  std::filesystem::create_directories(Documents());
  Save("HOME", oldHome_, hadHome_);
  Save("XDG_CONFIG_HOME", oldConfig_, hadConfig_);
  Save("XDG_DOCUMENTS_DIR", oldDocs_, hadDocs_);
  ::setenv("HOME", root_.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", Config().c_str(), 1);
  ::setenv("XDG_DOCUMENTS_DIR", Documents().c_str(), 1);
}

TempHome::~TempHome() {
  Restore("HOME", oldHome_, hadHome_);
  Restore("XDG_CONFIG_HOME", oldConfig_, hadConfig_);
  Restore("XDG_DOCUMENTS_DIR", oldDocs_, hadDocs_);
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

std::filesystem::path SourceDir() { return ORVIK_SOURCE_DIR; }

void StartToolkit() {
  static bool started = false;
  if (started) return;
  started = true;
  ::setenv("ORVIKLEAP_LOG_STDERR", "1", 1);
  if (!wxApp::GetInstance()) wxApp::SetInstance(new wxApp);
  static int argc = 1;
  static char name[] = "orvik-test";
  static char* argv[] = {name, nullptr};
  if (!wxEntryStart(argc, argv)) throw std::runtime_error("the toolkit did not start (no display?)");
  delete wxLog::SetActiveTarget(new wxLogStderr);
  wxLog::SetLogLevel(wxLOG_Info);
  wxTheApp->CallOnInit();
}

void PumpEvents(int milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  wxEventLoopBase* active = wxEventLoopBase::GetActive();
  wxEventLoop loop;
  wxEventLoopActivator activate(active ? active : &loop);
  do {
    wxTheApp->ProcessPendingEvents();
    while (wxEventLoopBase::GetActive()->Pending()) wxEventLoopBase::GetActive()->Dispatch();
    wxTheApp->ProcessIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < end);
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace testenv
