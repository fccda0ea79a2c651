/*
 * Loads language tables and looks texts up by walking one object level for each key.
 */
#include "mainwindow/Language.h"

#include <fstream>
#include <stdexcept>

nlohmann::json LoadLanguageTable(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Could not open file: " + path.string());
  return nlohmann::json::parse(in);
}

std::string GetTranslation(const nlohmann::json& table, const std::vector<std::string>& keyPath,
                           const std::string& defaultText) {
  const nlohmann::json* node = &table;
  for (const auto& key : keyPath) {
    // Checked before find, so a path that runs on below a text gives the default. An empty path
    // ends at the table itself, which is an object, and gives the default too.
    if (!node->is_object()) return defaultText;
    const auto it = node->find(key);
    if (it == node->end()) return defaultText;
    node = &*it;
  }
  return node->is_string() ? node->get<std::string>() : defaultText;
}

bool IsLanguageCode(const std::string& code) {
  // Letters only, so an accepted code cannot bring dots or separators into a file name.
  if (code.size() < 2 || code.size() > 3) return false;
  for (char c : code)
    if (c < 'a' || c > 'z') return false;
  return true;
}
