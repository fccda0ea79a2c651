#include "mainwindow/liveview/LiveFetch.h"

#include "platform/ThreadName.h"

LiveFetch::LiveFetch(Fetch fetch) : fetch_(std::move(fetch)) { thread_ = std::thread(&LiveFetch::Run, this); }

LiveFetch::~LiveFetch() {
  {
    std::lock_guard<std::mutex> lock(requestMutex_);
    stop_ = true;
  }
  requested_.notify_one();
  thread_.join();
}

void LiveFetch::Request(std::int64_t counted, int flip) {
  {
    std::lock_guard<std::mutex> lock(requestMutex_);
    wanted_ = Wanted{counted, flip};
  }
  requested_.notify_one();
}

std::unique_lock<std::mutex> LiveFetch::Hold() { return std::unique_lock<std::mutex>(fetchMutex_); }

void LiveFetch::Run() {
  threads::NameThisThread("fetch");
  for (;;) {
    Wanted wanted{};
    {
      std::unique_lock<std::mutex> lock(requestMutex_);
      requested_.wait(lock, [this] { return stop_ || wanted_; });
      if (stop_) return;
      wanted = *wanted_;
      wanted_.reset();
    }
    std::lock_guard<std::mutex> running(fetchMutex_);
    fetch_(wanted.counted, wanted.flip);
  }
}
