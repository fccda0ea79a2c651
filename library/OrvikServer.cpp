/*
 * Serves a page of published recordings, the recordings themselves with byte ranges, and the
 * page's pictures, through libmicrohttpd. One thread polls the library's epoll descriptor together
 * with an eventfd, and the library's callbacks run inside its MHD_run calls. Adding or removing a
 * video changes the list and rebuilds the page text, each under its own mutex, so other threads
 * may do it while answers go out. The connection table has no lock: it belongs to the server
 * thread until Stop has joined it. Each served path begins with a random token made at
 * construction.
 */
#include "library/OrvikServer.h"

#include "library/ServerAddress.h"
#include "library/ServerPage.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include "platform/ThreadName.h"
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

namespace {

// The total over all addresses. Loopback connections are exempt from the cap per address but count
// here.
constexpr unsigned kConnectionLimit = 128;
// The library's memory per connection: a head up to kHeadBytes fits with room to spare, and
// anything larger is refused by the library itself before it can cost more.
constexpr std::size_t kConnectionMemoryBytes = 32 * 1024;
// An answer that stops moving for this long ends its connection.
constexpr unsigned kIdleSeconds = 10;

bool IsLoopback(std::uint32_t address) { return (address >> 24) == 127; }

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Queues the answer and lets go of it; MHD_NO (the connection is closed) when there is none.
MHD_Result Send(MHD_Connection* connection, unsigned status, MHD_Response* response) {
  if (!response) return MHD_NO;
  const MHD_Result queued = MHD_queue_response(connection, status, response);
  // A queued response is held by the library's own reference, so this drops only ours; if queueing
  // failed, it frees the response.
  MHD_destroy_response(response);
  return queued;
}

// The library copies the body, so callers may pass a local string that ends before the answer is
// sent.
MHD_Response* Text(std::string_view body, const char* contentType) {
  MHD_Response* response =
      MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
  if (response && contentType) MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, contentType);
  return response;
}

MHD_Result NotFound(MHD_Connection* connection) { return Send(connection, MHD_HTTP_NOT_FOUND, Text("", nullptr)); }

MHD_Result FileNotFound(MHD_Connection* connection) {
  return Send(connection, MHD_HTTP_NOT_FOUND, Text("File not found", "text/plain"));
}

// `length` bytes of the open file from `first`; the response owns the descriptor from here on.
MHD_Response* FromFile(int fd, std::uint64_t first, std::uint64_t length) {
  // An empty file needs no descriptor, but it was handed over to this function, so it is closed
  // here.
  if (length == 0) {
    ::close(fd);
    return Text("", nullptr);
  }
  MHD_Response* response = MHD_create_response_from_fd_at_offset64(length, fd, first);
  // The library takes the descriptor only with a response; without one it would leak.
  if (!response) ::close(fd);
  return response;
}

// A regular file opened for reading, with its size; -1 for anything else.
int OpenRegular(const std::filesystem::path& path, std::uint64_t& size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  // A folder can be opened for reading too, so the type is checked, and on the open descriptor
  // rather than the path, which could name another file by then.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  size = static_cast<std::uint64_t>(info.st_size);
  return fd;
}

const char* AssetType(const std::string& name) {
  // The last dot counts and case matters: "a.b.png" is a PNG picture, "a.PNG" gets the general
  // type.
  const auto dot = name.rfind('.');
  const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (extension == "png") return "image/png";
  if (extension == "ico") return "image/x-icon";
  return "application/octet-stream";
}

}  // namespace

// The library's calls into the server, all on the server thread (the closing ones also in
// Stop, once that thread has ended).
struct ServerCallbacks {
  // At accept, before a byte is read: the subnet check and the cap per address.
  static MHD_Result Accept(void* self, const sockaddr* address, socklen_t length) {
    auto* server = static_cast<OrvikServer*>(self);
    // IPv4 only. The cast below and the one in Connection rely on this check.
    if (address->sa_family != AF_INET || length < static_cast<socklen_t>(sizeof(sockaddr_in))) return MHD_NO;
    const std::uint32_t client = ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
    // Comes before the loopback case, so this machine's own clients must pass the check as well.
    if (!server->allowClient(net::DottedText(client))) return MHD_NO;
    if (IsLoopback(client)) return MHD_YES;
    const auto counted = server->connectionsOf.find(client);
    // Connections already held, without the one being decided; a refusal changes no count.
    const int held = counted == server->connectionsOf.end() ? 0 : counted->second;
    return held < OrvikServer::kConnectionsPerAddress ? MHD_YES : MHD_NO;
  }

  // Counted once the library holds the connection, so every count has its close.
  static void Connection(void* self, MHD_Connection* connection, void** context, MHD_ConnectionNotificationCode code) {
    auto* server = static_cast<OrvikServer*>(self);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      // Owned by the library's socket context from here to the closing call. Answer and Completed
      // get it back through that context.
      auto* state = new OrvikServer::Connection;
      state->fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD)->connect_fd;
      const sockaddr* address = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS)->client_addr;
      state->address = ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
      // Remembered so that the close takes back a count exactly when the start added one.
      state->capped = !IsLoopback(state->address);
      if (state->capped) ++server->connectionsOf[state->address];
      // The first head's deadline runs from the connection itself, so a client that sends nothing
      // is caught too.
      state->headStarted = std::chrono::steady_clock::now();
      server->connections.push_back(state);
      *context = state;
      return;
    }
    auto* state = static_cast<OrvikServer::Connection*>(*context);
    if (!state) return;
    *context = nullptr;
    auto& all = server->connections;
    // Leaves the list before it is deleted, since ShutLateHeads walks these pointers.
    all.erase(std::remove(all.begin(), all.end(), state), all.end());
    // The entry goes with its last connection: from 2 to 1 it stays, at 0 it is erased, so the map
    // does not grow with every address ever seen.
    if (state->capped && --server->connectionsOf[state->address] <= 0) server->connectionsOf.erase(state->address);
    delete state;
  }

  // An answer went out (or failed): a kept-alive connection waits for its next head, on a
  // deadline again.
  static void Completed(void*, MHD_Connection* connection, void**, MHD_RequestTerminationCode) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    auto* state = info ? static_cast<OrvikServer::Connection*>(info->socket_context) : nullptr;
    if (!state) return;
    state->readingHead = true;
    state->headStarted = std::chrono::steady_clock::now();
  }

  static MHD_Result Page(OrvikServer& server, MHD_Connection* connection) {
    std::string text;
    {
      // Copied under the lock and sent without it, so a slow phone does not hold up UpdateHttp.
      std::lock_guard<std::mutex> lock(server.pageMutex);
      text = server.page.str();
    }
    return Send(connection, MHD_HTTP_OK, Text(text, "text/html"));
  }

  // The requested name is only compared with the published ones; the path to open comes from the
  // list. If two recordings share a name, the one published first is served.
  static MHD_Result Download(OrvikServer& server, MHD_Connection* connection, std::string_view name) {
    // The library has decoded the path: "%2e%2e%2f" is "../" here and matches no name.
    std::filesystem::path path;
    {
      std::lock_guard<std::mutex> lock(server.videosMutex);
      for (const auto& published : server.videos) {
        if (!name.empty() && published.fileName == name) {
          path = std::filesystem::path(published.folder) / published.fileName;
          break;
        }
      }
    }
    // An unknown name gets an empty 404; a published recording whose file cannot be opened gets
    // one with a text.
    if (path.empty()) return NotFound(connection);
    std::uint64_t size = 0;
    const int fd = OpenRegular(path, size);
    if (fd < 0) return FileNotFound(connection);

    const char* rangeHeader = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_RANGE);
    // The size was read from the open descriptor, so range and headers describe the very file that
    // is sent.
    const ByteRange range = ChooseByteRange(rangeHeader ? rangeHeader : "", size);
    MHD_Response* response = nullptr;
    unsigned status = MHD_HTTP_OK;
    if (range.kind == ByteRange::Unsatisfiable) {
      ::close(fd);
      response = Text("", nullptr);
      status = MHD_HTTP_RANGE_NOT_SATISFIABLE;
      if (response) MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_RANGE, ("bytes */" + std::to_string(size)).c_str());
    } else {
      response = FromFile(fd, range.first, range.length);
      if (response) MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "application/octet-stream");
      if (response && range.kind == ByteRange::Partial) {
        status = MHD_HTTP_PARTIAL_CONTENT;
        // The header names the last byte, not the one after it: first 100 and length 50 of 1000
        // give "bytes 100-149/1000".
        const std::string contentRange = "bytes " + std::to_string(range.first) + "-" +
                                         std::to_string(range.first + range.length - 1) + "/" + std::to_string(size);
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_RANGE, contentRange.c_str());
      }
    }
    if (response) {
      MHD_add_response_header(response, MHD_HTTP_HEADER_ACCEPT_RANGES, "bytes");
      MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_DISPOSITION,
                              ContentDisposition(std::string(name)).c_str());
    }
    return Send(connection, status, response);
  }

  static MHD_Result Asset(OrvikServer& server, MHD_Connection* connection, std::string_view name) {
    // One name straight inside the folder.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos)
      return NotFound(connection);
    std::uint64_t size = 0;
    const int fd = OpenRegular(server.assets / std::string(name), size);
    if (fd < 0) return NotFound(connection);
    MHD_Response* response = FromFile(fd, 0, size);
    if (response) MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, AssetType(std::string(name)));
    return Send(connection, MHD_HTTP_OK, response);
  }

  // Called once the whole head is in.
  static MHD_Result Answer(void* self, MHD_Connection* connection, const char* url, const char* method, const char*,
                           const char*, size_t*, void**) {
    auto* server = static_cast<OrvikServer*>(self);
    // The head has arrived, so ShutLateHeads leaves this connection alone until Completed starts
    // the next wait.
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    if (auto* state = info ? static_cast<OrvikServer::Connection*>(info->socket_context) : nullptr)
      state->readingHead = false;

    // Without a callback this only counts the header lines. Too many lines, or too large a head,
    // closes the connection without an answer.
    const int lines = MHD_get_connection_values(connection, MHD_HEADER_KIND, nullptr, nullptr);
    const MHD_ConnectionInfo* size = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
    if (lines < 0 || static_cast<std::size_t>(lines) > OrvikServer::kHeadLines || !size ||
        size->header_size > OrvikServer::kHeadBytes)
      return MHD_NO;

    // HEAD takes the same way as GET; the library leaves out the body.
    if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 && std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0)
      return NotFound(connection);
    const std::string_view path(url);
    const std::string& prefix = server->pathPrefix;
    // The prefix ends in a slash and must match whole: with "/t/" the path "/t" is not found.
    if (path == prefix) return Page(*server, connection);
    // 9 is the length of "download/": with the prefix "/t/", "/t/download/a.mp4" is cut at 12 and
    // leaves "a.mp4". The 7 below is that of "Assets/".
    if (StartsWith(path, prefix + "download/")) return Download(*server, connection, path.substr(prefix.size() + 9));
    if (StartsWith(path, prefix + "Assets/")) return Asset(*server, connection, path.substr(prefix.size() + 7));
    return NotFound(connection);
  }
};

OrvikServer::OrvikServer() : OrvikServer(8080, net::ListInterfaces()) {}

// Each failure on the way logs its reason and returns, leaving an object without a running server
// that can still be stopped and destroyed.
OrvikServer::OrvikServer(int port, std::vector<net::Interface> interfaces, ClientCheck check) {
  // The interfaces are captured by copy because the check outlives this constructor. They stay as
  // they were at the start, so a network joined later is not known to the default check.
  allowClient = check ? std::move(check) : ClientCheck([interfaces](const std::string& client) {
    return IsClientAllowed(client, interfaces);
  });
  const std::string token = net::RandomToken();
  if (token.empty()) {
    const std::string reason = std::strerror(errno);
    logs::Error("server", "The page for phones is not served: no random numbers (" + reason + ").");
    return;
  }
  pathPrefix = "/" + token + "/";
  assets = paths::FindDataFile("Assets");
  if (!std::filesystem::is_directory(assets))
    logs::Error("server", "The page's pictures are not served: no folder " + assets.string() + ".");

  // Our own socket, so that a port in use is told with its reason. No SO_REUSEPORT: a second
  // program on the port would take half the phones' connections.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  // Lets the program take its port again soon after a restart, while old connections still linger
  // in the system.
  int yes = 1;
  socklen_t length = sizeof address;
  // Stops at the first call that fails, so errno still belongs to it when the reason is read.
  if (listener < 0 || ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
      ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 64) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const std::string reason = std::strerror(errno);
    logs::Error("server", "The page for phones is not served: port " + std::to_string(port) + " cannot be used (" +
                              reason + ").");
    if (listener >= 0) ::close(listener);
    return;
  }
  // Read back from the socket: with port 0 the system picks the number, and the page's address
  // needs the real one.
  const int bound = ntohs(address.sin_port);

  wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Without the eventfd Stop could not wake the poll, so no daemon is started and the error below
  // covers this case too. The daemon gets no thread of its own; RunServerAsync drives it.
  if (wakeFd >= 0)
    server = MHD_start_daemon(
        MHD_USE_EPOLL, 0, &ServerCallbacks::Accept, this, &ServerCallbacks::Answer, this, MHD_OPTION_LISTEN_SOCKET,
        listener, MHD_OPTION_CONNECTION_LIMIT, kConnectionLimit, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        kConnectionMemoryBytes, MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds, MHD_OPTION_NOTIFY_CONNECTION,
        &ServerCallbacks::Connection, this, MHD_OPTION_NOTIFY_COMPLETED, &ServerCallbacks::Completed, this,
        // The server thread blocks SIGPIPE, so the library may use sendfile.
        MHD_OPTION_SIGPIPE_HANDLED_BY_APP, 1, MHD_OPTION_END);
  if (!server) {
    logs::Error("server", "The page for phones is not served: the HTTP server did not start.");
    ::close(listener);
    return;
  }
  // Started after the prefix, the assets folder, the daemon and the eventfd are set, because the
  // thread reads them without a lock.
  serverThread = std::thread(&OrvikServer::RunServerAsync, this);

  const std::string host = ChooseLocalAddress(interfaces);
  // The server keeps running without a known local address; only the url is not set.
  if (host.empty()) return;
  logs::Info("server", "Found server at: " + host);
  url = "http://" + host + ":" + std::to_string(bound) + pathPrefix;
}

OrvikServer::~OrvikServer() {
  // The thread polls wakeFd, so it must have ended before the descriptor is closed.
  Stop();
  if (wakeFd >= 0) ::close(wakeFd);
}

void OrvikServer::Stop() {
  // A second call, as from the destructor after an explicit Stop, finds no thread to join and no
  // daemon.
  if (serverThread.joinable()) {
    // Set before the wake-up, so the loop sees it when poll returns.
    stopping = true;
    const std::uint64_t one = 1;
    while (::write(wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
    // The daemon may be stopped only when no MHD_run is under way, and from here on the connection
    // table can be used on this thread.
    serverThread.join();
  }
  // Closes the port and every connection; the closing calls come on this thread.
  if (server) MHD_stop_daemon(server);
  server = nullptr;
}

void OrvikServer::RunServerAsync() {
  threads::NameThisThread("server");
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  // A phone that hangs up in mid-answer then causes a write error instead of a signal that ends
  // the program.
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

  const MHD_DaemonInfo* info = MHD_get_daemon_info(server, MHD_DAEMON_INFO_EPOLL_FD);
  // poll skips a negative descriptor, so without the library's one the eventfd still works.
  pollfd waits[2] = {{info ? info->epoll_fd : -1, POLLIN, 0}, {wakeFd, POLLIN, 0}};
  while (!stopping) {
    const auto nextDue = ShutLateHeads();
    // The shorter of the library's timeout and the next head deadline: 4000 ms and 1500 ms give
    // 1500. With neither, -1 waits until a descriptor is ready.
    long long waitMs = -1;
    MHD_UNSIGNED_LONG_LONG libraryMs = 0;
    if (MHD_get_timeout(server, &libraryMs) == MHD_YES) waitMs = static_cast<long long>(std::min<MHD_UNSIGNED_LONG_LONG>(libraryMs, INT_MAX));
    if (nextDue != std::chrono::steady_clock::time_point::max()) {
      // Rounded up, since 0.4 ms cut to 0 would make the loop spin until the deadline is reached.
      const auto dueMs =
          std::chrono::ceil<std::chrono::milliseconds>(nextDue - std::chrono::steady_clock::now()).count();
      waitMs = waitMs < 0 ? std::max<long long>(dueMs, 0) : std::clamp<long long>(dueMs, 0, waitMs);
    }
    if (::poll(waits, 2, static_cast<int>(waitMs)) < 0 && errno != EINTR) break;
    if (stopping) break;
    // Also run after a mere timeout, as the library closes idle connections in here.
    MHD_run(server);
  }
}

// Cuts off connections whose head is overdue and returns the earliest deadline still ahead, or max
// when there is none, for the loop's next wait.
std::chrono::steady_clock::time_point OrvikServer::ShutLateHeads() {
  const auto now = std::chrono::steady_clock::now();
  auto next = std::chrono::steady_clock::time_point::max();
  for (Connection* connection : connections) {
    if (!connection->readingHead || connection->shut) continue;
    // Counted from the start of the wait, not from the last byte, so sending a head in tiny pieces
    // gains no time.
    const auto due = connection->headStarted + kHeadDeadline;
    if (due > now) {
      next = std::min(next, due);
      continue;
    }
    // The library has no call to drop a connection; it sees the end at its next read and
    // closes it. The descriptor is still its own: it is closed only after the closing call,
    // which removes the entry, and both happen on this thread.
    ::shutdown(connection->fd, SHUT_RDWR);
    // Keeps the entry, which stays until the closing call, from being shut again on each turn.
    connection->shut = true;
  }
  return next;
}

// The text is built before pageMutex is taken, so a page request waits only for the exchange. The
// two locks are not held together, which rules out a deadlock between them.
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

// The pointer serves as a key for RemoveVideo and is not followed here.
void OrvikServer::AddVideo(const Video* video, const std::string& folder, const std::string& fileName) {
  {
    std::lock_guard<std::mutex> lock(videosMutex);
    videos.push_back({video, folder, fileName});
  }
  // Called after the lock is released: UpdateHttp takes videosMutex itself and would block forever
  // on it.
  UpdateHttp();
}

// An unknown video removes nothing, though the page is still rebuilt. A download already under way
// goes on, as its response holds the open file.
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
