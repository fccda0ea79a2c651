/*
 * Reads the service hosts and the phone page's port from the preferences file and builds the
 * update addresses from the maker's host. Without that host each address is "", which Updater's
 * constructor takes as no request to make.
 */
#include "services/ServiceHosts.h"

#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "platform/Preferences.h"

namespace {
constexpr const char* kSection = "Services";
}

std::string ServiceHosts::UpdatePageUrl() const {
  return makerHost.empty() ? "" : "http://" + makerHost + "/orvikleapupdate";
}
std::string ServiceHosts::VersionDocumentUrl() const {
  return makerHost.empty() ? "" : "https://" + makerHost + "/Appversions/OrvikLeap.json";
}
std::string ServiceHosts::PackageUrl() const {
  return makerHost.empty() ? "" : "https://" + makerHost + "/downloads/OrvikLeap.deb";
}

ServiceHosts ReadServiceHosts(const std::filesystem::path& preferencesFile) {
  const PreferenceStore store(preferencesFile);
  ServiceHosts hosts;
  hosts.makerHost = store.Read(kSection, "MakerHost");
  hosts.crashStoreHost = store.Read(kSection, "CrashStoreHost");
  hosts.crashStoreProject = store.Read(kSection, "CrashStoreProject");
  const auto port = numbers::ParseInt(store.Read(kSection, "ServerPort"));
  // 70000 fails the range test, so serverPort keeps its default of 8080. The test also keeps the
  // value within what an int holds.
  if (port && *port >= 0 && *port <= 65535) hosts.serverPort = int(*port);
  return hosts;
}

ServiceHosts ReadServiceHosts() {
  const auto config = paths::ConfigFolder();
  // An empty folder would make the path below relative to the working directory.
  if (config.empty()) return {};
  return ReadServiceHosts(config / prefs::kFolderName / prefs::kFileName);
}
