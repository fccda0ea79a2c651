// The settings window's choices without a window: which entry a stored text selects, what a
// chosen entry gives, which stored texts count as numbers, and the test camera's placeholders.

#include "platform/Camera.h"
#include "settings/SettingsChoices.h"

#include <gtest/gtest.h>

using namespace settings;

// A label gives its leading whole number and the text after it is ignored, so "50 PAL" is 50.
// Fractions are cut, not rounded ("23.976" is 23), except that "29.999" must come out as 30. A
// label with no leading digits gives 0.
TEST(SettingsChoices, FrameRateLabelsGiveTheirLeadingNumber) {
  const struct {
    const char* label;
    int fps;
  } cases[] = {{"60", 60}, {"50 PAL", 50}, {"24 NTSC", 24}, {"25 PAL", 25}, {"10", 10}, {"29.999", 30},
               {"23.976", 23}, {"", 0}, {"PAL", 0}};
  for (const auto& c : cases) EXPECT_EQ(ParseFpsChoice(c.label), c.fps) << c.label;
}

// Two digits have to match: 240 is compared as "24" and lands on entry 2 like 24 itself, while 5
// must not pick the "50" entry. A rate that matches nothing gives -1.
TEST(SettingsChoices, StoredRateSelectsTheFirstEntryWithItsFirstTwoDigits) {
  const struct {
    int fps;
    int index;
  } cases[] = {{60, 0}, {50, 1}, {24, 2}, {30, 4}, {25, 5}, {10, 8}, {20, 7}, {48, 3},
               {29, -1}, {5, -1}, {0, -1}, {240, 2} /* only two digits count */};
  for (const auto& c : cases) EXPECT_EQ(FpsIndex(c.fps), c.index) << c.fps;
}

// An aspect ratio after the height is ignored, and text that can't be parsed gives a default
// Resolution. The closing loop also rules out duplicate entries, since the second of a pair would
// select the first one's index.
TEST(SettingsChoices, ResolutionLabelsAndStoredSizes) {
  EXPECT_EQ(ParseResolutionChoice("1920x1080"), (Resolution{1920, 1080}));
  EXPECT_EQ(ParseResolutionChoice("1280x1024  5:4"), (Resolution{1280, 1024}));
  EXPECT_EQ(ParseResolutionChoice("640x480  4:3"), (Resolution{640, 480}));
  EXPECT_EQ(ParseResolutionChoice("garbage"), (Resolution{}));
  EXPECT_EQ(ResolutionIndex({1280, 720}), 4);
  EXPECT_EQ(ResolutionIndex({1920, 1280}), 0);
  EXPECT_EQ(ResolutionIndex({1024, 768}), -1);
  // Every entry parses, and selects itself.
  for (std::size_t i = 0; i < kResolutionChoices.size(); ++i)
    EXPECT_EQ(ResolutionIndex(ParseResolutionChoice(kResolutionChoices[i])), int(i)) << kResolutionChoices[i];
}

TEST(SettingsChoices, CodesAndBackEnds) {
  EXPECT_EQ(CodeIndex(kCodecs, Fourcc("mp4v")), 2);
  EXPECT_EQ(CodeIndex(kCodecs, Fourcc("H264")), 1);
  EXPECT_EQ(CodeIndex(kCodecs, Fourcc("XVID")), -1);
  EXPECT_EQ(CodeIndex(kFormats, Fourcc("YUY2")), 1);
  EXPECT_EQ(Fourcc("MJ"), 0);  // too short: no code, no entry
  // The 0 from a short text must stay out of the tables, or a broken setting would select an
  // entry.
  EXPECT_EQ(CodeIndex(kFormats, Fourcc("MJ")), -1);
  EXPECT_EQ(FourccText(Fourcc("mp4v")), "mp4v");

  // The order matters: the indexes below are positions in this list, so 0 is V4L2 with id 200 and
  // 2 is Automatic with id 0.
  EXPECT_EQ(BackendNames(), (std::vector<std::string>{"V4L2", "GStreamer", "Automatic"}));
  const struct {
    const char* stored;
    int index;
  } cases[] = {{"200", 0}, {"1800", 1}, {"0", 2}, {"700", 0}, {"1400", 0}, {"500", 0}, {"abc", 0}, {"", 0}};
  // Unknown ids and non-numbers fall back to entry 0, not -1. "abc" and "" must therefore not be
  // read as the number 0, which would select Automatic.
  for (const auto& c : cases) EXPECT_EQ(BackendIndex(c.stored), c.index) << c.stored;
  EXPECT_EQ(BackendId(0), 200);
  EXPECT_EQ(BackendId(1), 1800);
  EXPECT_EQ(BackendId(2), 0);
  // Past the end the answer is -1, because 0 is a valid id.
  EXPECT_EQ(BackendId(3), -1);
}

TEST(SettingsChoices, ThemesAndLanguages) {
  for (const char* t : {"Classic", "classic"}) EXPECT_EQ(ThemeIndex(t), 0);
  for (const char* t : {"Light", "light"}) EXPECT_EQ(ThemeIndex(t), 1);
  // Only the capitalised and the all-lowercase spelling match; "LIGHT" shows that case is not
  // ignored in general.
  for (const char* t : {"", "Dark", "LIGHT"}) EXPECT_EQ(ThemeIndex(t), -1) << t;
  EXPECT_EQ(ThemeName(0), "Classic");
  EXPECT_EQ(ThemeName(1), "Light");
  EXPECT_EQ(LanguageIndex("en"), 0);
  EXPECT_EQ(LanguageIndex("sv"), 1);
  EXPECT_EQ(LanguageIndex(""), -1);
  EXPECT_EQ(LanguageCode(1), "sv");
  EXPECT_EQ(LanguageCode(2), "");
}

TEST(SettingsChoices, StoredTextsThatAreNotNumbersGiveTheDefault) {
  EXPECT_EQ(StoredInt("abc", 85), 85);
  EXPECT_EQ(StoredInt("", 1), 1);
  EXPECT_EQ(StoredInt(" 42", 85), 42);
  EXPECT_EQ(StoredInt("15.000000", 30), 15);  // the recorder writes rates this way
  EXPECT_EQ(StoredInt("-6", 0), -6);
  EXPECT_EQ(StoredInt("99999999999", 7), 7);  // does not fit
  EXPECT_FLOAT_EQ(StoredFloat("abc", 0.25f), 0.25f);
  EXPECT_FLOAT_EQ(StoredFloat("0.25", 1), 0.25f);
  // Too large for a 32-bit int, and the default differs from the stored value, so falling back
  // would show.
  EXPECT_EQ(StoredInt64("10000000000", 1), 10000000000);
}

// The whole text must be a number, blanks around it aside: "85abc" is refused. Values out of range
// are refused too, not clamped.
TEST(SettingsChoices, QualityIsAcceptedFromOneToAHundred) {
  const struct {
    const char* text;
    std::optional<int> quality;
  } cases[] = {{"1", 1}, {"100", 100}, {" 85 ", 85}, {"0", std::nullopt}, {"101", std::nullopt},
               {"-5", std::nullopt}, {"abc", std::nullopt}, {"", std::nullopt}, {"85abc", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(AcceptedQuality(c.text), c.quality) << '"' << c.text << '"';
}

TEST(TestCamera, PipelinePlaceholdersTakeTheAskedSizeAndRate) {
  EXPECT_EQ(camera::ExpandTestSource("videotestsrc ! video/x-raw,width={width},height={height},framerate={fps}/1 ! "
                                     "appsink",
                                     1280, 720, 15),
            "videotestsrc ! video/x-raw,width=1280,height=720,framerate=15/1 ! appsink");
  // Each occurrence is replaced, not just the first.
  EXPECT_EQ(camera::ExpandTestSource("{fps}{fps}", 1, 2, 3), "33");
  // A source without placeholders, such as a file path, comes back unchanged.
  EXPECT_EQ(camera::ExpandTestSource("/videos/plain.avi", 640, 480, 30), "/videos/plain.avi");
}
