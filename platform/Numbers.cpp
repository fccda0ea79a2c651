/*
 * Converts numbers to and from text with from_chars and to_chars, which ignore the locale. Both
 * parsers share the Parse template, which trims blanks and then requires the whole remainder to be
 * one number.
 */
#include "platform/Numbers.h"

#include <charconv>
#include <cmath>

namespace numbers {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

template <typename T>
std::optional<T> Parse(std::string_view s) {
  s = Trim(s);
  // from_chars accepts a minus sign but no plus, so "+5" is cut to "5"; a lone "+" leaves nothing
  // and fails.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  T v{};
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // An out-of-range value sets ec; "12x" stops at the x, short of the end.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<std::int64_t> ParseInt(std::string_view s) { return Parse<std::int64_t>(s); }

std::optional<double> ParseDouble(std::string_view s) {
  auto v = Parse<double>(s);
  // from_chars also reads "inf" and "nan", which are refused here.
  if (v && !std::isfinite(*v)) return std::nullopt;
  return v;
}

std::string FormatInt(std::int64_t v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string FormatDouble(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string FormatFixed(double v, int decimals) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  return std::string(buf, r.ptr);
}

}  // namespace numbers
