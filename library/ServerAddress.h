#pragma once
// Which address the server publishes, and which clients it answers: pure functions over the
// interface list, so both are tested as tables.

#include "platform/Network.h"

#include <string>
#include <vector>

// The address phones reach this computer under: among the kept interfaces' addresses (neither
// link-local nor loopback), the first 192.168. one, replaced by the first 10. one, replaced by
// the first of 172.16.0.0/12. Empty when there is none, or when the choice lies in
// 192.168.56. (a host-only virtual network). With no usable address at all, standard error
// says so.
std::string ChooseLocalAddress(const std::vector<net::Interface>& interfaces);

// Loopback, or on the subnet of a kept interface. clientAddress is the peer's dotted text;
// anything that does not parse is refused.
bool IsClientAllowed(const std::string& clientAddress, const std::vector<net::Interface>& interfaces);
