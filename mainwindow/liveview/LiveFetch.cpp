/*
 * Passes the newest request to a worker thread through a one-place slot under one mutex, and runs
 * the fetch under a second, which Hold also takes.
 */
#include "mainwindow/liveview/LiveFetch.h"

#include "platform/ThreadName.h"

LiveFetch::LiveFetch(Fetch body) : fetch(std::move(body)) { thread = std::thread(&LiveFetch::Run, this); }

LiveFetch::~LiveFetch() {
  {
    std::lock_guard<std::mutex> lock(requestMutex);
    stop = true;
  }
  requested.notify_one();
  thread.join();
}

void LiveFetch::Request(std::int64_t counted, int flip) {
  {
    std::lock_guard<std::mutex> lock(requestMutex);
    wanted = Wanted{counted, flip};
  }
  requested.notify_one();
}

std::unique_lock<std::mutex> LiveFetch::Hold() { return std::unique_lock<std::mutex>(fetchMutex); }

void LiveFetch::Run() {
  threads::NameThisThread("fetch");
  for (;;) {
    Wanted next{};
    {
      std::unique_lock<std::mutex> lock(requestMutex);
      requested.wait(lock, [this] { return stop || wanted; });
      // Tested before the slot is read, so shutdown drops a waiting request.
      if (stop) return;
      next = *wanted;
      wanted.reset();
    }
    // Taken after requestMutex is released, so Request never waits for a running fetch or a Hold.
    std::lock_guard<std::mutex> running(fetchMutex);
    fetch(next.counted, next.flip);
  }
}
