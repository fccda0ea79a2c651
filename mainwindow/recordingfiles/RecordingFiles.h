#pragma once
// The main window's files without a window: the folder tree under the video folder, the names
// of recordings and snapshots, the video writer for recordings, and the session log.
//
// Paths are UTF-8 throughout; a VideoPath with any characters survives.

#include "mainwindow/recordingfiles/VideoFileWriter.h"

#include <opencv2/core/types.hpp>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace recording {

// The folders of one preparation.
struct FolderTree {
  std::filesystem::path videoRoot;      // the folder that holds "Orvikleap"
  std::filesystem::path programFolder;  // videoRoot / "Orvikleap"
  std::filesystem::path bufferFolder;   // programFolder / "Temp"
  std::filesystem::path bufferFile;     // bufferFolder / "Temp.osv"
  std::filesystem::path dayFolder;      // programFolder / YYYY / YYYY-MM / YYYY-MM-DD
  // The value to write to Settings/VideoPath: the documents folder when VideoPath was empty,
  // else empty (nothing to write).
  std::string videoPathToWrite;
  // Every folder exists (created now or before).
  bool created = false;
};

// Builds and creates the tree for today's date under videoPath (the Settings/VideoPath value),
// or under the documents folder when videoPath is empty. nullopt when videoPath is empty and no
// documents folder is known: then nothing changes. A folder that cannot be made is said on
// standard error ("error creating directory"); one made is said only with ORVIKLEAP_DEBUG.
std::optional<FolderTree> PrepareFolderTree(const std::string& videoPath, const std::filesystem::path& documents,
                                            const std::tm& localDate);

// "%Y-%m-%d" and "%H%M%S".
std::string DateText(const std::tm& local);
std::string TimeText(const std::tm& local);
std::tm LocalTime(std::time_t t);

// D + "-" + hhmmss + extension (".mp4", ".png").
std::string FileName(const std::string& dateText, const std::tm& localTime, const std::string& extension);

// folder / name when no file of that name exists there, else the first free of "stem-2.ext",
// "stem-3.ext", ...: a new recording or snapshot never replaces a file.
std::filesystem::path UnusedPath(const std::filesystem::path& folder, const std::string& name);

// Renames from to target, or to the first free suffixed name beside target when target exists
// by then; never replaces a file. Returns the path the file now has, nullopt when it failed.
std::optional<std::filesystem::path> MoveToUnusedName(const std::filesystem::path& from,
                                                      const std::filesystem::path& target);

// Closes writer, then opens it on file for the codec setting ("H264", "MJPG", "mp4v", or any
// other four-character code), trying the fallbacks of that codec in turn, for colour frames of
// the given size and rate, fragmented when file is an MP4. Returns the four-character code the
// writer was opened with, or nullopt when none could be opened (an unknown code, no encoder, a
// size or rate that is not positive, a missing folder): the writer is then closed, its
// LastFault() and Error() say why, and the caller must refuse to record. The caller makes sure
// no other thread writes through writer meanwhile.
std::optional<std::string> OpenRecordingWriter(VideoFileWriter& writer, const std::filesystem::path& file,
                                               const std::string& codec, cv::Size frameSize, double fps,
                                               const WriterOptions& options = {});

// Moves a temp.mp4 left by a run that ended without finishing it, so that nothing writes over
// it: to "D-hhmmss-recovered.mp4" beside it (date and time of its last change, a "-2", "-3" ...
// suffix when taken). A file that holds no frame (what an idle writer leaves) is removed
// instead.
struct LeftoverResult {
  std::optional<std::filesystem::path> recovered;  // where the kept file is now
  bool stuck = false;                              // a file with content that could not be moved
};
LeftoverResult RecoverLeftover(const std::filesystem::path& temp);

// The codes OpenRecordingWriter tries for a setting, in order.
std::vector<std::string> WriterCodesFor(const std::string& codec);

}  // namespace recording

// The session log, sessionData.log in the documents folder: the first write of a run empties
// it, every write appends one line "[%Y-%m-%d %H:%M:%S.mmm] text". Failures go to standard error
// and never reach the caller.
//
// Threads: any thread; writes are serialised.
class SessionLog {
 public:
  // An empty file means sessionData.log in the documents folder, found at the first write.
  explicit SessionLog(std::filesystem::path file = {});

  void Write(const std::string& text);

  // The file written to; empty before the first write when no file was given.
  std::filesystem::path Path() const;

  // "[2024-03-05 09:05:03.007] " for that moment in local time.
  static std::string Prefix(std::chrono::system_clock::time_point when);

 private:
  mutable std::mutex writeMutex;  // guards the two below and each line's write
  std::filesystem::path logFile;
  bool started = false;  // the file was emptied in this run
};
