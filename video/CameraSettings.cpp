#include "video/CameraSettings.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Camera.h"
#include "platform/Preferences.h"
#include "video/DelayRings.h"

namespace {

constexpr std::string_view kSection = "Settings";
// Frame rates a capture is paced at; outside them the strip and the rings make no sense.
constexpr int kMinFps = 1;
constexpr int kMaxFps = 240;
constexpr int kMinQuality = 1;
constexpr std::string_view kDefaultSpaceUsage = "1000000000";

// What the stream readers skip before a number: blanks and a plus sign (from_chars takes neither).
std::string_view NumberStart(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  if (i < s.size() && s[i] == '+') ++i;
  return s.substr(i);
}

// Leading integer the way std::stoi reads it (blanks, a sign, digits, then anything), but
// without throwing: nullopt when there is no number or it does not fit.
template <typename T>
std::optional<T> LeadingInt(std::string_view s) {
  s = NumberStart(s);
  T value{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc()) return std::nullopt;
  return value;
}

// Leading decimal number the way std::stof reads it, in the C locale.
std::optional<float> LeadingFloat(std::string_view s) {
  s = NumberStart(s);
  float value{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// A frame rate as the camera writes it back ("30.000000"): a whole number. A rate with a
// fraction (29.97) would be cut to 29 wherever frames are counted, so it counts as no rate.
std::optional<int> WholeRate(std::string_view s) {
  const auto v = LeadingFloat(s);
  if (!v || *v != std::floor(*v) || *v < float(INT_MIN) || *v > float(INT_MAX)) return std::nullopt;
  return int(*v);
}

// The preference at key as an integer in [min, max]; else the fallback is written and read back.
template <typename T, typename Parse = std::optional<T> (*)(std::string_view)>
T ReadRanged(const PreferenceStore& preferences, std::string_view key, std::string_view fallback,
             T min = std::numeric_limits<T>::min(), T max = std::numeric_limits<T>::max(),
             Parse parse = LeadingInt<T>) {
  auto valid = [&](std::optional<T> v) { return v && *v >= min && *v <= max; };
  if (auto v = parse(preferences.Read(kSection, key)); valid(v)) return *v;
  preferences.Write(kSection, key, fallback);
  if (auto v = parse(preferences.Read(kSection, key)); valid(v)) return *v;
  return *LeadingInt<T>(fallback);
}

int Fourcc(std::string_view code) {
  auto byte = [&code](int i) { return unsigned(static_cast<unsigned char>(code[std::size_t(i)])); };
  return int(byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24);
}

}  // namespace

CameraSettings CameraSettings::Load(const PreferenceStore& preferences) {
  CameraSettings s;
  s.frameSize.width = ReadRanged<int>(preferences, "ResolutionX", "640");
  s.frameSize.height = ReadRanged<int>(preferences, "ResolutionY", "480");
  s.fps = static_cast<float>(ReadRanged<int>(preferences, "fps", "30", kMinFps, kMaxFps, WholeRate));
  s.autoWhiteBalance = ReadRanged<int>(preferences, "AutoWB", "1");

  auto exposureMode = LeadingFloat(preferences.Read(kSection, "AutoExp"));
  if (!exposureMode) {
    preferences.Write(kSection, "AutoExp", "0.25");
    exposureMode = LeadingFloat(preferences.Read(kSection, "AutoExp"));
  }
  s.autoExposure = exposureMode.value_or(0.25f);

  s.exposure = ReadRanged<int>(preferences, "Exposure", "-6");
  s.gain = ReadRanged<int>(preferences, "Gain", "155");
  s.brightness = ReadRanged<int>(preferences, "Brightness", "125");
  s.focus = ReadRanged<int>(preferences, "focus", "0");

  auto af = preferences.Read(kSection, "autofocus");
  if (af != "1" && af != "0") {
    preferences.Write(kSection, "autofocus", "1");
    af = preferences.Read(kSection, "autofocus");
  }
  s.autofocus = af == "0" ? 0 : 1;

  s.cameraApi = camera::NormaliseBackend(ReadRanged<int>(preferences, "CameraApi", "200"));

  auto code = [&preferences](std::string_view key, std::string_view fallback) {
    auto v = preferences.Read(kSection, key);
    if (v.size() < 4) {
      preferences.Write(kSection, key, fallback);
      v = preferences.Read(kSection, key);
    }
    return Fourcc(v.size() < 4 ? fallback : std::string_view(v));
  };
  s.videoCodec = code("VideoCodec", "H264");
  s.cameraFormat = code("CameraFormat", "MJPG");

  s.whiteBalance = ReadRanged<int>(preferences, "WhiteBalance", "7000");
  return s;
}

int RingSettings::LoadQuality(const PreferenceStore& preferences) {
  // 100 or more keeps raw frames; below 1 nothing could be compressed.
  return ReadRanged<int>(preferences, "CompressionQuality", "85", kMinQuality);
}

RingSettings RingSettings::Load(const PreferenceStore& preferences) {
  RingSettings s;
  s.compressionQuality = LoadQuality(preferences);
  s.allowedSpaceUsage =
      ReadRanged<std::int64_t>(preferences, "AllowedSpaceUsage", kDefaultSpaceUsage, DelayRings::kMinSpaceUsage);
  return s;
}
