#pragma once
// Names the calling thread for debuggers and `top -H`. The system keeps at most 15 bytes.

#include <pthread.h>

#include <string>

namespace threads {

inline void NameThisThread(const std::string& name) {
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace threads
