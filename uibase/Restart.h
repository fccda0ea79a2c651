#pragma once
// Starting the program again in place, for the settings window's language change and the
// crash-report window. A request only ends the main loop; main() replaces the process with a
// new run of the same executable once the toolkit has finished, so by then every window is
// gone and with it what the windows own (the recorder and its disk ring, the server).

#include "platform/Wording.h"

// Called first in main(): the arguments and working directory a restart runs with.
void RememberStartArguments(int argc, char** argv);

// Whether a restart can work now: the running executable (/proc/self/exe) can still be
// executed and the start's working directory still exists. When not, `why` says what stands
// in the way, for the user: a clause that the caller's message puts in as its reason.
bool CanRestart(tell::Wording& why);

// Marks a restart as pending and ends the main loop. GUI thread.
void RequestRestart();
bool RestartRequested();

// If a restart is pending: back to the start's working directory and execv of
// /proc/self/exe with the start's arguments. Returns only when none is pending (true) or the
// exec failed (false, with the reason on standard error).
bool RestartIfRequested();
