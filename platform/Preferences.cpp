/*
 * Forwards preference reads and writes to the ini functions with the store's file path, keeping no
 * values itself.
 */
#include "platform/Preferences.h"

#include "platform/IniFile.h"

std::string PreferenceStore::Read(std::string_view section, std::string_view key) const {
  return ini::ReadValue(file, section, key);
}

void PreferenceStore::Write(std::string_view section, std::string_view key, std::string_view value) const {
  ini::WriteValue(file, section, key, value);
}

std::string PreferenceStore::ReadOrDefault(std::string_view section, std::string_view key,
                                           std::string_view fallback) const {
  auto value = Read(section, key);
  if (!value.empty()) return value;
  Write(section, key, fallback);
  // Read again so the caller gets what the store holds, a long fallback being cut like any stored
  // value.
  return Read(section, key);
}
