#include "mainwindow/MainFrame.h"

#include "app/WxText.h"
#include "mainwindow/FrameQueue.h"
#include "mainwindow/RecordingPace.h"
#include "platform/HiddenFiles.h"
#include "platform/Paths.h"
#include "video/ImagePanel.h"
#include "video/PixelHolders.h"
#include "video/Record.h"

#include <wx/log.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

// Recording, snapshots, the folder tree and the session log.
//
// The recording thread (and its encoding thread) is the only user of videoWriter while a
// recording runs; between recordings the GUI thread re-opens it. Both take videoWriterMutex, and a preparation first
// finishes a running recording, so the writer is never re-opened under the thread's feet.

namespace fs = std::filesystem;

namespace {

constexpr char kCodecFails[] =
    "Video recording functionality will not work using the selected codec. Please try a different Video Codec in "
    "Settings.";
constexpr char kCannotStart[] =
    "Video recording could not be started using the selected codec. Please try a different Video Codec in Settings.";

// While the view has painted nothing yet, the recording thread looks again after this long.
constexpr std::chrono::milliseconds kEmptyFrameWait{5};
// How long the recording thread waits for a picture before it looks at its flags again.
constexpr std::chrono::milliseconds kFlagLook{20};
// While recording, the view keeps up to this many new pictures that the recording thread has not
// taken yet, for when it looks late.
constexpr std::size_t kRecentPaints = 8;

std::string CodecText(int fourcc) {
  std::string text(4, ' ');
  for (int i = 0; i < 4; ++i) text[std::size_t(i)] = char((fourcc >> (8 * i)) & 0xff);
  return text;
}

std::tm LocalNow() { return recording::LocalTime(std::time(nullptr)); }

// Writes bytes to folder/name, or to the first free "-2", "-3" ... name: an existing file is
// never replaced, not even one that appears between looking and writing. Returns the path
// written, empty on failure.
fs::path WriteNewFile(const fs::path& folder, const std::string& name, const std::vector<unsigned char>& bytes) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const fs::path candidate = recording::UnusedPath(folder, name);
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return {};
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += std::size_t(n);
    }
    const bool ok = ::close(fd) == 0 && done == bytes.size();
    if (ok) return candidate;
    std::error_code ec;
    fs::remove(candidate, ec);
    return {};
  }
  return {};
}

}  // namespace

void MainFrame::PrepareFolders() {
  const std::string value = ReadPreference("Settings", "VideoPath");
  auto tree = recording::PrepareFolderTree(value, paths::DocumentsFolder(), LocalNow());
  if (!tree) return;  // no documents folder is known: everything stays as it was
  if (!tree->videoPathToWrite.empty()) WritePreference("Settings", "VideoPath", ToWx(tree->videoPathToWrite));
  videoRoot = tree->videoRoot;
  programFolder = tree->programFolder.string();
  // What the old folders held for this run goes with them: the disk ring (up to its quota of
  // space) and an idle, empty temp.mp4. A recording is never in either.
  if (!dayFolder.empty() && dayFolder != tree->dayFolder) CloseTempWriter();
  dayFolder = tree->dayFolder;
  if (record) {
    std::error_code ignored;
    if (!record->bufferPath.empty() && record->bufferPath != tree->bufferFile) fs::remove(record->bufferPath, ignored);
    record->bufferPath = tree->bufferFile;
  }
}

bool MainFrame::OpenWriterLocked(const WriterSetup& setup) {
  // Whatever an unfinished run left in temp.mp4 is kept under its own name before the writer
  // empties the file.
  const recording::LeftoverResult leftover = recording::RecoverLeftover(setup.file);
  if (leftover.recovered) WriteLog("Recovered an unfinished recording as " + leftover.recovered->string());
  if (leftover.stuck) {
    WriteLog("An unfinished recording in " + setup.file.string() + " could not be moved; it is left as it is.");
    videoWriter.Close();
    writerFault = recording::VideoFileWriter::Fault::File;
    return false;
  }
  hidden::Unhide(setup.file);
  const bool open = !setup.file.parent_path().empty() &&
                    recording::OpenRecordingWriter(videoWriter, setup.file, setup.codec, setup.size, setup.fps);
  writerFault = open ? recording::VideoFileWriter::Fault::None
                     : (videoWriter.LastFault() == recording::VideoFileWriter::Fault::None
                            ? recording::VideoFileWriter::Fault::File
                            : videoWriter.LastFault());
  return open;
}

void MainFrame::OpenTempWriter() {
  FinishRecording();
  WriterSetup setup;
  setup.file = dayFolder.empty() ? fs::path() : dayFolder / "temp.mp4";
  setup.codec = record ? CodecText(record->videoCodec) : "H264";
  setup.size = record ? record->frameSize : cv::Size();
  setup.fps = fps;

  bool open = false;
  recording::VideoFileWriter::Fault fault;
  std::string reason;
  {
    std::lock_guard<std::mutex> lock(videoWriterMutex);
    videoWriter.Close();
    writerSetup = setup;
    open = OpenWriterLocked(setup);
    fault = writerFault;
    reason = videoWriter.Error();
  }
  if (open) return;
  if (fault == recording::VideoFileWriter::Fault::Codec || setup.file.empty())
    wxLogMessage(kCodecFails);
  else
    wxLogError("Recordings cannot be written to %s: %s.", ToWx(setup.file.string()), ToWx(reason));
}

void MainFrame::CloseTempWriter() {
  FinishRecording();
  std::lock_guard<std::mutex> lock(videoWriterMutex);
  if (!videoWriter.IsOpen() || videoWriter.FramesWritten() > 0) return;
  const fs::path temp = videoWriter.File();
  videoWriter.Close();
  std::error_code ec;
  fs::remove(temp, ec);
  hidden::Unhide(temp);
}

void MainFrame::ToggleRecording() {
  if (!record || record->fps < 0) return;
  if (isRecording) {
    // The recording thread finishes the file and reports it through OnRecordingFinished.
    isRecording = false;
    return;
  }
  if (recordingThread.joinable()) recordingThread.join();  // the previous file is complete first

  fs::path folder;
  fs::path file;
  std::string reason;
  auto fault = recording::VideoFileWriter::Fault::Codec;
  {
    std::lock_guard<std::mutex> lock(videoWriterMutex);
    // A writer that a failure closed gets a fresh start: the cause may be gone by now.
    if (!videoWriter.IsOpen() && !writerSetup.file.empty() && OpenWriterLocked(writerSetup))
      hidden::Hide(writerSetup.file);
    if (videoWriter.IsOpen()) folder = writerSetup.file.parent_path();
    file = writerSetup.file;
    fault = writerSetup.file.empty() ? recording::VideoFileWriter::Fault::Codec : writerFault;
    reason = videoWriter.Error();
  }
  if (folder.empty()) {
    // Nothing may look like a recording that writes nothing.
    if (fault == recording::VideoFileWriter::Fault::Codec)
      wxLogMessage(kCannotStart);
    else
      wxLogError("The recording could not be started: %s cannot be written (%s).", ToWx(file.string()), ToWx(reason));
    return;
  }
  const fs::path target = recording::UnusedPath(folder, recording::FileName(record->date, LocalNow(), ".mp4"));
  record->lastFile = target.filename().string();
  recordingTarget = target.string();
  isRecording = true;
  recordingThread = std::thread(&MainFrame::WriteFrame, this);
}

void MainFrame::WriteFrame() {
  WriterSetup setup;
  {
    std::lock_guard<std::mutex> lock(videoWriterMutex);
    setup = writerSetup;
  }
  // The schedule follows the rate the file plays at, so ten seconds hold ten seconds of frames.
  RecordingPace pace(setup.fps);
  // Up to a second of frames wait for the encoder, which runs on a thread of its own so that
  // a slow encode or a busy machine never makes this thread miss a picture.
  FrameQueue queue(std::size_t(std::max(4.0, std::ceil(setup.fps))));
  std::atomic<bool> failed{false};
  std::string failure;  // written by the encoding thread before it sets failed
  long count = 0;       // frames the writer took
  std::thread encoder([&] {
    cv::Mat frame;
    while (queue.Pop(frame)) {
      std::lock_guard<std::mutex> lock(videoWriterMutex);
      if (!videoWriter.Write(frame)) {
        failure = videoWriter.Error();
        failed = true;
        queue.Abandon();
        return;
      }
      pixels::LetGo(frame);  // not held while waiting for the next one
      ++count;
    }
  });

  long dropped = 0;                // frames the full queue refused
  std::uint64_t lastSerial = 0;
  cv::Mat last;                    // the newest frame taken
  auto hand = [&](const cv::Mat& frame) {
    if (!queue.Push(frame)) ++dropped;
    pace.Filled();
  };
  if (imagePanel) {
    std::lock_guard<std::mutex> lock(imagePanel->shownFrameMutex);
    imagePanel->recentShownLimit = kRecentPaints;
  }
  while (isRecording && !failed) {
    if (!imagePanel) {
      std::this_thread::sleep_for(kEmptyFrameWait);
      continue;
    }
    std::vector<cv::Mat> fresh;  // the pictures painted since the last look, in their order
    {
      std::unique_lock<std::mutex> lock(imagePanel->shownFrameMutex);
      auto newer = [&] { return !imagePanel->shownFrame.empty() && imagePanel->shownFrameSerial != lastSerial; };
      // Wake for a new picture, at the end of the slot, or to look at the flags again.
      const auto wake = pace.Started() ? std::min(pace.Deadline(), RecordingPace::Clock::now() + kFlagLook)
                                       : RecordingPace::Clock::now() + kEmptyFrameWait;
      imagePanel->shownFrameChanged.wait_until(lock, wake, newer);
      if (newer()) {
        // Pictures are replaced by the view, never changed in place: sharing them is safe.
        for (const auto& [serial, picture] : imagePanel->recentShown)
          if (serial > lastSerial && serial < imagePanel->shownFrameSerial) fresh.push_back(picture);
        fresh.push_back(imagePanel->shownFrame);
        lastSerial = imagePanel->shownFrameSerial;
        // Each picture held there is a whole frame: what this thread has taken goes at once.
        auto& recent = imagePanel->recentShown;
        while (!recent.empty() && recent.front().first <= lastSerial) recent.pop_front();
      }
    }
    const auto now = RecordingPace::Clock::now();
    for (const cv::Mat& picture : fresh) {
      if (!pace.Started()) pace.Start(now);
      last = picture;
      hand(last);
    }
    // Slots that ended without a new picture get the last one again.
    if (!last.empty())
      for (long owed = pace.Owed(now); owed > 0; --owed) hand(last);
  }
  if (imagePanel) {
    std::lock_guard<std::mutex> lock(imagePanel->shownFrameMutex);
    imagePanel->recentShownLimit = 0;
    imagePanel->recentShown.clear();
  }
  // The slots that passed up to the stop are the recording's too.
  if (!failed && !last.empty())
    for (long owed = pace.Owed(RecordingPace::Clock::now()); owed > 0; --owed) hand(last);
  queue.Close();
  encoder.join();
  // A failure ends the recording: nothing may look like a recording that writes nothing.
  if (failed) isRecording = false;
  const long skipped = pace.Skipped() + dropped;

  // Finish: complete temp.mp4, give it its name, and open the next temp.mp4.
  const fs::path temp = setup.file;
  std::optional<fs::path> finished;
  bool renameFailed = false;
  {
    std::lock_guard<std::mutex> lock(videoWriterMutex);
    if (!failed && !videoWriter.Close()) {
      failure = videoWriter.Error();
      failed = true;
    }
    hidden::Unhide(temp);
    std::error_code ec;
    const auto held = count > 0 ? recording::CountVideoFrames(temp) : std::optional<long>(0);
    if (!held || *held == 0) {
      fs::remove(temp, ec);  // nothing playable was written: no recording
    } else {
      finished = recording::MoveToUnusedName(temp, recordingTarget);
      renameFailed = !finished;
      // A recording is only called saved when its file reads back with what was written,
      // give or take the last fragment (a second).
      if (!failed && *held + long(std::ceil(setup.fps)) < count) {
        failure = "the file holds " + std::to_string(*held) + " of " + std::to_string(count) + " frames";
        failed = true;
      }
    }
    // A temp.mp4 that could not be renamed holds the recording: the writer stays closed and the
    // next start moves the file to a recovered name before it opens a new one.
    if (!renameFailed && OpenWriterLocked(setup)) hidden::Hide(temp);
  }

  const std::string target = finished ? finished->string() : recordingTarget;
  const std::string reason = failure;
  const bool saved = finished && !failed;
  const bool kept = finished.has_value();
  CallAfter([this, saved, kept, failedNow = bool(failed), renameFailed, temp, target, reason, skipped] {
    if (skipped > 0)
      WriteLog("Recording fell behind; " + std::to_string(skipped) + " frame slots were dropped.");
    if (saved) OnRecordingFinished(target);
    if (failedNow) {
      WriteLog("Recording failed: " + target + ": " + reason);
      if (kept)
        wxLogError("The recording stopped: %s could not be written (%s). What was recorded until then is kept.",
                   ToWx(target), ToWx(reason));
      else
        wxLogError("The recording stopped: %s could not be written (%s). Nothing of it could be kept.",
                   ToWx(target), ToWx(reason));
    }
    if (renameFailed) {
      WriteLog("Recording kept as " + temp.string() + ": it could not be renamed to " + target);
      wxLogError("The recording could not be saved as %s; it is kept as %s.", ToWx(target), ToWx(temp.string()));
    }
  });
}

void MainFrame::SaveSnapshot() {
  if (!imagePanel) return;
  cv::Mat frame;
  {
    std::lock_guard<std::mutex> lock(imagePanel->shownFrameMutex);
    if (imagePanel->shownFrame.empty()) return;
    frame = imagePanel->shownFrame.clone();
  }
  const std::string date = record ? record->date : recording::DateText(LocalNow());
  const std::string name = recording::FileName(date, LocalNow(), ".png");
  std::vector<unsigned char> png;
  bool encoded = false;
  try {
    encoded = cv::imencode(".png", frame, png);
  } catch (const cv::Exception&) {
    encoded = false;
  }
  const fs::path written = encoded ? WriteNewFile(dayFolder, name, png) : fs::path();
  if (written.empty()) {
    wxLogError("The snapshot could not be saved in %s.", ToWx(dayFolder.string()));
  }
}

void MainFrame::WriteLog(const std::string& text) { sessionLog.Write(text); }

void MainFrame::FinishRecording() {
  isRecording = false;
  if (recordingThread.joinable()) recordingThread.join();
}

void MainFrame::OnRecordingFinished(const fs::path& file) {
  WriteLog("Recording saved: " + file.string());
  AddRecordingToList(file);
}
