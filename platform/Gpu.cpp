/*
 * Returns the first vendor id that can be read among the graphics cards in sysfs, as the text
 * found there.
 */
#include "platform/Gpu.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

std::string DisplayAdapterVendor() {
  std::error_code ec;
  std::vector<std::filesystem::path> cards;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/drm", ec)) {
    const auto name = entry.path().filename().string();
    // card0, card1 ...; not the connector entries such as card0-HDMI-A-1.
    if (name.rfind("card", 0) == 0 && name.find('-') == std::string::npos) cards.push_back(entry.path());
  }
  // Directory order is unspecified, so sorting makes the choice repeatable; paths compare as text,
  // so card10 comes before card2.
  std::sort(cards.begin(), cards.end());
  for (const auto& card : cards) {
    std::ifstream in(card / "device" / "vendor");
    std::string vendor;
    if (in >> vendor) return vendor;
  }
  return {};
}
