/*
 * Lists the machine's IPv4 interfaces, judges which are usable, converts addresses to and from
 * dotted text, and makes random hex tokens. ListInterfaces returns its entries unfiltered; IsKept
 * then decides on one entry by its flags and name. Addresses become host byte order on the way in
 * and network order again only for inet_ntop, so callers can mask and compare them as plain
 * integers.
 */
#include "platform/Network.h"

#include <arpa/inet.h>
#include <cerrno>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/random.h>

#include <algorithm>
#include <cctype>
#include <string_view>

namespace net {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  // The unsigned char parameter matters: tolower is undefined for a negative char, which a
  // non-ASCII byte can be.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Virtual adapters by the words their names carry, and the Linux bridges and container links
// by how their names start.
constexpr std::string_view kVirtualWords[] = {"wsl", "hyper-v", "vethernet", "virtual", "docker", "loopback"};
// Entries must be lower case, because IsKept lower-cases the interface name before comparing.
constexpr std::string_view kVirtualPrefixes[] = {"docker", "br-",    "veth",  "virbr",  "vboxnet",
                                                 "vmnet",  "lxcbr", "lxdbr", "podman", "cni"};

}  // namespace

std::vector<Interface> ListInterfaces() {
  std::vector<Interface> list;
  ifaddrs* all = nullptr;
  if (::getifaddrs(&all) != 0) return list;
  for (const ifaddrs* entry = all; entry; entry = entry->ifa_next) {
    // ifa_addr is null for an interface without an address. One with two IPv4 addresses gives two
    // items of the same name.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    Interface item;
    item.name = entry->ifa_name ? entry->ifa_name : "";
    item.address = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
    if (entry->ifa_netmask && entry->ifa_netmask->sa_family == AF_INET)
      item.netmask = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr);
    item.up = entry->ifa_flags & IFF_UP;
    item.running = entry->ifa_flags & IFF_RUNNING;
    item.loopback = entry->ifa_flags & IFF_LOOPBACK;
    item.pointToPoint = entry->ifa_flags & IFF_POINTOPOINT;
    list.push_back(std::move(item));
  }
  ::freeifaddrs(all);
  return list;
}

bool IsKept(const Interface& interface) {
  if (!interface.up || !interface.running || interface.loopback || interface.pointToPoint) return false;
  const std::string name = Lower(interface.name);
  for (std::string_view word : kVirtualWords)
    if (name.find(word) != std::string::npos) return false;
  // Only the start counts here: "br-1a2b" is dropped, while "abr-1" is kept.
  for (std::string_view prefix : kVirtualPrefixes)
    if (name.compare(0, prefix.size(), prefix) == 0) return false;
  return true;
}

std::string DottedText(std::uint32_t address) {
  in_addr raw{htonl(address)};
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &raw, text, sizeof text);
  return text;
}

bool ParseDotted(const std::string& text, std::uint32_t& address) {
  in_addr raw{};
  // Only 1 means success; on bad text address keeps the caller's value.
  if (::inet_pton(AF_INET, text.c_str(), &raw) != 1) return false;
  address = ntohl(raw.s_addr);
  return true;
}

std::string RandomToken() {
  unsigned char bytes[16];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    // getrandom may be interrupted or return fewer bytes than asked, so the loop continues after
    // the bytes already filled.
    const ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A failure gives an empty string, not a shorter token.
      return {};
    }
    filled += static_cast<std::size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    // High half first: the byte 0xA7 becomes "a7".
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

}  // namespace net
