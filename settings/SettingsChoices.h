#pragma once
// What the settings window's boxes offer and how stored texts map to their entries, without a
// window: the entries of each box, which entry a stored value selects, what a chosen entry
// writes, and which stored texts count as numbers. Tests use it without a display.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

// Entries of the boxes, in their order.
extern const std::vector<std::string> kCodecs;       // recording codec, Settings/VideoCodec
extern const std::vector<std::string> kFormats;      // camera pixel format, Settings/CameraFormat
extern const std::vector<std::string> kFpsChoices;   // frame rate labels
extern const std::vector<std::string> kResolutionChoices;
extern const std::vector<std::string> kLanguageNames;  // "English", "Svenska"

// The capture back ends: their names and ids (OpenCV's), in the box's order.
std::vector<std::string> BackendNames();
int BackendId(int index);  // -1 for an index outside the list
// The entry a stored CameraApi text selects: a stored id that is not one of ours (the old
// Windows ids, for instance) is the default back end; so is a text that is not a number.
int BackendIndex(std::string_view stored);

// The four-character code of the first four characters; 0 when there are fewer.
int Fourcc(std::string_view text);
std::string FourccText(int code);

// The entry whose text is the code's four characters; -1 when none is.
int CodeIndex(const std::vector<std::string>& entries, int fourcc);

// The first entry whose first two characters are those of the rate's decimal text; -1 when
// none is (so one-digit rates select nothing).
int FpsIndex(int fps);
// A frame-rate label's leading number, rounded to two decimals, its fraction dropped:
// "50 PAL" gives 50. 0 when the label holds no number.
int ParseFpsChoice(std::string_view label);

struct Resolution {
  int width = 0;   // pixels
  int height = 0;  // pixels
  bool operator==(const Resolution& o) const { return width == o.width && height == o.height; }
};
// "1280x1024  5:4" gives 1280 x 1024; 0 x 0 when the label is not of that form.
Resolution ParseResolutionChoice(std::string_view label);
// The first entry of that size; -1 when none is.
int ResolutionIndex(Resolution size);

// Theme: "Classic"/"classic" is entry 0, "Light"/"light" entry 1, anything else -1.
int ThemeIndex(std::string_view stored);
std::string ThemeName(int index);  // "Classic" or "Light"

// Language: "en" entry 0, "sv" entry 1, anything else -1.
int LanguageIndex(std::string_view code);
std::string LanguageCode(int index);  // "" outside the list

// Stored numbers are read the way the recorder reads them: the leading number of the text.
// A text without one gives the fallback (the default of the key).
int StoredInt(std::string_view text, int fallback);
std::int64_t StoredInt64(std::string_view text, std::int64_t fallback);
float StoredFloat(std::string_view text, float fallback);

// The whole number a field holds when it lies in [min, max] (blanks around it allowed);
// nullopt for anything else, a sign, a fraction or a decimal comma included.
std::optional<std::int64_t> AcceptedNumber(std::string_view text, std::int64_t min, std::int64_t max);

// The compression quality the field holds, when it is one the recorder can use: a whole
// number from 1 to 100 (blanks around it allowed). nullopt for anything else.
std::optional<int> AcceptedQuality(std::string_view text);
constexpr int kMinQuality = 1;
constexpr int kMaxQuality = 100;

// Defaults of the keys the window reads (those of the preferences table).
constexpr int kDefaultQuality = 85;
constexpr int kDefaultAutoWhiteBalance = 1;
constexpr float kDefaultAutoExposure = 0.25f;
constexpr int kDefaultWhiteBalance = 7000;
constexpr std::int64_t kDefaultAllowance = 10000000000;  // bytes, written by the file page
constexpr std::int64_t kBytesPerMegabyte = 1000000;
constexpr std::int64_t kMaxAllowanceMegabytes = 10000000;  // the file page's allowance field

}  // namespace settings
