#pragma once
// The live view's fetch: one named, joinable thread ("orvik-fetch") that runs the main window's
// fetch of each tick's delayed frame, so a read back from the disk ring, the hand-over to the
// recorder and the view's picture preparation never hold up the GUI thread. Requests run one at
// a time, in the order they were made; one made while another still waits replaces it (the
// frame clock sends no tick before the last one was handled, so none is replaced in the
// program).
//
// Threads: Request and Hold on the owner's thread (the GUI thread); the fetch on "orvik-fetch".

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

class LiveFetch {
 public:
  // counted: the recorder's count the delay is counted back from; flip: the view's mirroring
  // as a cv::flip code.
  using Fetch = std::function<void(std::int64_t counted, int flip)>;

  // Starts the thread.
  explicit LiveFetch(Fetch body);
  // A request not yet started is dropped; a running fetch ends first.
  ~LiveFetch();
  LiveFetch(const LiveFetch&) = delete;
  LiveFetch& operator=(const LiveFetch&) = delete;

  void Request(std::int64_t counted, int flip);
  // No fetch runs while the returned lock is held: one that runs is waited for, and the next
  // starts after the lock is let go. For changes to what the fetch reads (the camera's opening,
  // the recorder's release).
  std::unique_lock<std::mutex> Hold();

 private:
  struct Wanted {
    std::int64_t counted;
    int flip;
  };
  void Run();

  Fetch fetch;
  std::mutex fetchMutex;  // held through each fetch and by Hold
  std::mutex requestMutex;  // guards wanted and stop
  std::condition_variable requested;
  std::optional<Wanted> wanted;
  bool stop = false;
  std::thread thread;
};
