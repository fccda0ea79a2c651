#pragma once
// Names the calling thread for debuggers and `top -H`: every thread the program starts calls
// this once, first thing, with a short name of its own ("ring" shows as "orvik-ring"). The
// system keeps at most 15 bytes, so the name after the prefix keeps at most 9.

#include <pthread.h>

#include <string>

namespace threads {

inline void NameThisThread(const std::string& name) {
  const std::string full = "orvik-" + name;
  pthread_setname_np(pthread_self(), full.substr(0, 15).c_str());
}

}  // namespace threads
