// The main window's files against real folders: the day-folder tree, names that never replace
// a file, the hidden-file list, the session log and the recording writer with real OpenCV.

#include "mainwindow/RecordingFiles.h"
#include "platform/HiddenFiles.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using testenv::ReadFile;
using testenv::WriteFile;

namespace {

std::tm Local(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return t;
}

struct FolderCase {
  const char* name;
  const char* videoPath;  // relative to the temporary home; "" for an empty setting
  bool createFirst;       // the folder exists before
  const char* expectRoot;  // relative to the temporary home
  bool expectWriteBack;
};

class FolderTreeTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(FolderTreeTest, BuildsTheDayFolderUnderTheVideoRoot) {
  const FolderCase& c = GetParam();
  testenv::TempHome home;
  std::string videoPath;
  if (*c.videoPath) {
    videoPath = (home.Root() / c.videoPath).string();
    if (c.createFirst) fs::create_directories(videoPath);
  }
  const auto tree = recording::PrepareFolderTree(videoPath, home.Documents(), Local(2024, 3, 5));
  ASSERT_TRUE(tree.has_value());
  const fs::path root = home.Root() / c.expectRoot;
  EXPECT_TRUE(tree->created);
  EXPECT_EQ(tree->videoRoot, root);
  EXPECT_EQ(tree->programFolder, root / "Orvikleap");
  EXPECT_EQ(tree->bufferFolder, root / "Orvikleap" / "Temp");
  EXPECT_EQ(tree->bufferFile, root / "Orvikleap" / "Temp" / "Temp.osv");
  EXPECT_EQ(tree->dayFolder, root / "Orvikleap" / "2024" / "2024-03" / "2024-03-05");
  EXPECT_TRUE(fs::is_directory(tree->dayFolder));
  EXPECT_TRUE(fs::is_directory(tree->bufferFolder));
  EXPECT_EQ(tree->videoPathToWrite, c.expectWriteBack ? home.Documents().string() : "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FolderTreeTest,
    ::testing::Values(FolderCase{"empty_setting_uses_documents", "", false, "Documents", true},
                      FolderCase{"existing_folder", "Videos", true, "Videos", false},
                      FolderCase{"nested_and_not_yet_there", "a/b/c/Videos", false, "a/b/c/Videos", false},
                      FolderCase{"trailing_separator", "Videos/", false, "Videos/", false},
                      FolderCase{"non_ascii", "Träning åäö/Hopp 🤸", false, "Träning åäö/Hopp 🤸", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FolderTree, NoDocumentsFolderChangesNothing) {
  EXPECT_FALSE(recording::PrepareFolderTree("", "", Local(2024, 3, 5)).has_value());
}

TEST(FolderTree, AVideoPathThatIsAFileIsReportedNotCreated) {
  testenv::TempHome home;
  WriteFile(home.Root() / "plain", "x");
  const auto tree = recording::PrepareFolderTree((home.Root() / "plain").string(), home.Documents(), Local(2024, 3, 5));
  ASSERT_TRUE(tree.has_value());
  EXPECT_FALSE(tree->created);
}

TEST(RecordingNames, DateOfOpeningThenLocalTime) {
  EXPECT_EQ(recording::DateText(Local(2024, 3, 5)), "2024-03-05");
  EXPECT_EQ(recording::FileName("2024-03-05", Local(2024, 3, 6, 14, 7, 9), ".mp4"), "2024-03-05-140709.mp4");
  EXPECT_EQ(recording::FileName("2024-03-05", Local(2024, 3, 6, 0, 0, 1), ".png"), "2024-03-05-000001.png");
}

TEST(RecordingNames, ATakenNameGetsTheNextFreeSuffix) {
  testenv::TempHome home;
  const fs::path dir = home.Root();
  const std::string name = "2024-03-05-140709.mp4";
  EXPECT_EQ(recording::UnusedPath(dir, name), dir / name);
  WriteFile(dir / name, "first");
  EXPECT_EQ(recording::UnusedPath(dir, name), dir / "2024-03-05-140709-2.mp4");
  WriteFile(dir / "2024-03-05-140709-2.mp4", "second");
  EXPECT_EQ(recording::UnusedPath(dir, name), dir / "2024-03-05-140709-3.mp4");
  // Other extensions are other names.
  EXPECT_EQ(recording::UnusedPath(dir, "2024-03-05-140709.png"), dir / "2024-03-05-140709.png");
}

TEST(RecordingNames, MovingTheFinishedFileNeverReplacesOne) {
  testenv::TempHome home;
  const fs::path dir = home.Root();
  WriteFile(dir / "temp.mp4", "new recording");
  WriteFile(dir / "2024-03-05-140709.mp4", "earlier recording");
  const auto moved = recording::MoveToUnusedName(dir / "temp.mp4", dir / "2024-03-05-140709.mp4");
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(*moved, dir / "2024-03-05-140709-2.mp4");
  EXPECT_EQ(ReadFile(dir / "2024-03-05-140709.mp4"), "earlier recording");
  EXPECT_EQ(ReadFile(*moved), "new recording");
  EXPECT_FALSE(fs::exists(dir / "temp.mp4"));
  EXPECT_FALSE(recording::MoveToUnusedName(dir / "temp.mp4", dir / "x.mp4").has_value());
}

struct HiddenCase {
  const char* name;
  const char* before;  // .hidden content, nullptr for none
  const char* afterHide;
  const char* afterUnhide;  // nullptr: the list is gone
};

class HiddenList : public ::testing::TestWithParam<HiddenCase> {};

TEST_P(HiddenList, HideAndUnhideKeepOtherLines) {
  const HiddenCase& c = GetParam();
  testenv::TempHome home;
  const fs::path list = home.Root() / ".hidden";
  const fs::path file = home.Root() / "temp.mp4";
  if (c.before) WriteFile(list, c.before);
  ASSERT_TRUE(hidden::Hide(file));
  ASSERT_TRUE(hidden::Hide(file));  // once only
  EXPECT_TRUE(hidden::IsHidden(file));
  EXPECT_EQ(ReadFile(list), c.afterHide);
  ASSERT_TRUE(hidden::Unhide(file));
  EXPECT_FALSE(hidden::IsHidden(file));
  if (c.afterUnhide)
    EXPECT_EQ(ReadFile(list), c.afterUnhide);
  else
    EXPECT_FALSE(fs::exists(list));
  EXPECT_TRUE(hidden::Unhide(file));  // not listed: nothing to do
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HiddenList,
    ::testing::Values(HiddenCase{"no_list_yet", nullptr, "temp.mp4\n", nullptr},
                      HiddenCase{"other_names_kept", "notes.txt\nold.mp4\n", "notes.txt\nold.mp4\ntemp.mp4\n",
                                 "notes.txt\nold.mp4\n"},
                      HiddenCase{"last_line_without_end", "notes.txt", "notes.txt\ntemp.mp4\n", "notes.txt\n"},
                      HiddenCase{"similar_names_are_other_names", "temp.mp4.bak\nx temp.mp4\n",
                                 "temp.mp4.bak\nx temp.mp4\ntemp.mp4\n", "temp.mp4.bak\nx temp.mp4\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SessionLog, PrefixIsLocalTimeWithMilliseconds) {
  std::tm t = Local(2024, 3, 5, 9, 5, 3);
  const auto when = std::chrono::system_clock::from_time_t(std::mktime(&t)) + std::chrono::milliseconds(7);
  EXPECT_EQ(SessionLog::Prefix(when), "[2024-03-05 09:05:03.007] ");
  EXPECT_EQ(SessionLog::Prefix(when + std::chrono::milliseconds(993)), "[2024-03-05 09:05:04.000] ");
}

TEST(SessionLog, FirstWriteOfARunEmptiesTheFileLaterWritesAppend) {
  testenv::TempHome home;
  const fs::path file = home.Documents() / "sessionData.log";
  WriteFile(file, "from the last run\n");
  {
    SessionLog log;
    EXPECT_TRUE(log.Path().empty());
    log.Write("one");
    EXPECT_EQ(log.Path(), file);
    log.Write("two");
  }
  const std::regex line(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] (one|two))");
  std::istringstream in(ReadFile(file));
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(lines[0], line)) << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], line)) << lines[1];
  EXPECT_NE(lines[1].find("] two"), std::string::npos);

  SessionLog nextRun;
  nextRun.Write("three");
  EXPECT_EQ(ReadFile(file).find("one"), std::string::npos);
  EXPECT_NE(ReadFile(file).find("] three\n"), std::string::npos);
}

TEST(SessionLog, WritesFromManyThreadsStayWholeLines) {
  testenv::TempHome home;
  SessionLog log(home.Root() / "session.log");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&log, t] {
      for (int i = 0; i < 100; ++i) log.Write("thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  for (auto& th : threads) th.join();
  std::istringstream in(ReadFile(home.Root() / "session.log"));
  const std::regex line(R"(\[[^\]]+\] thread \d line \d+)");
  int count = 0;
  for (std::string l; std::getline(in, l); ++count) EXPECT_TRUE(std::regex_match(l, line)) << l;
  EXPECT_EQ(count, 400);
}

TEST(SessionLog, AFileThatCannotBeOpenedIsReportedNotThrown) {
  testenv::TempHome home;
  SessionLog log(home.Root() / "missing" / "session.log");
  testing::internal::CaptureStderr();
  log.Write("lost");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Error: Could not open log file."), std::string::npos);
}

struct CodecCase {
  const char* setting;
  const char* expectOpenedWith;
  const char* expectTag;  // what the file reads back with
};

class RecordingWriter : public ::testing::TestWithParam<CodecCase> {};

// Frame i is one grey level, 10 apart, so the read-back shows the frames in their order (the
// codecs shift a level by up to 5).
int GreyLevel(int i) { return 16 + 10 * i; }
cv::Mat GreyFrame(int i) { return cv::Mat(240, 320, CV_8UC3, cv::Scalar::all(GreyLevel(i))); }

TEST_P(RecordingWriter, EachCodecWritesAPlayableMp4OfEveryFrame) {
  const CodecCase& c = GetParam();
  testenv::TempHome home;
  const fs::path file = home.Root() / "temp.mp4";
  cv::VideoWriter writer;
  const auto used = recording::OpenRecordingWriter(writer, file, c.setting, cv::Size(320, 240), 30);
  ASSERT_TRUE(used.has_value());
  EXPECT_EQ(*used, c.expectOpenedWith);
  constexpr int kFrames = 24;
  for (int i = 0; i < kFrames; ++i) writer.write(GreyFrame(i));
  writer.release();

  cv::VideoCapture reader(file.string(), cv::CAP_FFMPEG);
  ASSERT_TRUE(reader.isOpened());
  const int tag = int(reader.get(cv::CAP_PROP_FOURCC));
  const std::string tagText{char(tag & 255), char((tag >> 8) & 255), char((tag >> 16) & 255), char((tag >> 24) & 255)};
  EXPECT_EQ(tagText, c.expectTag);
  int n = 0;
  for (cv::Mat frame; reader.read(frame); ++n) {
    ASSERT_EQ(frame.size(), cv::Size(320, 240));
    EXPECT_NEAR(cv::mean(frame)[0], GreyLevel(n), 7) << "frame " << n;
  }
  EXPECT_EQ(n, kFrames);
}

INSTANTIATE_TEST_SUITE_P(Codecs, RecordingWriter,
                         ::testing::Values(CodecCase{"H264", "avc1", "avc1"}, CodecCase{"MJPG", "MJPG", "mp4v"},
                                           CodecCase{"mp4v", "mp4v", "mp4v"}),
                         [](const auto& info) { return std::string(info.param.setting); });

TEST(RecordingWriterRefuses, UnknownCodecOrImpossibleFormat) {
  testenv::TempHome home;
  const fs::path file = home.Root() / "temp.mp4";
  cv::VideoWriter writer;
  EXPECT_FALSE(recording::OpenRecordingWriter(writer, file, "XXXX", cv::Size(320, 240), 30).has_value());
  EXPECT_FALSE(writer.isOpened());
  EXPECT_FALSE(recording::OpenRecordingWriter(writer, file, "", cv::Size(320, 240), 30).has_value());
  EXPECT_FALSE(recording::OpenRecordingWriter(writer, file, "mp4v", cv::Size(0, 240), 30).has_value());
  EXPECT_FALSE(recording::OpenRecordingWriter(writer, file, "mp4v", cv::Size(320, 240), 0).has_value());
  EXPECT_FALSE(recording::OpenRecordingWriter(writer, home.Root() / "no" / "temp.mp4", "mp4v", cv::Size(320, 240), 30)
                   .has_value());
  // A writer that was open is closed by a refused attempt, so nothing writes into the old file.
  ASSERT_TRUE(recording::OpenRecordingWriter(writer, file, "mp4v", cv::Size(320, 240), 30).has_value());
  EXPECT_FALSE(recording::OpenRecordingWriter(writer, file, "XXXX", cv::Size(320, 240), 30).has_value());
  EXPECT_FALSE(writer.isOpened());
}

}  // namespace
