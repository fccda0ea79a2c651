#pragma once
// Where the outside services are, and the port of the page for phones: Preferences.ini section
// [Services], read only. The hosts are empty by default (nothing is contacted then).

#include <filesystem>
#include <string>

struct ServiceHosts {
  std::string makerHost;          // host[:port]
  std::string crashStoreHost;
  std::string crashStoreProject;
  // ServerPort: the port the page for phones is served on; 0 takes any free one. A value that
  // is not a port (0 to 65535) counts as missing.
  int serverPort = kDefaultServerPort;
  static constexpr int kDefaultServerPort = 8080;

  std::string UpdatePageUrl() const;       // http://MakerHost/orvikleapupdate, "" without a host
  std::string VersionDocumentUrl() const;  // https://MakerHost/Appversions/OrvikLeap.json
  std::string PackageUrl() const;          // https://MakerHost/downloads/OrvikLeap.deb
};

// From the given preferences file; the default is the program's own.
ServiceHosts ReadServiceHosts();
ServiceHosts ReadServiceHosts(const std::filesystem::path& preferencesFile);
