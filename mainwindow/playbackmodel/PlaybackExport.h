#pragma once
// The playback bar's two exports without a window: the marked section of the opened video as a
// new video file, written on a thread of its own, and the shown frame as a PNG or JPEG picture.
//
// Neither ever writes over the opened file (a link to it counts as the file), and neither leaves
// half a file: both write to a temporary name beside the target and rename it only when the
// whole content is in. Paths are UTF-8.

#include "platform/Wording.h"

#include <opencv2/core.hpp>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace playback {

// The frames a section export writes: first..last inclusive.
struct FrameRange {
  int first = 0;
  int last = -1;
  int Count() const { return last >= first ? last - first + 1 : 0; }
};

// From the in mark to the out mark, inclusive, kept inside the file's frames.
FrameRange ExportRange(int inMark, int outMark, int frameCount);

// Whether the two paths name the same file (through links too); false when either is missing.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// A name beside target that no file has, hidden, with target's extension last (the writer picks
// the container from it).
std::filesystem::path TemporaryBeside(const std::filesystem::path& target);

// path as it is when it has an extension, else with `extension` (".mp4") appended.
std::filesystem::path WithDefaultExtension(const std::filesystem::path& path, const std::string& extension);

// The extension after the last ".", lower-cased, without the dot; "" when there is none.
std::string LowerExtension(const std::filesystem::path& path);

enum class ExportStatus {
  Done,
  Cancelled,
  WouldReplaceSource,  // the target is the opened file
  SourceUnreadable,    // the opened file is gone or no longer reads
  WriterFailed,        // no writer for that folder or file type
  ShortRead,           // a frame of the section could not be read
  RenameFailed,        // the finished file could not take its name
};

struct ExportResult {
  ExportStatus status = ExportStatus::Done;
  int framesWritten = 0;
  int framesWanted = 0;
};

// A one-sentence message for the user about an export that did not succeed; one without words
// (its english empty) for Done.
tell::Wording DescribeExport(const ExportResult& result, const std::filesystem::path& target);

// Writes one section of a video file on its own thread, re-encoded as MPEG-4 ("mp4v") at the
// source's rate and size. The section is decoded on a second thread and its pictures go to the
// encoder as the decoder gives them (no round trip through BGR).
//
// Threads: Start, Cancel, Join and the destructor on the owner's thread; the progress counters
// may be read from any thread; `finished` is called on the export thread as its last act.
class SectionExport {
 public:
  ~SectionExport();  // cancels a running export and joins it

  // Refuses at once, without a thread, when target is the source (the result is returned and
  // `finished` is not called). Otherwise starts the thread and returns nullopt. Only one export
  // runs at a time: a running one is joined first.
  std::optional<ExportResult> Start(const std::filesystem::path& source, const std::filesystem::path& target,
                                    int inMark, int outMark, std::function<void(const ExportResult&)> finished);
  void Cancel() { cancelled = true; }
  void Join();
  bool Running() const { return running; }
  int FramesDone() const { return framesDone; }
  int FramesWanted() const { return framesWanted; }

 private:
  void Run(std::filesystem::path source, std::filesystem::path target, int inMark, int outMark,
           std::function<void(const ExportResult&)> finished);

  std::thread thread;
  std::atomic<bool> cancelled{false};
  std::atomic<bool> running{false};
  std::atomic<int> framesDone{0};
  std::atomic<int> framesWanted{0};
};

// Writes frame as a picture at target: JPEG (quality 95) for "jpg" and "jpeg" in any letter
// case, otherwise the format the extension names, with the writer's defaults. Never writes
// over `openedFile`. Returns a wording without words (its english empty) on success, else a
// message for the user.
tell::Wording SaveFrameImage(const cv::Mat& frame, const std::filesystem::path& target,
                             const std::filesystem::path& openedFile);

}  // namespace playback
