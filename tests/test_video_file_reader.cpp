// The file reader of playback against real files: what positions mean across reads, grabs and
// seeks, and what files that give no frame, or only one, do. The playback model's tests cover
// the rest through the playback and seek threads.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/FrameVideo.h"
#include "tests/support/TestHome.h"
#include "video/VideoFileReader.h"

namespace {

namespace fs = std::filesystem;

const cv::Size kSize{320, 240};

// Cuts a fragmented MP4 at its first fragment, so only the header that names the stream stays.
void KeepOnlyTheHeader(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
  std::size_t at = 0;
  while (at + 8 <= bytes.size()) {
    const std::uint32_t size = std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 |
                               std::uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
    if (std::string(bytes.begin() + long(at) + 4, bytes.begin() + long(at) + 8) == "moof") break;
    ASSERT_GE(size, 8u);
    at += size;
  }
  ASSERT_LT(at, bytes.size()) << "no fragment in " << file;
  fs::resize_file(file, at);
}

TEST(VideoFileReader, PositionIsTheNextFrameAcrossReadsGrabsAndSeeks) {
  testenv::TempHome home;
  for (const char* codec : {"mp4v", "H264"}) {
    SCOPED_TRACE(codec);
    const fs::path file = home.Root() / (std::string(codec) + ".mp4");
    ASSERT_TRUE(framevideo::WriteRecording(file, 12, kSize, 25, codec));
    VideoFileReader reader;
    ASSERT_TRUE(reader.Open(file.string()));
    EXPECT_EQ(reader.FrameCount(), 12);
    EXPECT_EQ(reader.Fps(), 25.0f);
    EXPECT_EQ(reader.Position(), 0);

    cv::Mat frame;
    ASSERT_TRUE(reader.Read(frame));
    EXPECT_EQ(framevideo::ReadNumber(frame), 0);
    EXPECT_EQ(reader.Position(), 1);
    const uchar* pixels = frame.data;
    ASSERT_TRUE(reader.Grab());
    EXPECT_EQ(reader.Position(), 2);
    ASSERT_TRUE(reader.Read(frame));
    EXPECT_EQ(framevideo::ReadNumber(frame), 2);
    EXPECT_EQ(frame.data, pixels) << "pixels that fit are read into";

    // Forward, back, and to the last frame.
    for (int target : {7, 3, 11}) {
      reader.Seek(target);
      EXPECT_EQ(reader.Position(), target);
      ASSERT_TRUE(reader.Read(frame));
      EXPECT_EQ(framevideo::ReadNumber(frame), target);
    }
    EXPECT_FALSE(reader.Read(frame)) << "after the last frame";
    EXPECT_FALSE(reader.Grab());

    reader.Close();
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_FALSE(reader.Read(frame));
    EXPECT_EQ(reader.FrameCount(), 0);
  }
}

// Playback tells such files apart by whether the first read gives a frame.
TEST(VideoFileReader, FilesWithoutAFrameOpenOrNotButNeverReadOne) {
  testenv::TempHome home;
  const fs::path text = home.Root() / "text.mp4";
  testenv::WriteFile(text, "hello, this is text\n");
  const fs::path empty = home.Root() / "empty.mp4";
  testenv::WriteFile(empty, "");
  const fs::path header = home.Root() / "header.mp4";
  ASSERT_TRUE(framevideo::WriteRecording(header, 30, kSize, 25, "mp4v"));
  KeepOnlyTheHeader(header);

  const struct {
    fs::path path;
    bool opens;
  } cases[] = {{home.Root() / "missing.mp4", false}, {text, false}, {empty, false}, {header, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.filename().string());
    VideoFileReader reader;
    EXPECT_EQ(reader.Open(c.path.string()), c.opens);
    EXPECT_EQ(reader.IsOpen(), c.opens);
    // What a header without frames states as its rate is FFmpeg's guess; nothing is a rate of 30.
    if (!c.opens) {
      EXPECT_EQ(reader.Fps(), 30.0f);
    }
    cv::Mat frame;
    EXPECT_FALSE(reader.Read(frame));
    EXPECT_TRUE(frame.empty());
    EXPECT_FALSE(reader.Grab());
  }
}

// A seek back to the only frame finds nothing, so playback opens such a file again instead.
TEST(VideoFileReader, AOneFrameFileGivesItsFrameOncePerOpening) {
  testenv::TempHome home;
  const fs::path file = home.Root() / "one.mp4";
  ASSERT_TRUE(framevideo::WriteRecording(file, 1, kSize, 30, "H264"));
  VideoFileReader reader;
  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening);
    ASSERT_TRUE(reader.Open(file.string()));
    EXPECT_EQ(reader.FrameCount(), 1);
    cv::Mat frame;
    ASSERT_TRUE(reader.Read(frame));
    EXPECT_EQ(framevideo::ReadNumber(frame), 0);
    EXPECT_EQ(reader.Position(), 1);
    EXPECT_FALSE(reader.Read(frame));
  }
}

}  // namespace
