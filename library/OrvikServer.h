#pragma once
// The web page that lets phones on the local network download this run's recordings: the page
// lists them, each with a download button, and its address is what the QR code carries.
//
// Every path lies under a random first segment, "/<token>/", so only a phone that scanned the
// code finds anything. Anything that reaches the port is taken for hostile until checked: a
// client off loopback and off the computer's own subnets is closed when it connects, before a
// byte of it is read; a request head must arrive whole within a few seconds and within a size
// cap; each address holds a few connections at most.
//
// Threads: the constructor, Stop, UpdateHttp, AddVideo and RemoveVideo on the GUI thread; the
// HTTP library's event loop, every request and the head deadlines on the server thread
// (RunServerAsync), which reads `page` and `videos` under their locks and never touches a Video.

#include "platform/Network.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

class Video;
struct MHD_Daemon;

class OrvikServer {
 public:
  using ClientCheck = std::function<bool(const std::string& clientAddress)>;

  // Port 8080 and the computer's interfaces.
  OrvikServer();
  // Binds the port (0: any free one) before it publishes an address; starts the server
  // thread. `interfaces` choose the address and, unless allowClient is given, the clients
  // that are answered. allowClient runs on the server thread as each connection arrives.
  OrvikServer(int port, std::vector<net::Interface> interfaces, ClientCheck allowClient = {});
  // Stops and joins the server.
  ~OrvikServer();
  OrvikServer(const OrvikServer&) = delete;
  OrvikServer& operator=(const OrvikServer&) = delete;

  // Ends listening and every transfer, then joins the server thread. Safe to call again.
  void Stop();

  // Rebuilds the page from the published recordings.
  void UpdateHttp();
  // Publishes a recording under its file name: the page lists it and "download/<fileName>"
  // serves folder/fileName. Copies both; the pointer only identifies the entry.
  void AddVideo(const Video* video, const std::string& folder, const std::string& fileName);
  // Takes the first entry of that pointer off the page and off the downloads.
  void RemoveVideo(const Video* video);

  // "http://<address>:<port>/<token>/", or empty when the server cannot listen or the computer
  // has no address for phones. Fixed by the end of the constructor.
  std::string url;

  // What a client may cost the server.
  static constexpr std::chrono::seconds kHeadDeadline{5};  // from a request's start to its head's end
  static constexpr std::size_t kHeadBytes = 16 * 1024;     // the whole head, request line included
  static constexpr std::size_t kHeadLines = 100;           // header lines of one head
  static constexpr int kConnectionsPerAddress = 8;         // loopback is the computer itself: not capped

 private:
  struct PublishedVideo {
    const Video* video;
    std::string folder;
    std::string fileName;
  };
  // One accepted connection. Server thread only (and Stop, once that thread has ended).
  struct Connection {
    int fd = -1;
    std::uint32_t address = 0;  // host byte order
    bool capped = false;        // counts against its address's cap
    bool readingHead = true;    // from its start, and again after each answer, until a head is read
    bool shut = false;          // past its deadline: shut down, waiting for the library to close it
    std::chrono::steady_clock::time_point headStarted;
  };
  friend struct ServerCallbacks;

  void RunServerAsync();  // the server thread: the library's event loop and the head deadlines
  // Shuts every connection whose head is late; returns when the next one falls due.
  std::chrono::steady_clock::time_point ShutLateHeads();

  MHD_Daemon* server = nullptr;
  std::thread serverThread;  // started by the constructor, joined by Stop
  std::atomic<bool> stopping{false};
  int wakeFd = -1;           // an eventfd that Stop writes to end the loop's wait
  std::string pathPrefix;    // "/<token>/"; never logged
  std::filesystem::path assets;
  ClientCheck allowClient;

  // Server thread only.
  std::vector<Connection*> connections;
  std::map<std::uint32_t, int> connectionsOf;  // capped connections per address

  std::stringstream page;              // guarded by pageMutex
  std::mutex pageMutex;
  std::vector<PublishedVideo> videos;  // oldest first; guarded by videosMutex
  std::mutex videosMutex;
};
