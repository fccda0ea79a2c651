#pragma once
// Language tables: "Languages/<code>.json", nested objects of UI texts reached by key paths
// such as {"menu", "file", "open"}.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

// Parses the whole file. Throws std::runtime_error "Could not open file: <path>" when it cannot
// be opened, and the JSON library's exception when it is not JSON.
nlohmann::json LoadLanguageTable(const std::filesystem::path& path);

// The text at the key path, or the default text when any step is missing or the value is not a
// string. An empty string is returned as it is.
std::string GetTranslation(const nlohmann::json& table, const std::vector<std::string>& keyPath,
                           const std::string& defaultText);

// True for a code that can name a language file ("en", "sv"): two or three lowercase letters.
bool IsLanguageCode(const std::string& code);
