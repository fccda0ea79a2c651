#pragma once
// The vendor id of the first display adapter, for the session log ("0x8086", "0x10de", ...);
// empty when the system shows none. Nothing depends on it.

#include <string>

std::string DisplayAdapterVendor();
