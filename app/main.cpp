// The program's entry: toolkit assertions off in release builds, informational logging, no
// process death on a closed socket, then the toolkit's own entry. A restart asked for while it
// ran replaces this process once the toolkit has shut down.

#include "app/App.h"
#include "uibase/Restart.h"

#include <csignal>
#include <wx/log.h>

int main(int argc, char** argv) {
  RememberStartArguments(argc, argv);
#ifdef NDEBUG
  wxSetAssertHandler(nullptr);
#endif
  wxLog::SetLogLevel(wxLOG_Info);
  // A phone that drops its download must not kill the program through SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  // Set here rather than through the static factory, which a static library may leave unlinked.
  wxApp::SetInstance(new App);
  const int rc = wxEntry(argc, argv);
  if (!RestartIfRequested()) return 1;
  return rc;
}
