/*
 * Cuts a marked section out of a video on a worker thread and saves single frames as pictures.
 * Both paths refuse to overwrite the video being played, write to a hidden temporary file beside
 * the target, and rename it only once it is complete, so a failed or cancelled save leaves an
 * existing target as it was. Start checks and launches, Run does the work and hands its result to
 * the finished callback, and DescribeExport turns that result into text for the user.
 */
#include "mainwindow/PlaybackExport.h"

#include "mainwindow/RecordingFiles.h"
#include "platform/ThreadName.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace playback {

// Both ends are inclusive. Marks 10 and 500 in a video of 300 frames give 10 to 299; a frame count
// of 0 gives a last of -1, so the copy loop never runs.
FrameRange ExportRange(int inMark, int outMark, int frameCount) {
  return {std::max(0, inMark), std::min(outMark, frameCount - 1)};
}

// Compares the files themselves, so two spellings or a link to one file count as the same. A
// target that does not exist yet makes equivalent report an error, which counts as different.
bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  const bool same = fs::equivalent(a, b, ec);
  return !ec && same;
}

// For clip.mp4 the name is like .clip-4242-0.part.mp4: the real extension stays last, and the
// shared folder keeps the later rename within one directory. The serial is atomic because the
// export thread and a frame save may both ask for a name.
fs::path TemporaryBeside(const fs::path& target) {
  static std::atomic<unsigned> serial{0};
  const fs::path folder = target.parent_path();
  const std::string stem = target.stem().string();
  const std::string extension = target.extension().string();
  for (;;) {
    const fs::path candidate =
        folder / ("." + stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".part" + extension);
    std::error_code ec;
    if (!fs::exists(candidate, ec) && !ec) return candidate;
    if (ec) return candidate;  // the folder is not readable; the write will say so
  }
}

fs::path WithDefaultExtension(const fs::path& path, const std::string& extension) {
  if (path.has_extension()) return path;
  fs::path with = path;
  with += extension;
  return with;
}

std::string LowerExtension(const fs::path& path) {
  std::string extension = path.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  // The unsigned char parameter matters: tolower is undefined for negative values, which plain
  // char can hold for non-ASCII bytes.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return extension;
}

std::string DescribeExport(const ExportResult& result, const fs::path& target) {
  const std::string name = target.string();
  switch (result.status) {
    case ExportStatus::Done:
      return "";
    case ExportStatus::Cancelled:
      return "The export was cancelled; " + name + " was not written.";
    case ExportStatus::WouldReplaceSource:
      return "The section cannot be saved as " + name + ": that is the video being played. Choose another name.";
    case ExportStatus::SourceUnreadable:
      return "The section could not be saved: the video being played can no longer be read (was it moved or "
             "deleted?).";
    case ExportStatus::WriterFailed:
      return "The section could not be saved as " + name +
             ": the folder cannot be written to, or the file type is not a video type (use .mp4 or .mkv).";
    case ExportStatus::ShortRead:
      return "The section could not be saved: only " + std::to_string(result.framesWritten) + " of its " +
             std::to_string(result.framesWanted) + " frames could be read. " + name + " was not written.";
    case ExportStatus::RenameFailed:
      return "The section was written but could not be saved as " + name + ".";
  }
  return "";
}

// The join is required, since destroying a joinable std::thread terminates the program.
SectionExport::~SectionExport() {
  Cancel();
  Join();
}

void SectionExport::Join() {
  if (thread.joinable()) thread.join();
}

// Returns a result only when it refuses; otherwise the outcome arrives through finished, on the
// export thread. That callback must not call Start, which would make the thread join itself.
std::optional<ExportResult> SectionExport::Start(const fs::path& source, const fs::path& target, int inMark,
                                                 int outMark, std::function<void(const ExportResult&)> finished) {
  if (SameFile(source, target)) return ExportResult{ExportStatus::WouldReplaceSource, 0, 0};
  // Waits out an earlier export before the flags are reset, so a cancel meant for that run is not
  // lost.
  Join();
  cancelled = false;
  running = true;
  framesDone = 0;
  framesWanted = 0;
  thread = std::thread(&SectionExport::Run, this, source, target, inMark, outMark, std::move(finished));
  return std::nullopt;
}

void SectionExport::Run(fs::path source, fs::path target, int inMark, int outMark,
                        std::function<void(const ExportResult&)> finished) {
  threads::NameThisThread("orvik-export");
  ExportResult result;
  const fs::path temporary = TemporaryBeside(target);
  std::error_code ignored;
  // The lambda lets each early return reach the shared cleanup below, with the capture and writer
  // already destroyed.
  [&] {
    cv::VideoCapture capture(source.string(), cv::CAP_FFMPEG);
    if (!capture.isOpened()) {
      result.status = ExportStatus::SourceUnreadable;
      return;
    }
    const double rate = capture.get(cv::CAP_PROP_FPS);
    const cv::Size size(int(capture.get(cv::CAP_PROP_FRAME_WIDTH)), int(capture.get(cv::CAP_PROP_FRAME_HEIGHT)));
    const FrameRange range = ExportRange(inMark, outMark, int(capture.get(cv::CAP_PROP_FRAME_COUNT)));
    result.framesWanted = range.Count();
    framesWanted = range.Count();

    recording::VideoFileWriter writer;
    // The one place the export opens its writer: the recordings' writer, with MPEG-4 Part 2. A
    // section is written whole before it gets its name, so it needs no fragments.
    recording::WriterOptions options;
    options.fragmented = false;
    options.syncFragments = false;
    if (!recording::OpenRecordingWriter(writer, temporary, "mp4v", size, rate > 0 ? rate : 30, options)) {
      result.status = ExportStatus::WriterFailed;
      return;
    }
    capture.set(cv::CAP_PROP_POS_FRAMES, range.first);
    cv::Mat frame;
    for (int position = range.first; position <= range.last; ++position) {
      if (cancelled) break;
      if (!capture.read(frame) || frame.empty()) break;
      if (!writer.Write(frame)) break;
      ++result.framesWritten;
      framesDone = result.framesWritten;
    }
    const bool closed = writer.Close();
    // Checked before the frame count, because a cancel also leaves the count short. A cancel after
    // the last frame still discards the section.
    if (cancelled) {
      result.status = ExportStatus::Cancelled;
    } else if (result.framesWritten < result.framesWanted || result.framesWanted == 0) {
      result.status = ExportStatus::ShortRead;
    } else if (!closed || fs::file_size(temporary, ignored) == 0) {
      result.status = ExportStatus::WriterFailed;
    } else {
      std::error_code ec;
      // On POSIX the rename replaces an existing target in one step.
      fs::rename(temporary, target, ec);
      if (ec) result.status = ExportStatus::RenameFailed;
    }
  }();
  if (result.status != ExportStatus::Done) fs::remove(temporary, ignored);
  // Cleared before the callback, so finished already sees the export as ended.
  running = false;
  if (finished) finished(result);
}

// Returns an empty string on success, otherwise the message for the user. The picture is encoded
// in memory first, so an unsupported type creates no file.
std::string SaveFrameImage(const cv::Mat& frame, const fs::path& target, const fs::path& openedFile) {
  const std::string name = target.string();
  if (SameFile(target, openedFile))
    return "The frame cannot be saved as " + name + ": that is the video being played. Choose another name.";
  const std::string extension = LowerExtension(target);
  std::vector<int> parameters;
  if (extension == "jpg" || extension == "jpeg") parameters = {cv::IMWRITE_JPEG_QUALITY, 95};
  std::vector<unsigned char> bytes;
  try {
    if (extension.empty() || !cv::imencode("." + extension, frame, bytes, parameters))
      return "The frame could not be saved as " + name + ": use .png or .jpg.";
  } catch (const cv::Exception&) {
    return "The frame could not be saved as " + name + ": " + "\"" + extension +
           "\" is not a picture type that can be written (use .png or .jpg).";
  }
  const fs::path temporary = TemporaryBeside(target);
  bool written = false;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    // The flush is part of the test so that a full disk shows up here, before the rename could
    // replace a good picture.
    written = out.is_open() && out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size())) &&
              out.flush();
  }
  std::error_code ec;
  if (written) fs::rename(temporary, target, ec);
  if (!written || ec) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return "The frame could not be saved as " + name + ": the folder cannot be written to.";
  }
  return "";
}

}  // namespace playback
