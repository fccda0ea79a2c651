/*
 * Runs one blocking libcurl transfer per call and turns its outcome into an HttpResult. Each
 * request makes its own Handle, takes the shared settings from CommonOptions, adds its own and
 * calls Perform; received bytes go through AppendText into a string or through WriteFile into a
 * file, both with a size cap. The options must be set before Perform, and the sinks and buffers
 * they point to must live until it returns. Requests share only the one-time library set-up.
 */
#include "services/HttpClient.h"

#include <curl/curl.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <system_error>
#include <unistd.h>

namespace web {
namespace {

void GlobalInit() {
  // call_once makes a second thread wait until the set-up is complete before it creates its own
  // handle.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Owns the curl handle and the header list. libcurl keeps the address of errorText, so a Handle
// must stay in place while its transfer runs; a copy would also free both resources twice.
struct Handle {
  CURL* curl = nullptr;
  curl_slist* headers = nullptr;
  char errorText[CURL_ERROR_SIZE] = {};
  Handle() {
    GlobalInit();
    curl = curl_easy_init();
  }
  ~Handle() {
    curl_slist_free_all(headers);
    if (curl) curl_easy_cleanup(curl);
  }
};

bool IsHttps(const std::string& url) {
  constexpr char kScheme[] = "https://";
  // sizeof counts the closing null byte, so 9 - 1 = 8 characters are compared.
  if (url.size() < sizeof kScheme - 1) return false;
  for (std::size_t i = 0; i + 1 < sizeof kScheme; ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
  return true;
}

void CommonOptions(Handle& h, const std::string& url, const HttpLimits& limits) {
  CURL* c = h.curl;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, h.errorText);
  // Keeps libcurl's timeouts from using signals, which don't suit a program with several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // What came over TLS must not be swapped by anyone on the path through a plain redirect.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, IsHttps(url) ? "https" : "http,https");
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!limits.caBundle.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, limits.caBundle.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, limits.totalTimeoutMs);
}

// ok means here that the transfer finished: a 404 page comes back with ok true and status 404.
// Without any response status stays 0.
HttpResult Perform(Handle& h, CURLcode* code = nullptr) {
  HttpResult r;
  const CURLcode rc = curl_easy_perform(h.curl);
  if (code) *code = rc;
  curl_easy_getinfo(h.curl, CURLINFO_RESPONSE_CODE, &r.status);
  if (rc != CURLE_OK) {
    // The buffer has the more exact text, but libcurl may leave it empty.
    r.error = h.errorText[0] ? h.errorText : curl_easy_strerror(rc);
    return r;
  }
  r.ok = true;
  return r;
}

struct TextSink {
  std::string* body;
  std::size_t max;
  bool tooLarge = false;
};

size_t AppendText(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<TextSink*>(user);
  const size_t n = size * count;
  // Tested before the append, so body doesn't grow past max; a body of exactly max bytes still
  // fits.
  if (sink->body->size() + n > sink->max) {
    sink->tooLarge = true;
    return 0;  // libcurl ends the transfer
  }
  sink->body->append(data, n);
  return n;
}

struct FileSink {
  int fd;
  const Progress* progress;
  std::uint64_t max;  // bytes
  std::uint64_t written = 0;
  bool tooLarge = false;
};

size_t WriteFile(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<FileSink*>(user);
  const size_t n = size * count;
  if (sink->written + n > sink->max) {
    sink->tooLarge = true;
    return 0;  // libcurl ends the transfer
  }
  sink->written += n;
  size_t done = 0;
  // write may take fewer bytes than given, and a signal may stop it before it takes any. Returning
  // less than n makes libcurl fail the transfer.
  while (done < n) {
    const ssize_t w = ::write(sink->fd, data + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return 0;
    done += static_cast<size_t>(w);
  }
  return n;
}

int OnTransferInfo(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
  auto* sink = static_cast<FileSink*>(user);
  // libcurl calls this even while no data arrives, so a cancel gets through on a stalled
  // connection too. A non-zero return aborts the transfer.
  if (sink->progress && *sink->progress && !(*sink->progress)(dlnow, dltotal)) return 1;
  return 0;
}

bool Success(long status) { return status >= 200 && status < 300; }

}  // namespace

// A non-2xx status still gives ok and the body, so the caller has to look at status, as
// VerifyDownloaded does.
HttpResult GetText(const std::string& url, const std::string& userAgent, const HttpLimits& limits) {
  Handle h;
  if (!h.curl) return {false, 0, {}, "the HTTP client could not start"};
  std::string body;
  TextSink sink{&body, limits.maxBodyBytes};
  CommonOptions(h, url, limits);
  if (!userAgent.empty()) curl_easy_setopt(h.curl, CURLOPT_USERAGENT, userAgent.c_str());
  curl_easy_setopt(h.curl, CURLOPT_WRITEFUNCTION, AppendText);
  curl_easy_setopt(h.curl, CURLOPT_WRITEDATA, &sink);
  HttpResult r = Perform(h);
  // Replaces libcurl's general write error with the cause; ok is already false, since AppendText
  // refused the data.
  if (sink.tooLarge) r.error = "the answer is larger than " + std::to_string(limits.maxBodyBytes) + " bytes";
  if (r.ok) r.body = std::move(body);
  return r;
}

HttpResult GetToFile(const std::string& url, const std::filesystem::path& file, const std::string& userAgent,
                     const Progress& progress, const HttpLimits& limits) {
  Handle h;
  if (!h.curl) return {false, 0, {}, "the HTTP client could not start"};
  // unlink removes a link itself, never its target; O_EXCL|O_NOFOLLOW then refuse anything
  // planted in between.
  if (::unlink(file.c_str()) != 0 && errno != ENOENT)
    return {false, 0, {}, "cannot remove the old " + file.string() + ": " + std::strerror(errno)};
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return {false, 0, {}, "cannot create " + file.string() + ": " + std::strerror(errno)};

  FileSink sink{fd, &progress, limits.maxDownloadBytes};
  CommonOptions(h, url, limits);
  // Has to come after CommonOptions, which sets the shorter total timeout.
  curl_easy_setopt(h.curl, CURLOPT_TIMEOUT_MS, limits.downloadTimeoutMs);
  // An announced size past the cap fails before a byte is written.
  curl_easy_setopt(h.curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxDownloadBytes));
  curl_easy_setopt(h.curl, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytes);
  curl_easy_setopt(h.curl, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedSeconds);
  if (!userAgent.empty()) curl_easy_setopt(h.curl, CURLOPT_USERAGENT, userAgent.c_str());
  curl_easy_setopt(h.curl, CURLOPT_WRITEFUNCTION, WriteFile);
  curl_easy_setopt(h.curl, CURLOPT_WRITEDATA, &sink);
  // Without this libcurl doesn't call the transfer callback, and neither progress nor cancelling
  // would work.
  curl_easy_setopt(h.curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h.curl, CURLOPT_XFERINFOFUNCTION, OnTransferInfo);
  curl_easy_setopt(h.curl, CURLOPT_XFERINFODATA, &sink);
  CURLcode code = CURLE_OK;
  HttpResult r = Perform(h, &code);
  if (sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
    r.error = "the package is larger than " + std::to_string(limits.maxDownloadBytes) + " bytes";
  // Some write errors show only at close, so a finished transfer can still fail here.
  if (::close(fd) != 0 && r.ok) {
    r.ok = false;
    r.error = "cannot write " + file.string();
  }
  // An error page has been saved as the file by now; with ok false the removal below takes it
  // away.
  if (r.ok && !Success(r.status)) {
    r.ok = false;
    r.error = "the server answered " + std::to_string(r.status);
  }
  if (!r.ok) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
  }
  return r;
}

HttpResult PostJson(const std::string& url, const std::string& json, const HttpLimits& limits) {
  Handle h;
  if (!h.curl) return {false, 0, {}, "the HTTP client could not start"};
  std::string body;
  TextSink sink{&body, limits.maxBodyBytes};
  CommonOptions(h, url, limits);
  h.headers = curl_slist_append(h.headers, "Content-Type: application/json");
  curl_easy_setopt(h.curl, CURLOPT_HTTPHEADER, h.headers);
  // libcurl does not copy the body, so json must live until Perform returns.
  curl_easy_setopt(h.curl, CURLOPT_POSTFIELDS, json.data());
  curl_easy_setopt(h.curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json.size()));
  curl_easy_setopt(h.curl, CURLOPT_WRITEFUNCTION, AppendText);
  curl_easy_setopt(h.curl, CURLOPT_WRITEDATA, &sink);
  HttpResult r = Perform(h);
  r.body = std::move(body);
  if (r.ok && !Success(r.status)) {
    r.ok = false;
    r.error = "the server answered " + std::to_string(r.status);
  }
  return r;
}

}  // namespace web
