/*
 * Lays out where recordings live on disk and how they are named, opened and rescued, and keeps the
 * session log. PrepareFolderTree derives the dated folders and the buffer file's path, and
 * FileName, UnusedPath and MoveToUnusedName produce names that do not collide with files already
 * there. OpenRecordingWriter walks the codes from WriterCodesFor until the writer accepts one.
 * RecoverLeftover belongs before a writer is opened on the same buffer path, since opening empties
 * the file. The functions in the namespace keep no state between calls; SessionLog holds its path
 * and first-write flag behind a mutex.
 */
#include "mainwindow/recordingfiles/RecordingFiles.h"

#include "platform/Log.h"
#include "platform/Paths.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>

namespace fs = std::filesystem;

namespace recording {
namespace {

// strftime returns 0 when the text does not fit the buffer, whose content is then unspecified;
// building the string from n yields an empty one in that case.
std::string Format(const std::tm& t, const char* format) {
  char buffer[64];
  const std::size_t n = std::strftime(buffer, sizeof buffer, format, &t);
  if (n == 0) logs::Error("folders", "Error formatting date.");
  return std::string(buffer, n);
}

// One folder of the tree; a failure is always said, a success only to a developer.
bool CreateFolder(const fs::path& folder) {
  std::error_code ec;
  // Makes one level only, so the parent must exist. An existing folder is no error, which is why
  // the is_directory check decides and not the return value.
  fs::create_directory(folder, ec);
  const bool ok = !ec && fs::is_directory(folder, ec);
  if (ok)
    logs::Debug("folders", "Success creating directory.");
  else
    logs::Error("folders", "error creating directory");
  return ok;
}

}  // namespace

std::string DateText(const std::tm& local) { return Format(local, "%Y-%m-%d"); }
std::string TimeText(const std::tm& local) { return Format(local, "%H%M%S"); }

std::tm LocalTime(std::time_t t) {
  std::tm local{};
  // The _r form fills the caller's struct, so threads do not share the static result that
  // localtime uses.
  localtime_r(&t, &local);
  return local;
}

std::optional<FolderTree> PrepareFolderTree(const std::string& videoPath, const fs::path& documents,
                                            const std::tm& localDate) {
  FolderTree tree;
  bool ok = true;
  if (videoPath.empty()) {
    if (documents.empty()) return std::nullopt;
    tree.videoRoot = documents;
    tree.videoPathToWrite = documents.string();
  } else {
    tree.videoRoot = fs::path(videoPath);
    // Every folder along the value, so a path that does not exist yet is made whole.
    std::error_code ec;
    fs::create_directories(tree.videoRoot, ec);
    if (ec || !fs::is_directory(tree.videoRoot, ec)) {
      logs::Error("folders", "Failed to create directory: " + tree.videoRoot.string());
      // The paths are still filled in and the folders below still tried; the caller learns of the
      // failure from created.
      ok = false;
    }
  }

  tree.programFolder = tree.videoRoot / "Orvikleap";
  tree.bufferFolder = tree.programFolder / "Temp";
  tree.bufferFile = tree.bufferFolder / "Temp.osv";
  // For 5 March 2024 the three levels are 2024, 2024/2024-03 and 2024/2024-03/2024-03-05.
  fs::path year = tree.programFolder / Format(localDate, "%Y");
  fs::path month = year / Format(localDate, "%Y-%m");
  tree.dayFolder = month / Format(localDate, "%Y-%m-%d");

  // Parents come before children because CreateFolder makes a single level. The call stands left
  // of && so that every folder is tried even after one has failed.
  for (const fs::path* folder : {&tree.programFolder, &tree.bufferFolder, &year, &month, &tree.dayFolder})
    ok = CreateFolder(*folder) && ok;
  tree.created = ok;
  return tree;
}

std::string FileName(const std::string& dateText, const std::tm& localTime, const std::string& extension) {
  return dateText + "-" + TimeText(localTime) + extension;
}

namespace {

// Numbers below 2 give the plain name. With n = 2, "a.mp4" becomes "a-2.mp4"; only the last
// extension is split off, so "a.b.mp4" becomes "a.b-2.mp4".
fs::path Suffixed(const fs::path& folder, const fs::path& name, int n) {
  if (n < 2) return folder / name;
  return folder / (name.stem().string() + "-" + std::to_string(n) + name.extension().string());
}

bool Taken(const fs::path& p) {
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is gone still counts as taken.
  return fs::exists(fs::symlink_status(p, ec));
}

}  // namespace

// Only looks and creates nothing: two calls in a row give the same path unless that file was made
// between them.
fs::path UnusedPath(const fs::path& folder, const std::string& name) {
  for (int n = 1;; ++n) {
    const fs::path candidate = Suffixed(folder, name, n);
    if (!Taken(candidate)) return candidate;
  }
}

std::optional<fs::path> MoveToUnusedName(const fs::path& from, const fs::path& target) {
  const fs::path folder = target.parent_path();
  const fs::path name = target.filename();
  for (int n = 1;; ++n) {
    const fs::path candidate = Suffixed(folder, name, n);
    // The check and the rename are one step in the kernel, so a file that appears at the last
    // moment makes this fail with EEXIST and the next suffix is tried.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0) return candidate;
    if (errno == EEXIST) continue;
    // Other errors, such as a missing source or a target on another file system, would meet every
    // suffix alike, so the loop ends here.
    if (errno != EINVAL && errno != ENOSYS) return std::nullopt;
    // A file system without the no-replace rename: check, then rename.
    if (Taken(candidate)) continue;
    std::error_code ec;
    fs::rename(from, candidate, ec);
    if (ec) return std::nullopt;
    return candidate;
  }
}

std::vector<std::string> WriterCodesFor(const std::string& codec) {
  // H.264 in MP4 carries the tag 'avc1'; MPEG-4 Part 2 is the encoder every FFmpeg build has.
  if (codec == "H264") return {"avc1", "mp4v"};
  if (codec == "MJPG") return {"MJPG", "mp4v"};
  if (codec == "mp4v") return {"mp4v"};
  // Matching is exact: "h264" in lower case lands here and gets no fallback. Any other length
  // gives an empty list, which OpenRecordingWriter treats as an unknown code.
  if (codec.size() == 4) return {codec};
  return {};
}

std::optional<std::string> OpenRecordingWriter(VideoFileWriter& writer, const fs::path& file, const std::string& codec,
                                               cv::Size frameSize, double fps, const WriterOptions& options) {
  writer.Close();
  const auto codes = WriterCodesFor(codec);
  if (codes.empty()) {
    // Let the writer say why in its own words.
    writer.Open(file, codec, frameSize, fps, options);
    // Close on a writer that did not open returns at once and leaves LastFault() and Error() as
    // Open set them.
    writer.Close();
    return std::nullopt;
  }
  for (const std::string& code : codes) {
    // Open touches the file only once an encoder has worked, so a code refused for its codec
    // leaves nothing behind for the next. The returned code may differ from the setting: "H264"
    // can end as "mp4v".
    if (writer.Open(file, code, frameSize, fps, options)) return code;
    // A file that cannot be written will not take a fallback either.
    if (writer.LastFault() == VideoFileWriter::Fault::File) break;
  }
  return std::nullopt;
}

LeftoverResult RecoverLeftover(const fs::path& temp) {
  LeftoverResult result;
  std::error_code ec;
  const auto size = fs::file_size(temp, ec);
  if (ec) return result;  // no leftover
  // An idle writer's file is empty: nothing to read (the reader would complain of it).
  const auto frames = size == 0 ? std::optional<long>(0) : CountVideoFrames(temp);
  // An empty optional means the file could not be read, which is not the same as zero frames; only
  // a certain zero leads to removal.
  if (frames && *frames == 0) {
    fs::remove(temp, ec);
    return result;
  }
  // A file we cannot read is kept too: it may be all that is left of a recording.
  struct stat st {};
  // The name tells when the recording last grew, not when it was found; the current time stands in
  // only if stat fails.
  const std::time_t changed = ::stat(temp.c_str(), &st) == 0 ? st.st_mtime : std::time(nullptr);
  const std::tm local = LocalTime(changed);
  const std::string name = DateText(local) + "-" + TimeText(local) + "-recovered.mp4";
  result.recovered = MoveToUnusedName(temp, temp.parent_path() / name);
  result.stuck = !result.recovered;
  return result;
}

}  // namespace recording

SessionLog::SessionLog(fs::path file) : logFile(std::move(file)) {}

fs::path SessionLog::Path() const {
  // Write may be filling in logFile on another thread, so the copy is made under the lock.
  std::lock_guard<std::mutex> lock(writeMutex);
  return logFile;
}

std::string SessionLog::Prefix(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto sinceEpoch = duration_cast<milliseconds>(when.time_since_epoch());
  // duration_cast truncates toward zero: -1500 ms gives -1 s, which the next step lowers to -2 s,
  // leaving 500 ms and never a negative part.
  auto seconds = duration_cast<std::chrono::seconds>(sinceEpoch);
  if (seconds > sinceEpoch) seconds -= std::chrono::seconds(1);  // before 1970: round down
  const auto millis = (sinceEpoch - seconds).count();
  const std::tm local = recording::LocalTime(std::time_t(seconds.count()));
  char stamp[48];
  std::strftime(stamp, sizeof stamp, "[%Y-%m-%d %H:%M:%S.", &local);
  char tail[8];
  std::snprintf(tail, sizeof tail, "%03d] ", int(millis));
  return std::string(stamp) + tail;
}

void SessionLog::Write(const std::string& text) {
  try {
    // Taken before the lock, so the stamp does not include time spent waiting for another thread's
    // write.
    const auto now = std::chrono::system_clock::now();
    std::lock_guard<std::mutex> lock(writeMutex);
    if (logFile.empty()) {
      const fs::path documents = paths::DocumentsFolder();
      // logFile is still empty when this throws, so the next write looks for the folder again.
      if (documents.empty()) throw std::runtime_error("no documents folder is known");
      logFile = documents / "sessionData.log";
    }
    if (!started) {
      // Set before the file is opened, so the emptying is attempted once per object and later
      // writes only append.
      started = true;
      std::ofstream empty(logFile, std::ios::binary | std::ios::trunc);
    }
    // Opened anew for each line and closed on return, so no line waits in a stream buffer between
    // writes.
    std::ofstream out(logFile, std::ios::binary | std::ios::app);
    if (!out) {
      logs::Error("session log", "Error: Could not open log file.");
      return;
    }
    out << Prefix(now) << text << '\n';
  } catch (const std::exception& e) {
    logs::Error("session log", std::string("Logging threw an exception: ") + e.what());
  }
}
