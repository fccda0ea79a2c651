#include "mainwindow/MainFrame.h"

#include "app/WxText.h"
#include "mainwindow/RecordingPace.h"
#include "platform/HiddenFiles.h"
#include "platform/Paths.h"
#include "video/ImagePanel.h"
#include "video/Record.h"

#include <wx/log.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

// Recording, snapshots, the folder tree and the session log.
//
// The recording thread is the only user of videoWriter while a recording runs; between
// recordings the GUI thread re-opens it. Both take videoWriterMutex, and a preparation first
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
  dayFolder = tree->dayFolder;
  if (record) record->bufferPath = tree->bufferFile;
}

void MainFrame::OpenTempWriter() {
  FinishRecording();
  WriterSetup setup;
  setup.file = dayFolder / "temp.mp4";
  setup.codec = record ? CodecText(record->videoCodec) : "H264";
  setup.size = record ? record->frameSize : cv::Size();
  setup.fps = fps;

  bool open = false;
  {
    std::lock_guard<std::mutex> lock(videoWriterMutex);
    // The writer lets go of the old file before it is removed; a fresh temp.mp4 is visible.
    videoWriter.release();
    std::error_code ec;
    fs::remove(setup.file, ec);
    hidden::Unhide(setup.file);
    open = !dayFolder.empty() && recording::OpenRecordingWriter(videoWriter, setup.file, setup.codec, setup.size,
                                                                 setup.fps).has_value();
    writerSetup = setup;
  }
  if (!open) wxLogMessage(kCodecFails);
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
  {
    std::lock_guard<std::mutex> lock(videoWriterMutex);
    if (videoWriter.isOpened()) folder = writerSetup.file.parent_path();
  }
  if (folder.empty()) {
    // Nothing may look like a recording that writes nothing.
    wxLogMessage(kCannotStart);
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
  const bool scale = setup.size.width > 0 && setup.size.height > 0;

  long count = 0;  // frames handed to the writer
  cv::Mat frame;   // the newest written
  while (isRecording) {
    cv::Mat shown;
    if (imagePanel) {
      std::lock_guard<std::mutex> lock(imagePanel->shownFrameMutex);
      if (!imagePanel->shownFrame.empty()) shown = imagePanel->shownFrame.clone();
    }
    if (shown.empty()) {
      std::this_thread::sleep_for(kEmptyFrameWait);
      continue;
    }
    if (!pace.Started()) pace.Start(RecordingPace::Clock::now());
    if (scale && shown.size() != setup.size)
      cv::resize(shown, frame, setup.size, 0, 0, cv::INTER_AREA);
    else
      frame = shown;

    long slots = 1;
    for (long i = 0; i < slots; ++i) {
      {
        std::lock_guard<std::mutex> lock(videoWriterMutex);
        videoWriter.write(frame);
      }
      ++count;
      // Slots that passed while this one was written get the same picture again.
      if (i == 0) slots += pace.Written(RecordingPace::Clock::now());
      if (!isRecording) break;
    }
    if (!isRecording) {
      // Stopped during the writes: the slots that passed meanwhile are the recording's too. A
      // stop during the sleep below comes before the next slot, so nothing is owed then.
      for (long owed = pace.OwedAtStop(RecordingPace::Clock::now()); owed > 0; --owed) {
        std::lock_guard<std::mutex> lock(videoWriterMutex);
        videoWriter.write(frame);
        ++count;
      }
      break;
    }
    std::this_thread::sleep_until(pace.Next());
  }
  const long skipped = pace.Skipped();

  // Finish: complete temp.mp4, give it its name, and open the next temp.mp4.
  const fs::path temp = setup.file;
  std::optional<fs::path> finished;
  bool renameFailed = false;
  {
    std::lock_guard<std::mutex> lock(videoWriterMutex);
    videoWriter.release();
    hidden::Unhide(temp);
    std::error_code ec;
    if (count == 0) {
      fs::remove(temp, ec);  // nothing was written: no recording
    } else {
      finished = recording::MoveToUnusedName(temp, recordingTarget);
      renameFailed = !finished;
    }
    // A temp.mp4 that could not be renamed holds the recording: it is left alone and the writer
    // stays closed, so the next start refuses instead of writing over it.
    if (!renameFailed &&
        recording::OpenRecordingWriter(videoWriter, temp, setup.codec, setup.size, setup.fps).has_value())
      hidden::Hide(temp);
  }
  std::error_code ec;
  if (finished && count < 10 && fs::file_size(*finished, ec) == 0 && !ec) {
    fs::remove(*finished, ec);
    finished.reset();
  }

  const std::string target = recordingTarget;
  CallAfter([this, finished, renameFailed, temp, target, skipped] {
    if (skipped > 0)
      WriteLog("Recording fell behind; " + std::to_string(skipped) + " frame slots were dropped.");
    if (finished) OnRecordingFinished(*finished);
    if (renameFailed)
      wxLogError("The recording could not be saved as %s; it is kept as %s.", ToWx(target), ToWx(temp.string()));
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
