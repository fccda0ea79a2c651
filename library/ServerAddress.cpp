/*
 * Chooses the one address phones are told to use and decides which peers get an answer, both by
 * masking IPv4 addresses held as 32-bit numbers, first dotted part in the top byte. The two
 * functions keep no state and share one filter, net::IsKept.
 */
#include "library/ServerAddress.h"

#include "platform/Log.h"

#include <cstdint>
#include <optional>

namespace {

constexpr std::uint32_t Net(unsigned a, unsigned b, unsigned c, unsigned d) { return a << 24 | b << 16 | c << 8 | d; }

bool InNet(std::uint32_t address, std::uint32_t network, int prefixBits) {
  // A shift by 32 is undefined, so prefix 0 gets its own mask, which matches everything. Prefix 12
  // shifts by 20 and gives 0xFFF00000.
  const std::uint32_t mask = prefixBits == 0 ? 0 : ~std::uint32_t{0} << (32 - prefixBits);
  return (address & mask) == (network & mask);
}

}  // namespace

std::string ChooseLocalAddress(const std::vector<net::Interface>& interfaces) {
  std::vector<std::uint32_t> collected;
  for (const auto& interface : interfaces) {
    if (!net::IsKept(interface)) continue;
    if (InNet(interface.address, Net(169, 254, 0, 0), 16) || InNet(interface.address, Net(127, 0, 0, 0), 8)) continue;
    collected.push_back(interface.address);
  }
  if (collected.empty()) {
    logs::Error("server", "No WiFi/network adapter found.");
    return {};
  }
  // Later families win: 10. over 192.168., 172.16/12 over both.
  const struct {
    std::uint32_t network;
    int prefixBits;
  } families[] = {{Net(192, 168, 0, 0), 16}, {Net(10, 0, 0, 0), 8}, {Net(172, 16, 0, 0), 12}};
  std::optional<std::uint32_t> candidate;
  for (const auto& family : families) {
    for (std::uint32_t address : collected) {
      if (InNet(address, family.network, family.prefixBits)) {
        // Ends only this family's search; a later family can still overwrite the candidate.
        candidate = address;
        break;
      }
    }
  }
  if (!candidate || InNet(*candidate, Net(192, 168, 56, 0), 24)) return {};
  return net::DottedText(*candidate);
}

bool IsClientAllowed(const std::string& clientAddress, const std::vector<net::Interface>& interfaces) {
  std::uint32_t client = 0;
  if (!net::ParseDotted(clientAddress, client)) return false;
  if (InNet(client, Net(127, 0, 0, 0), 8)) return true;
  for (const auto& interface : interfaces) {
    // A zero netmask would make both sides 0 below and admit every client.
    if (!net::IsKept(interface) || interface.netmask == 0) continue;
    if ((client & interface.netmask) == (interface.address & interface.netmask)) return true;
  }
  return false;
}
