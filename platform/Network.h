#pragma once
// The computer's IPv4 interfaces, as the server needs them to choose the address it publishes
// and to tell clients on the local network from everyone else.

#include <cstdint>
#include <string>
#include <vector>

namespace net {

struct Interface {
  std::string name;
  std::uint32_t address = 0;  // host byte order
  std::uint32_t netmask = 0;  // host byte order
  bool up = false;
  bool running = false;
  bool loopback = false;
  bool pointToPoint = false;  // VPN and other tunnel links
};

// Every IPv4 address of every interface (getifaddrs), in the system's order. Empty on failure.
std::vector<Interface> ListInterfaces();

// Whether an interface can be a phone's way to this computer: up, running, neither loopback
// nor point-to-point, and not a virtual switch or container bridge by its name.
bool IsKept(const Interface& interface);

// "a.b.c.d" of a host-order address.
std::string DottedText(std::uint32_t address);

// The host-order address of "a.b.c.d"; false for anything else.
bool ParseDotted(const std::string& text, std::uint32_t& address);

// 32 lower-case hex digits from the kernel's random source (getrandom); empty when it fails.
std::string RandomToken();

}  // namespace net
