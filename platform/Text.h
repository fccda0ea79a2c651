#pragma once
// UTF-8 helpers shared by the store, the camera names and the language texts.

#include <string>
#include <string_view>

namespace text {

bool EqualsNoCase(std::string_view a, std::string_view b);  // ASCII letters only fold

// The longest prefix of s that holds at most maxChars code points; never splits a character.
std::string_view TruncateCodePoints(std::string_view s, std::size_t maxChars);

// s with every invalid UTF-8 sequence dropped (device names from drivers are not always valid).
std::string ValidUtf8(std::string_view s);

}  // namespace text
