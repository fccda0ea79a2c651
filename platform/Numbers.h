#pragma once
// Numbers in stored text are always written with "." and no grouping, whatever the desktop's
// locale: a Swedish desktop must read "0.25" as a quarter.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace numbers {

// The whole text (surrounding blanks allowed) as a number; nullopt for "", "abc", "12x".
std::optional<std::int64_t> ParseInt(std::string_view s);
std::optional<double> ParseDouble(std::string_view s);

std::string FormatInt(std::int64_t v);
// Shortest text that reads back as v.
std::string FormatDouble(double v);
// Fixed number of decimals, e.g. FormatFixed(60, 2) == "60.00".
std::string FormatFixed(double v, int decimals);

}  // namespace numbers
