#include "library/OrvikServer.h"

#include "library/ServerAddress.h"
#include "library/ServerPage.h"
#include "platform/Paths.h"

#include <httplib.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

constexpr int kWorkerThreads = 16;
constexpr std::size_t kChunkBytes = 256 * 1024;

// A file opened for one download; closed when the last piece of the response lets go of it.
struct OpenFile {
  explicit OpenFile(int descriptor) : fd(descriptor) {}
  ~OpenFile() { ::close(fd); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd;
};

void NotFound(httplib::Response& res) {
  res.status = 404;
  res.set_content("File not found", "text/plain");
}

}  // namespace

OrvikServer::OrvikServer() : OrvikServer(8080, net::ListInterfaces()) {}

OrvikServer::OrvikServer(int port, std::vector<net::Interface> interfaces, ClientCheck check)
    : server(std::make_unique<httplib::Server>()) {
  allowClient = check ? std::move(check) : ClientCheck([interfaces](const std::string& client) {
    return IsClientAllowed(client, interfaces);
  });
  const std::string token = net::RandomToken();
  if (token.empty()) {
    std::fprintf(stderr, "The page for phones is not served: no random numbers (%s).\n", std::strerror(errno));
    return;
  }
  pathPrefix = "/" + token + "/";

  server->new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  // The library's own options would let a second program share the port (and half the
  // phones' connections).
  server->set_socket_options([](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // An idle phone connection holds a worker (and the program's end) no longer than this.
  server->set_keep_alive_timeout(1);

  errno = 0;
  const int bound = port == 0 ? server->bind_to_any_port("0.0.0.0") : (server->bind_to_port("0.0.0.0", port) ? port : -1);
  if (bound <= 0) {
    const int error = errno;
    std::fprintf(stderr, "The page for phones is not served: port %d cannot be used (%s).\n", port,
                 error ? std::strerror(error) : "cannot listen");
    return;
  }
  serverThread = std::thread(&OrvikServer::RunServerAsync, this);

  const std::string host = ChooseLocalAddress(interfaces);
  if (host.empty()) return;
  std::printf("Found server at: %s\n", host.c_str());
  std::fflush(stdout);
  url = "http://" + host + ":" + std::to_string(bound) + pathPrefix;
}

OrvikServer::~OrvikServer() { Stop(); }

void OrvikServer::Stop() {
  if (!serverThread.joinable()) return;
  // A stop before the accept loop runs would be lost, and the join would wait for ever.
  while (!server->is_running() && !listenEnded) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  server->stop();
  serverThread.join();
}

void OrvikServer::RunServerAsync() {
  // Ahead of every route and the mount: only loopback and the local subnets are answered.
  server->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (allowClient(req.remote_addr)) return httplib::Server::HandlerResponse::Unhandled;
    res.status = 404;
    return httplib::Server::HandlerResponse::Handled;
  });

  server->Get(pathPrefix, [this](const httplib::Request&, httplib::Response& res) {
    std::string text;
    {
      std::lock_guard<std::mutex> lock(pageMutex);
      text = page.str();
    }
    res.set_content(text, "text/html");
  });

  server->Get(pathPrefix + "download/(.+)", [this](const httplib::Request& req, httplib::Response& res) {
    // The library has decoded the path: "%2e%2e%2f" is "../" here and matches no name.
    const std::string name = req.matches[1];
    std::filesystem::path path;
    {
      std::lock_guard<std::mutex> lock(videosMutex);
      for (const auto& published : videos) {
        if (published.fileName == name) {
          path = std::filesystem::path(published.folder) / published.fileName;
          break;
        }
      }
    }
    if (path.empty()) {
      res.status = 404;
      return;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return NotFound(res);
    auto file = std::make_shared<OpenFile>(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return NotFound(res);
    const auto size = static_cast<std::uint64_t>(info.st_size);

    // The library would answer a range past the end with a wrong length and relabel several
    // ranges as a multipart body: ranges are answered here, with our own status and headers.
    const ByteRange range = ChooseByteRange(req.get_header_value("Range"), size);
    const_cast<httplib::Request&>(req).ranges.clear();
    res.set_header("Accept-Ranges", "bytes");
    res.set_header("Content-Disposition", ContentDisposition(name));
    if (range.kind == ByteRange::Unsatisfiable) {
      res.status = 416;
      res.set_header("Content-Range", "bytes */" + std::to_string(size));
      return;
    }
    res.status = range.kind == ByteRange::Partial ? 206 : 200;
    if (range.kind == ByteRange::Partial)
      res.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                          std::to_string(range.first + range.length - 1) + "/" + std::to_string(size));
    res.set_header("Content-Length", std::to_string(range.length));
    std::shared_ptr<char[]> buffer(new char[kChunkBytes]);
    res.set_content_provider(
        "application/octet-stream", [file, buffer, range](std::size_t offset, httplib::DataSink& sink) {
          if (offset >= range.length) {
            sink.done();
            return true;
          }
          const std::size_t want = std::min<std::uint64_t>(kChunkBytes, range.length - offset);
          const ssize_t got = ::pread(file->fd, buffer.get(), want, static_cast<off_t>(range.first + offset));
          if (got < 0 && errno == EINTR) return true;
          // A file cut short under us ends the connection: the client sees a short transfer.
          if (got <= 0) return false;
          return sink.write(buffer.get(), static_cast<std::size_t>(got));
        });
  });

  const std::filesystem::path assets = paths::FindDataFile("Assets");
  if (!server->set_mount_point(pathPrefix + "Assets/", assets.string()))
    std::fprintf(stderr, "The page's pictures are not served: no folder %s.\n", assets.c_str());

  server->listen_after_bind();
  listenEnded = true;
}

void OrvikServer::UpdateHttp() {
  std::string text(kPageHead);
  {
    std::lock_guard<std::mutex> lock(videosMutex);
    for (const auto& published : videos) text += PageBlock(pathPrefix, published.fileName);
  }
  text += "</body>";
  std::lock_guard<std::mutex> lock(pageMutex);
  page.str(text);
  page.clear();
}

void OrvikServer::AddVideo(const Video* video, const std::string& folder, const std::string& fileName) {
  {
    std::lock_guard<std::mutex> lock(videosMutex);
    videos.push_back({video, folder, fileName});
  }
  UpdateHttp();
}

void OrvikServer::RemoveVideo(const Video* video) {
  {
    std::lock_guard<std::mutex> lock(videosMutex);
    for (auto it = videos.begin(); it != videos.end(); ++it) {
      if (it->video == video) {
        videos.erase(it);
        break;
      }
    }
  }
  UpdateHttp();
}
