#pragma once
// Where the outside services are: Preferences.ini section [Services], read only, empty by
// default (nothing is contacted then).

#include <filesystem>
#include <string>

struct ServiceHosts {
  std::string makerHost;          // host[:port]
  std::string crashStoreHost;
  std::string crashStoreProject;

  std::string UpdatePageUrl() const;       // http://MakerHost/orvikleapupdate, "" without a host
  std::string VersionDocumentUrl() const;  // https://MakerHost/Appversions/OrvikLeap.json
  std::string PackageUrl() const;          // https://MakerHost/downloads/OrvikLeap.deb
};

// From the given preferences file; the default is the program's own.
ServiceHosts ReadServiceHosts();
ServiceHosts ReadServiceHosts(const std::filesystem::path& preferencesFile);
