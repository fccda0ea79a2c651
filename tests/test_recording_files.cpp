// The main window's files against real folders: the day-folder tree, names that never replace
// a file, the hidden-file list, the session log, and the recording writer read back with real OpenCV.

#include "mainwindow/recordingfiles/RecordingFiles.h"
#include "platform/HiddenFiles.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <malloc.h>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;
using testenv::ReadFile;
using testenv::WriteFile;

namespace {

// Takes the date as people write it, while tm counts years from 1900 and months from 0:
// Local(2024, 3, 5) stores 124 and 2. The time defaults to noon for tests that look only at the
// date.
std::tm Local(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // A negative value makes mktime work out daylight saving itself. The zero left by t{} would
  // claim standard time and could move a summer date by an hour.
  t.tm_isdst = -1;
  return t;
}

struct FolderCase {
  const char* name;
  const char* videoPath;  // relative to the temporary home; "" for an empty setting
  bool createFirst;       // the folder exists before
  const char* expectRoot;  // relative to the temporary home
  // True when PrepareFolderTree must hand back a path for the setting; the table expects that only
  // where the setting is empty.
  bool expectWriteBack;
};

class FolderTreeTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(FolderTreeTest, BuildsTheDayFolderUnderTheVideoRoot) {
  const FolderCase& c = GetParam();
  testenv::TempHome home;
  std::string videoPath;
  // An empty setting has to reach PrepareFolderTree as an empty string. Joined to the home it
  // would name the home folder itself, and the fallback to Documents would go untested.
  if (*c.videoPath) {
    videoPath = (home.Root() / c.videoPath).string();
    if (c.createFirst) fs::create_directories(videoPath);
  }
  const auto tree = recording::PrepareFolderTree(videoPath, home.Documents(), Local(2024, 3, 5));
  ASSERT_TRUE(tree.has_value());
  const fs::path root = home.Root() / c.expectRoot;
  EXPECT_TRUE(tree->created);
  // Paths compare element by element, and a trailing separator adds an empty last element, so the
  // trailing_separator row must expect "Videos/" with its slash. The joined paths below come out
  // the same either way.
  EXPECT_EQ(tree->videoRoot, root);
  EXPECT_EQ(tree->programFolder, root / "Orvikleap");
  EXPECT_EQ(tree->bufferFolder, root / "Orvikleap" / "Temp");
  EXPECT_EQ(tree->bufferFile, root / "Orvikleap" / "Temp" / "Temp.osv");
  EXPECT_EQ(tree->dayFolder, root / "Orvikleap" / "2024" / "2024-03" / "2024-03-05");
  EXPECT_TRUE(fs::is_directory(tree->dayFolder));
  EXPECT_TRUE(fs::is_directory(tree->bufferFolder));
  // An empty string stands for a setting that needs no change.
  EXPECT_EQ(tree->videoPathToWrite, c.expectWriteBack ? home.Documents().string() : "");
}

// A row's name becomes part of the test's name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderTreeTest,
    ::testing::Values(FolderCase{"empty_setting_uses_documents", "", false, "Documents", true},
                      FolderCase{"existing_folder", "Videos", true, "Videos", false},
                      FolderCase{"nested_and_not_yet_there", "a/b/c/Videos", false, "a/b/c/Videos", false},
                      FolderCase{"trailing_separator", "Videos/", false, "Videos/", false},
                      FolderCase{"non_ascii", "Träning åäö/Hopp 🤸", false, "Träning åäö/Hopp 🤸", false}),
    [](const auto& info) { return std::string(info.param.name); });

// With neither a setting nor a documents folder there is no root to build on, and the result is an
// empty optional. That differs from a tree whose created is false, which the next test covers.
TEST(FolderTree, NoDocumentsFolderChangesNothing) {
  EXPECT_FALSE(recording::PrepareFolderTree("", "", Local(2024, 3, 5)).has_value());
}

// A plain file stands where the root folder should be, so no folder can be made below it. The
// optional still holds a tree here, so a caller has to look at created as well as at has_value.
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
  // The day comes from the text passed in and only the time from the tm, so a file named one
  // second past midnight on the 6th still carries the 5th.
  EXPECT_EQ(recording::FileName("2024-03-05", Local(2024, 3, 6, 0, 0, 1), ".png"), "2024-03-05-000001.png");
}

// The suffix starts at 2 and goes before the extension. UnusedPath only proposes a path, so the
// test writes each file itself to make that name taken for the next call.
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

// The move picks its suffix the same way as UnusedPath and returns the path it really used. A
// caller must go on with that path, not with the one it asked for.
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
  // The first move took the source away, so there is nothing left to move and the result is empty.
  EXPECT_FALSE(recording::MoveToUnusedName(dir / "temp.mp4", dir / "x.mp4").has_value());
}

struct HiddenCase {
  const char* name;
  const char* before;  // .hidden content, nullptr for none
  const char* afterHide;
  const char* afterUnhide;  // nullptr: the list is gone
};

class HiddenList : public ::testing::TestWithParam<HiddenCase> {};

// Both calls work on the .hidden list in the file's own folder. The file temp.mp4 is never created
// here, so hiding depends on the name alone.
TEST_P(HiddenList, HideAndUnhideKeepOtherLines) {
  const HiddenCase& c = GetParam();
  testenv::TempHome home;
  const fs::path list = home.Root() / ".hidden";
  const fs::path file = home.Root() / "temp.mp4";
  if (c.before) WriteFile(list, c.before);
  ASSERT_TRUE(hidden::Hide(file));
  ASSERT_TRUE(hidden::Hide(file));  // once only
  EXPECT_TRUE(hidden::IsHidden(file));
  // The whole content is compared, so a second entry from the repeated Hide would show up here.
  EXPECT_EQ(ReadFile(list), c.afterHide);
  ASSERT_TRUE(hidden::Unhide(file));
  EXPECT_FALSE(hidden::IsHidden(file));
  // When the removed name was the only one, the list file itself must go instead of staying behind
  // empty.
  if (c.afterUnhide)
    EXPECT_EQ(ReadFile(list), c.afterUnhide);
  else
    EXPECT_FALSE(fs::exists(list));
  EXPECT_TRUE(hidden::Unhide(file));  // not listed: nothing to do
}

// In last_line_without_end the missing newline has to be added first, or the two names would run
// together as "notes.txttemp.mp4"; that newline then stays after Unhide. The similar names show
// that only a whole line counts as a match, not a part of one.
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
  // 7 ms plus 993 ms is a full second, so the carry must reach the seconds: 05:03.007 becomes
  // 05:04.000, never 05:03.1000.
  EXPECT_EQ(SessionLog::Prefix(when + std::chrono::milliseconds(993)), "[2024-03-05 09:05:04.000] ");
}

// A log made without a path has none until its first Write, which settles on sessionData.log in
// the documents folder. That same first Write drops the old content.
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
  // The pattern accepts either word on either line, so this check is what ties the second message
  // to the second line.
  EXPECT_NE(lines[1].find("] two"), std::string::npos);

  // A second object stands for the next run. Emptying therefore goes by the log object and not by
  // the process, and two default logs alive in one program would share one file.
  SessionLog nextRun;
  nextRun.Write("three");
  EXPECT_EQ(ReadFile(file).find("one"), std::string::npos);
  EXPECT_NE(ReadFile(file).find("] three\n"), std::string::npos);
}

// Four threads write 100 lines each. Lines mixed into each other would break the pattern or change
// the count of 400.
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
  // The pattern covers the complete line, from the bracketed prefix to the line number, so a
  // second message on the same line does not match.
  const std::regex line(R"(\[[^\]]+\] thread \d line \d+)");
  int count = 0;
  for (std::string l; std::getline(in, l); ++count) EXPECT_TRUE(std::regex_match(l, line)) << l;
  EXPECT_EQ(count, 400);
}

// The parent folder does not exist, so opening the file fails. Write must come back normally, with
// the message on stderr as the only sign of the lost line.
TEST(SessionLog, AFileThatCannotBeOpenedIsReportedNotThrown) {
  testenv::TempHome home;
  SessionLog log(home.Root() / "missing" / "session.log");
  testing::internal::CaptureStderr();
  log.Write("lost");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Error: Could not open log file."), std::string::npos);
}

struct CodecCase {
  const char* setting;
  // The code OpenRecordingWriter returns. It can differ from the setting: "H264" is opened as
  // "avc1".
  const char* expectOpenedWith;
  const char* expectTag;  // what the file reads back with
};

class RecordingWriter : public ::testing::TestWithParam<CodecCase> {};

// Frame i is one grey level, 10 apart, so the read-back shows the frames in their order (the
// codecs shift a level by up to 5); room is left above for noise.
int GreyLevel(int i) { return 16 + 10 * (i % 20); }
// All three channels are equal, so the colour conversion in a codec leaves only brightness to
// compare. Levels run from 16 to 206 and start again at frame 20, so a level alone does not tell
// the frame number.
cv::Mat GreyFrame(int i, cv::Size size = {320, 240}) { return cv::Mat(size, CV_8UC3, cv::Scalar::all(GreyLevel(i))); }

// The grey levels a file holds, frame by frame.
std::vector<int> ReadLevels(const fs::path& file) {
  std::vector<int> levels;
  cv::VideoCapture reader(file.string(), cv::CAP_FFMPEG);
  // One channel is enough because the frames are grey. A file that cannot be opened gives an empty
  // list, as the first read already fails.
  for (cv::Mat frame; reader.read(frame) && !frame.empty();) levels.push_back(int(std::lround(cv::mean(frame)[0])));
  return levels;
}

// Every level is the one its place in the file asks for.
void ExpectInOrder(const std::vector<int>& levels) {
  // A tolerance of 7 lets a codec shift of 5 through but not a neighbour's exact level, 10 away.
  // An empty list passes and a failed ASSERT leaves only this helper, so callers also check how
  // many frames there are.
  for (std::size_t i = 0; i < levels.size(); ++i) ASSERT_NEAR(levels[i], GreyLevel(int(i)), 7) << "frame " << i;
}

// The boxes of an MP4 file at its top level, in order.
std::vector<std::string> TopLevelBoxes(const fs::path& file) {
  const std::string bytes = ReadFile(file);
  std::vector<std::string> boxes;
  // A box starts with its size in four bytes, highest first, and then its four-letter type. The
  // size includes these eight bytes, so adding it to the position lands on the next box without
  // looking inside this one.
  for (std::size_t at = 0; at + 8 <= bytes.size();) {
    // The step through uint8_t matters where char is signed: a byte of 0x80 or more would
    // otherwise widen to a huge number and spoil the size.
    const auto byte = [&](std::size_t i) { return std::uint64_t(std::uint8_t(bytes[at + i])); };
    const std::uint64_t size = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    boxes.push_back(bytes.substr(at + 4, 4));
    // Sizes below 8 cannot be stepped over: 0 means "to the end of the file" and 1 means that a
    // 64-bit size follows. Adding 0 would also loop for ever, so the walk ends with this type as
    // the last one listed.
    if (size < 8) break;
    at += size;
  }
  return boxes;
}

TEST_P(RecordingWriter, EachCodecWritesAFragmentedMp4OfEveryFrame) {
  const CodecCase& c = GetParam();
  testenv::TempHome home;
  const fs::path file = home.Root() / "temp.mp4";
  recording::VideoFileWriter writer;
  const auto used = recording::OpenRecordingWriter(writer, file, c.setting, cv::Size(320, 240), 30);
  ASSERT_TRUE(used.has_value()) << writer.Error();
  EXPECT_EQ(*used, c.expectOpenedWith);
  constexpr int kFrames = 75;  // two and a half seconds: three fragments
  for (int i = 0; i < kFrames; ++i) ASSERT_TRUE(writer.Write(GreyFrame(i))) << writer.Error();
  EXPECT_EQ(writer.FramesWritten(), kFrames);
  ASSERT_TRUE(writer.Close()) << writer.Error();
  EXPECT_FALSE(writer.IsOpen());

  cv::VideoCapture reader(file.string(), cv::CAP_FFMPEG);
  ASSERT_TRUE(reader.isOpened());
  // The property comes as a double holding a packed code with the first letter in the lowest byte,
  // so shifts of 0, 8, 16 and 24 give the letters in reading order.
  const int tag = int(reader.get(cv::CAP_PROP_FOURCC));
  const std::string tagText{char(tag & 255), char((tag >> 8) & 255), char((tag >> 16) & 255), char((tag >> 24) & 255)};
  EXPECT_EQ(tagText, c.expectTag);
  EXPECT_NEAR(reader.get(cv::CAP_PROP_FPS), 30, 0.01);
  const auto levels = ReadLevels(file);
  EXPECT_EQ(levels.size(), std::size_t(kFrames));
  ExpectInOrder(levels);
  EXPECT_EQ(recording::CountVideoFrames(file), kFrames);

  // An empty index up front, then a fragment per second of key frames.
  const auto boxes = TopLevelBoxes(file);
  // The smallest fragmented file has ftyp, moov and one moof with its mdat. The check must be an
  // ASSERT, as the lines below index into the list.
  ASSERT_GE(boxes.size(), 4u);
  EXPECT_EQ(boxes[0], "ftyp");
  EXPECT_EQ(boxes[1], "moov");
  // 75 frames at 30 per second split into 30, 30 and 15, and each part has a moof of its own.
  EXPECT_GE(std::count(boxes.begin(), boxes.end(), "moof"), 3);
}

INSTANTIATE_TEST_SUITE_P(Codecs, RecordingWriter,
                         ::testing::Values(CodecCase{"H264", "avc1", "avc1"}, CodecCase{"MJPG", "MJPG", "mp4v"},
                                           CodecCase{"mp4v", "mp4v", "mp4v"}),
                         [](const auto& info) { return std::string(info.param.setting); });

// A headless Chromium loads a page whose script writes the outcome of the video element into a
// div. The page is dumped as text after that, and the test searches it for the result.
TEST(RecordingWriter, AnH264RecordingPlaysInABrowsersVideoElement) {
  // The phones' page hands recordings to a browser as they are.
  const int found = std::system("command -v chromium > /dev/null 2>&1");
  // A machine without the browser fails this test; it is not skipped.
  ASSERT_EQ(found, 0) << "chromium is not installed";
  testenv::TempHome home;
  recording::VideoFileWriter writer;
  ASSERT_TRUE(recording::OpenRecordingWriter(writer, home.Root() / "take.mp4", "H264", cv::Size(320, 240), 30));
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(writer.Write(GreyFrame(i)));
  ASSERT_TRUE(writer.Close());
  WriteFile(home.Root() / "page.html",
            "<html><body><video id=v src=\"take.mp4\" muted></video><div id=r>none</div><script>"
            "const v=document.getElementById('v');"
            "v.addEventListener('loadeddata',()=>{document.getElementById('r').textContent="
            "'loaded '+v.videoWidth+'x'+v.videoHeight+' '+v.duration;});"
            "v.addEventListener('error',()=>{document.getElementById('r').textContent='error';});"
            "</script></body></html>");
  const fs::path dom = home.Root() / "dom.html";
  // The profile goes into the temporary home, so no user's own profile is touched. A browser that
  // hangs is ended after 60 seconds, and timeout then returns a non-zero status that the check
  // below reports.
  const std::string command = "timeout 60 chromium --headless --no-sandbox --disable-gpu --user-data-dir='" +
                              (home.Root() / "browser").string() +
                              "' --allow-file-access-from-files --virtual-time-budget=5000 --dump-dom 'file://" +
                              (home.Root() / "page.html").string() + "' > '" + dom.string() + "' 2> /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // 60 frames at 30 per second last two seconds. Only the first digit of the duration is compared,
  // so 2 and 2.03 both pass, while "none" or "error" in the div does not.
  EXPECT_NE(ReadFile(dom).find("loaded 320x240 2"), std::string::npos) << ReadFile(dom);
}

TEST(RecordingWriter, AFileCutOffMidWayPlaysUpToItsLastWholeFragment) {
  // What a kill or a power cut leaves: the bytes on the disk while the writer is still open.
  testenv::TempHome home;
  const fs::path file = home.Root() / "temp.mp4";
  recording::VideoFileWriter writer;
  ASSERT_TRUE(recording::OpenRecordingWriter(writer, file, "H264", cv::Size(320, 240), 30));
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(writer.Write(GreyFrame(i)));
  const fs::path cut = home.Root() / "cut.mp4";
  // The copy has to be taken before Close, which would finish the last fragment and hide what a
  // sudden end leaves behind.
  fs::copy_file(file, cut);
  // A fragment cut in half, as a crash in the middle of a write leaves it.
  const std::string bytes = ReadFile(cut);
  // The length of 12 is given because the text contains zero bytes and would otherwise end at the
  // first one. The header promises a moof box of 0x1000, or 4096, bytes, but the file stops four
  // bytes after the type.
  WriteFile(home.Root() / "torn.mp4", bytes + std::string("\0\0\x10\0moof\0\0\0\0", 12));
  writer.Close();

  for (const fs::path& f : {cut, home.Root() / "torn.mp4"}) {
    SCOPED_TRACE(f.filename().string());
    const auto levels = ReadLevels(f);
    // 100 frames make three fragments of 30 and leave 10 in progress. Without those 10 and the
    // last whole fragment, 60 remain.
    EXPECT_GE(levels.size(), 60u);  // at most the fragment in progress and the one before are lost
    EXPECT_LE(levels.size(), 100u);
    ExpectInOrder(levels);
  }
}

TEST(RecordingWriter, WithoutFragmentsTheIndexComesAtTheEnd) {
  testenv::TempHome home;
  const fs::path file = home.Root() / "whole.mp4";
  recording::VideoFileWriter writer;
  recording::WriterOptions options;
  options.fragmented = false;
  // Open is called directly because the options are the point here, so the codec is given as
  // "avc1", the code that the "H264" setting leads to.
  ASSERT_TRUE(writer.Open(file, "avc1", cv::Size(320, 240), 30, options)) << writer.Error();
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(writer.Write(GreyFrame(i)));
  ASSERT_TRUE(writer.Close());
  const auto boxes = TopLevelBoxes(file);
  EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "moof"), 0);
  // With no moof in the file, this single moov has to describe all 40 frames, which is why the
  // file is examined only after Close.
  EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "moov"), 1);
  EXPECT_EQ(ReadLevels(file).size(), 40u);
}

TEST(RecordingWriter, AFailedWriteIsToldAndWhatWasWrittenStillPlays) {
  testenv::TempHome home;
  const fs::path file = home.Root() / "temp.mp4";
  recording::VideoFileWriter writer;
  int accepted = 0;
  {
    // The limit lasts only to the end of this block. The checks and the reopening further down
    // need it gone.
    testenv::FileSizeLimit limit(4 * 1000 * 1000);
    ASSERT_TRUE(recording::OpenRecordingWriter(writer, file, "MJPG", cv::Size(640, 480), 30));
    cv::Mat noise(480, 640, CV_8UC3);
    for (int i = 0; i < 2000; ++i) {
      // Noise keeps every frame large, so the limit is reached within a few seconds of frames.
      cv::randu(noise, 0, 40);
      // The noise runs from 0 to 39 and averages 19.5, so taking off 20 leaves the mean of the
      // frame about where it was and ExpectInOrder still works on it.
      cv::Mat frame = GreyFrame(i, {640, 480}) + noise - cv::Scalar::all(20);
      if (!writer.Write(frame)) break;
      ++accepted;
    }
  }
  // Nobody called Close: the failed Write has closed the writer itself. The reason stays readable
  // in LastFault and Error afterwards.
  EXPECT_FALSE(writer.IsOpen());
  EXPECT_EQ(writer.LastFault(), recording::VideoFileWriter::Fault::File);
  // EFBIG is the system's error for a write beyond the allowed file size, so the text shows that
  // the cause reached the caller unchanged.
  EXPECT_EQ(writer.Error(), std::strerror(EFBIG));
  // More than 30 accepted frames means at least one whole one-second fragment, without which the
  // read-back below would have nothing to find. Fewer than 2000 means the limit really was hit.
  EXPECT_GT(accepted, 30);
  EXPECT_LT(accepted, 2000);
  EXPECT_FALSE(writer.Write(GreyFrame(0)));  // closed for good

  // Cut back to its last whole fragment: every frame it holds plays, in order.
  const auto levels = ReadLevels(file);
  EXPECT_GE(int(levels.size()), 30) << accepted << " accepted";
  // Accepted is not the same as kept: frames of the fragment that was still being built are lost
  // when the write fails.
  EXPECT_LE(int(levels.size()), accepted);
  ExpectInOrder(levels);
  EXPECT_EQ(recording::CountVideoFrames(file), long(levels.size()));

  // With the room back, the same writer opens and writes again.
  ASSERT_TRUE(recording::OpenRecordingWriter(writer, file, "MJPG", cv::Size(640, 480), 30));
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(writer.Write(GreyFrame(i, {640, 480})));
  EXPECT_TRUE(writer.Close());
  // Exactly 10 frames come back, so opening the same path again replaced the old recording and did
  // not add to it.
  EXPECT_EQ(ReadLevels(file).size(), 10u);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtime's own count; its allocator leaves the C library's figures at zero.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

// Bytes the allocator has handed out, in every arena and in separate mappings.
std::size_t AllocatedBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#else
  // The fields of mallinfo2 are size_t, while those of the older mallinfo are int and wrap round
  // in a large process.
  const struct mallinfo2 m = ::mallinfo2();
  // Large blocks such as a full HD picture usually get a mapping of their own, which only hblkhd
  // counts.
  return m.uordblks + m.hblkhd;
#endif
}

TEST(RecordingWriter, AnIdleWriterHoldsNoEncoderUntilItsFirstFrame) {
  testenv::TempHome home;
  const fs::path file = home.Root() / "temp.mp4";
  const cv::Size fullHd(1920, 1080);
  recording::VideoFileWriter writer;
  // Measured with the writer already constructed, so the later differences show what opening and
  // writing add.
  const std::size_t before = AllocatedBytes();
  ASSERT_TRUE(recording::OpenRecordingWriter(writer, file, "H264", fullHd, 30));
  // x264 at this size takes about 8 MB and its picture 3 MB; an idle writer keeps neither.
  EXPECT_LT(AllocatedBytes(), before + 1'000'000);
  EXPECT_EQ(fs::file_size(file), 0u);
  ASSERT_TRUE(writer.Write(GreyFrame(0, fullHd))) << writer.Error();
  // The first frame brings in the encoder. The bound of 5 MB lies well below the roughly 11 MB
  // expected, to leave room for other versions of the library.
  EXPECT_GT(AllocatedBytes(), before + 5'000'000);
  ASSERT_TRUE(writer.Close());
  EXPECT_EQ(ReadLevels(file).size(), 1u);

  // Closed before any frame, it leaves the file empty and never opened the encoder for it.
  ASSERT_TRUE(recording::OpenRecordingWriter(writer, file, "H264", fullHd, 30));
  ASSERT_TRUE(writer.Close());
  // The baseline is still the one from the start, so this also shows that the first recording gave
  // its encoder back when it was closed.
  EXPECT_LT(AllocatedBytes(), before + 1'000'000);
  EXPECT_EQ(fs::file_size(file), 0u);
}

TEST(RecordingWriterRefuses, UnknownCodecOrImpossibleFormat) {
  using Fault = recording::VideoFileWriter::Fault;
  testenv::TempHome home;
  const fs::path file = home.Root() / "temp.mp4";
  recording::VideoFileWriter writer;
  struct Case {
    const char* name;
    fs::path file;
    const char* codec;
    cv::Size size;
    double fps;
    Fault fault;
  };
  const Case cases[] = {
      {"unknown code", file, "XXXX", {320, 240}, 30, Fault::Codec},
      {"no code", file, "", {320, 240}, 30, Fault::Codec},
      {"no width", file, "mp4v", {0, 240}, 30, Fault::Codec},
      {"no rate", file, "mp4v", {320, 240}, 0, Fault::Codec},
      {"missing folder", home.Root() / "no" / "temp.mp4", "mp4v", {320, 240}, 30, Fault::File},
      {"missing folder, H264", home.Root() / "no" / "temp.mp4", "H264", {320, 240}, 30, Fault::File},
  };
  // One writer serves all rows. The File rows follow Codec rows, so a fault left over from an
  // earlier attempt would be noticed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(recording::OpenRecordingWriter(writer, c.file, c.codec, c.size, c.fps).has_value());
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_EQ(writer.LastFault(), c.fault);
    EXPECT_FALSE(writer.Error().empty());
  }
  // A refused code never creates or empties the file.
  WriteFile(file, "kept");
  EXPECT_FALSE(recording::OpenRecordingWriter(writer, file, "XXXX", cv::Size(320, 240), 30).has_value());
  EXPECT_EQ(ReadFile(file), "kept");
  // A writer that was open is closed by a refused attempt, so nothing writes into the old file.
  ASSERT_TRUE(recording::OpenRecordingWriter(writer, file, "mp4v", cv::Size(320, 240), 30).has_value());
  EXPECT_FALSE(recording::OpenRecordingWriter(writer, file, "XXXX", cv::Size(320, 240), 30).has_value());
  EXPECT_FALSE(writer.IsOpen());
}

// A temp.mp4 of the given kind in folder, last changed at 2024-03-05 14:07:09 local time.
void LeaveTemp(const fs::path& folder, const std::string& kind) {
  const fs::path temp = folder / "temp.mp4";
  if (kind == "recording" || kind == "idle writer") {
    recording::VideoFileWriter writer;
    ASSERT_TRUE(recording::OpenRecordingWriter(writer, temp, "H264", cv::Size(320, 240), 30));
    if (kind == "recording") {
      for (int i = 0; i < 75; ++i) ASSERT_TRUE(writer.Write(GreyFrame(i)));
    }
    // The writer is dropped without closing, as a killed program leaves it: copy what is on the disk.
    fs::copy_file(temp, folder / "copy");
    writer.Close();
    // The rename puts the earlier copy over the file that Close has just finished, so the folder
    // holds the state from before closing.
    fs::rename(folder / "copy", temp);
  } else {
    WriteFile(temp, kind == "empty" ? "" : "not a video, but someone's bytes");
  }
  std::tm changed = Local(2024, 3, 5, 14, 7, 9);
  const std::time_t t = std::mktime(&changed);
  // The two entries are the access and the modification time. They are set last because writing
  // the file would move the modification time again.
  const timespec times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, temp.c_str(), times, 0), 0);
}

// The recovered name is built from the file's last change, 14:07:09 on 5 March, and not from the
// time of the recovery. A taken name gets a number after "recovered".
TEST(RecoverLeftover, KeepsEveryTempWithContentUnderARecoveredName) {
  struct Case {
    const char* kind;
    const char* taken;     // a file already there, or nullptr
    const char* expected;  // the recovered name, or nullptr when nothing is kept
  };
  const Case cases[] = {
      {"none", nullptr, nullptr},
      {"empty", nullptr, nullptr},
      {"idle writer", nullptr, nullptr},  // an empty file: the encoder starts at the first frame
      {"recording", nullptr, "2024-03-05-140709-recovered.mp4"},
      {"recording", "2024-03-05-140709-recovered.mp4", "2024-03-05-140709-recovered-2.mp4"},
      {"unreadable", nullptr, "2024-03-05-140709-recovered.mp4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + (c.taken ? ", name taken" : ""));
    testenv::TempHome home;
    const fs::path folder = home.Root();
    if (std::string(c.kind) != "none") LeaveTemp(folder, c.kind);
    if (c.taken) WriteFile(folder / c.taken, "earlier");
    // Kept for a byte-for-byte comparison, as recovery may rename the file but not alter it, even
    // when it is no video.
    const std::string before = fs::exists(folder / "temp.mp4") ? ReadFile(folder / "temp.mp4") : "";

    ::testing::internal::CaptureStderr();
    const auto result = recording::RecoverLeftover(folder / "temp.mp4");
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(result.stuck);
    // The path must be free in every row, also for the empty file, so that a new recording can
    // start there.
    EXPECT_FALSE(fs::exists(folder / "temp.mp4"));
    if (!c.expected) {
      EXPECT_FALSE(result.recovered.has_value());
      EXPECT_EQ(said, "");  // a start after an idle run says nothing
      continue;
    }
    ASSERT_TRUE(result.recovered.has_value());
    EXPECT_EQ(*result.recovered, folder / c.expected);
    EXPECT_EQ(ReadFile(*result.recovered), before);
    if (c.taken) {
      EXPECT_EQ(ReadFile(folder / c.taken), "earlier");
    }
    if (std::string(c.kind) == "recording") {
      const auto levels = ReadLevels(*result.recovered);
      // The 75 frames hold two whole fragments of 30, and the second may not have reached the disk
      // when the copy was taken, so only the first is required.
      EXPECT_GE(levels.size(), 30u);
      ExpectInOrder(levels);
    }
  }
}

}  // namespace
