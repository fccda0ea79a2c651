/*
 * Turns stored texts into box indices, and chosen indices or labels back into values, with plain
 * functions over constant lists. Stored texts and labels are read leniently: Leading takes the
 * number at the front, and the Stored functions, BackendIndex and both label parsers build on it.
 * Typed fields take the strict path through AcceptedNumber, which wants the whole text to be a
 * number within limits. A lookup without a match gives -1, except BackendIndex, which falls back
 * to entry 0.
 */
#include "settings/SettingsChoices.h"

#include "platform/Camera.h"
#include "platform/Numbers.h"

#include <charconv>
#include <cmath>
#include <cctype>

namespace settings {

const std::vector<std::string> kCodecs = {"MJPG", "H264", "mp4v"};
const std::vector<std::string> kFormats = {"MJPG", "YUY2"};
// "24 NTSC" stands twice; the first one is the one a stored 24 selects.
const std::vector<std::string> kFpsChoices = {"60", "50 PAL", "24 NTSC", "48", "30",
                                              "25 PAL", "24 NTSC", "20", "10"};
const std::vector<std::string> kResolutionChoices = {
    "1920x1280  16:9", "1920x1080", "1600x896",      "1360x768  16:9", "1280x720  16:9",
    "640x360  16:9",   "1280x1024  5:4", "800x600  4:3", "640x480  4:3"};
const std::vector<std::string> kLanguageNames = {"English", "Svenska"};

namespace {

std::string_view SkipBlanks(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  // std::from_chars accepts no plus sign, so one is dropped here and "+5" reads as 5.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  return s;
}

template <typename T>
std::optional<T> Leading(std::string_view s) {
  s = SkipBlanks(s);
  T value{};
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Parsing stops at the first character that does not fit, so "50 PAL" gives 50. A text without a
  // number, or one out of range for T, yields nullopt.
  if (ec != std::errc()) return std::nullopt;
  if constexpr (std::is_floating_point_v<T>) {
    // std::from_chars also reads "inf" and "nan" as floating values; they count as no number.
    if (!std::isfinite(value)) return std::nullopt;
  }
  return value;
}

}  // namespace

std::vector<std::string> BackendNames() {
  std::vector<std::string> names;
  for (const auto& b : camera::kBackends) names.emplace_back(b.name);
  return names;
}

int BackendId(int index) {
  constexpr int count = int(std::size(camera::kBackends));
  return index >= 0 && index < count ? camera::kBackends[index].id : -1;
}

int BackendIndex(std::string_view stored) {
  const int id = camera::NormaliseBackend(StoredInt(stored, camera::kDefaultBackend));
  for (int i = 0; i < int(std::size(camera::kBackends)); ++i)
    if (camera::kBackends[i].id == id) return i;
  return 0;
}

int Fourcc(std::string_view text) {
  if (text.size() < 4) return 0;
  // The first character lands in the lowest byte, so "MJPG" becomes 0x47504A4D. Without the
  // unsigned char cast, a character above 127 could extend its sign into the higher bytes.
  auto byte = [&](int i) { return std::uint32_t(static_cast<unsigned char>(text[i])) << (8 * i); };
  return int(byte(0) | byte(1) | byte(2) | byte(3));
}

std::string FourccText(int code) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((std::uint32_t(code) >> (8 * i)) & 0xff);
  return s;
}

int CodeIndex(const std::vector<std::string>& entries, int fourcc) {
  // Code 0 is what Fourcc gives for a text that is too short, so it must not select an entry.
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (Fourcc(entries[i]) == fourcc && fourcc != 0) return int(i);
  return -1;
}

int FpsIndex(int fps) {
  const std::string t = numbers::FormatInt(fps);
  if (t.size() < 2) return -1;
  for (std::size_t i = 0; i < kFpsChoices.size(); ++i)
    if (kFpsChoices[i].compare(0, 2, t, 0, 2) == 0) return int(i);
  return -1;
}

int ParseFpsChoice(std::string_view label) {
  const auto value = Leading<double>(label);
  if (!value) return 0;
  // Rounding comes before the cut to int, so 23.999 becomes 24 and not 23.
  return int(std::round(*value * 100.0) / 100.0);
}

Resolution ParseResolutionChoice(std::string_view label) {
  const auto x = label.find('x');
  if (x == std::string_view::npos) return {};
  std::string_view rest = label.substr(x + 1);
  rest = rest.substr(0, rest.find(' '));
  const auto width = Leading<int>(label.substr(0, x));
  const auto height = Leading<int>(rest);
  if (!width || !height) return {};
  return {*width, *height};
}

int ResolutionIndex(Resolution size) {
  // Sizes are compared, not texts, so the ratio after a label plays no part: 1280 x 720 finds
  // index 4.
  for (std::size_t i = 0; i < kResolutionChoices.size(); ++i)
    if (ParseResolutionChoice(kResolutionChoices[i]) == size) return int(i);
  return -1;
}

int ThemeIndex(std::string_view stored) {
  if (stored == "Classic" || stored == "classic") return 0;
  if (stored == "Light" || stored == "light") return 1;
  return -1;
}

std::string ThemeName(int index) { return index == 1 ? "Light" : "Classic"; }

int LanguageIndex(std::string_view code) {
  if (code == "en") return 0;
  if (code == "sv") return 1;
  return -1;
}

std::string LanguageCode(int index) {
  if (index == 0) return "en";
  if (index == 1) return "sv";
  return "";
}

// A number too large for int also gives the fallback, which is why byte counts such as 10000000000
// need StoredInt64.
int StoredInt(std::string_view text, int fallback) { return Leading<int>(text).value_or(fallback); }

std::int64_t StoredInt64(std::string_view text, std::int64_t fallback) {
  return Leading<std::int64_t>(text).value_or(fallback);
}

float StoredFloat(std::string_view text, float fallback) { return Leading<float>(text).value_or(fallback); }

std::optional<std::int64_t> AcceptedNumber(std::string_view text, std::int64_t min, std::int64_t max) {
  const auto value = numbers::ParseInt(text);
  if (!value || *value < min || *value > max) return std::nullopt;
  return value;
}

std::optional<int> AcceptedQuality(std::string_view text) {
  const auto value = AcceptedNumber(text, kMinQuality, kMaxQuality);
  if (!value) return std::nullopt;
  return int(*value);
}

}  // namespace settings
