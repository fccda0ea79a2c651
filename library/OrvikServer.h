#pragma once
// The web page that lets phones on the local network download this run's recordings: the page
// lists them, each with a download button, and its address is what the QR code carries.
//
// Every path lies under a random first segment, "/<token>/", so only a phone that scanned the
// code finds anything; clients off loopback and off the computer's own subnets get 404 too.
//
// Threads: the constructor, Stop, UpdateHttp, AddVideo and RemoveVideo on the GUI thread; the
// accept loop on the server thread (RunServerAsync); the route handlers on the HTTP library's
// worker threads, which read `page` and `videos` under their locks and never touch a Video.

#include "platform/Network.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

class Video;
namespace httplib {
class Server;
}

class OrvikServer {
 public:
  using ClientCheck = std::function<bool(const std::string& clientAddress)>;

  // Port 8080 and the computer's interfaces.
  OrvikServer();
  // Binds the port (0: any free one) before it publishes an address; starts the server
  // thread. `interfaces` choose the address and, unless allowClient is given, the clients
  // that are answered.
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

 private:
  struct PublishedVideo {
    const Video* video;
    std::string folder;
    std::string fileName;
  };

  void RunServerAsync();  // the server thread: routes, then the accept loop

  std::unique_ptr<httplib::Server> server;
  std::thread serverThread;            // started by the constructor, joined by Stop
  std::atomic<bool> listenEnded{false};
  std::string pathPrefix;              // "/<token>/"; never logged
  ClientCheck allowClient;

  std::stringstream page;              // guarded by pageMutex
  std::mutex pageMutex;
  std::vector<PublishedVideo> videos;  // oldest first; guarded by videosMutex
  std::mutex videosMutex;
};
