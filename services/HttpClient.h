#pragma once
// The program's few web requests (update page, version document, package, crash report) over
// libcurl, with limits so that no answer, however broken or slow, can hang the caller.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace web {

// Every request follows at most 5 redirects, and one to an https address never leads to http.
struct HttpLimits {
  std::string caBundle;            // "" = the system's trust store; tests pass their own CA
  long connectTimeoutMs = 5000;
  long totalTimeoutMs = 15000;     // text and JSON requests
  long downloadTimeoutMs = 20 * 60 * 1000;  // a whole download
  long lowSpeedBytes = 1024;       // downloads: abort below this rate in bytes a second ...
  long lowSpeedSeconds = 30;       // ... for this long
  std::size_t maxBodyBytes = 4 * 1024 * 1024;          // text answers
  std::uint64_t maxDownloadBytes = 512ull * 1024 * 1024;  // downloads
};

struct HttpResult {
  bool ok = false;      // transfer completed (any status)
  long status = 0;
  std::string body;
  std::string error;    // why it failed, in words
};

// GET of a page or document. Fails when the body would pass limits.maxBodyBytes.
HttpResult GetText(const std::string& url, const std::string& userAgent, const HttpLimits& limits = {});

// Called on the download thread; the last two counts are 0 when unknown. Return false to cancel.
using Progress = std::function<bool(std::int64_t now, std::int64_t total)>;

// GET into a file created afresh (an old file or link at the path is removed first; the new
// one is opened exclusively, mode 0600, never through a link). ok also needs a 2xx status.
// Fails past limits.maxDownloadBytes or limits.downloadTimeoutMs, below the low speed, or when
// progress cancels; on failure the partial file is removed.
HttpResult GetToFile(const std::string& url, const std::filesystem::path& file, const std::string& userAgent,
                     const Progress& progress, const HttpLimits& limits = {});

// POST of a JSON body with "Content-Type: application/json"; ok also needs a 2xx status.
HttpResult PostJson(const std::string& url, const std::string& json, const HttpLimits& limits = {});

}  // namespace web
