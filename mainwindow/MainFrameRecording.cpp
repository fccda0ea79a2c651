#include "mainwindow/MainFrame.h"

#include "uibase/WxText.h"
#include "platform/HiddenFiles.h"
#include "platform/Paths.h"
#include "uibase/Tell.h"
#include "video/ImagePanel.h"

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

// Recording, snapshots, the folder tree and the session log. The recording itself is the
// recorder's (mainwindow/recorder/Recorder.h); this file tells the coach what it reports.

namespace fs = std::filesystem;

namespace {

constexpr char kCodecFails[] =
    "Video recording functionality will not work using the selected codec. Please try a different Video Codec in "
    "Settings.";
constexpr char kCannotStart[] =
    "Video recording could not be started using the selected codec. Please try a different Video Codec in Settings.";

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

// GUI thread: what went wrong with a finished take, for the coach.
void TellRecordingOutcome(MainFrame& frame, const Recorder::Outcome& outcome) {
  const std::string target = outcome.target.string();
  if (outcome.failed) {
    if (outcome.kept)
      tell::Error(frame, {"messages", "recording", "stoppedkept"},
                  "The recording stopped: {file} could not be written ({reason}). What was recorded until then is "
                  "kept.",
                  {{"file", target}, {"reason", outcome.reason}});
    else
      tell::Error(frame, {"messages", "recording", "stoppedlost"},
                  "The recording stopped: {file} could not be written ({reason}). Nothing of it could be kept.",
                  {{"file", target}, {"reason", outcome.reason}});
  }
  if (outcome.renameFailed)
    tell::Error(frame, {"messages", "recording", "notrenamed"},
                "The recording could not be saved as {file}; it is kept as {temp}.",
                {{"file", target}, {"temp", outcome.temp.string()}});
}

}  // namespace

void MainFrame::PrepareFolders() {
  const std::string value = ReadPreference("Settings", "VideoPath");
  auto tree = recording::PrepareFolderTree(value, paths::DocumentsFolder(), LocalNow());
  if (!tree) return;  // no documents folder is known: everything stays as it was
  if (!tree->videoPathToWrite.empty()) WritePreference("Settings", "VideoPath", ToWx(tree->videoPathToWrite));
  videoRoot = tree->videoRoot;
  programFolder = tree->programFolder.string();
  // What the old folders held for this run goes with them: an idle, empty temp.mp4 here, and
  // the disk ring when the camera opens there (LivePipeline::Open). A recording is never in
  // either.
  if (!dayFolder.empty() && dayFolder != tree->dayFolder) CloseTempWriter();
  dayFolder = tree->dayFolder;
  ringFile = tree->bufferFile;
}

void MainFrame::OpenTempWriter() {
  Recorder::Setup setup;
  setup.file = dayFolder.empty() ? fs::path() : dayFolder / "temp.mp4";
  const std::optional<CameraSettings> camera = live->CameraSettingsInUse();
  setup.codec = camera ? CodecText(camera->videoCodec) : "H264";
  setup.size = camera ? camera->frameSize : cv::Size();
  setup.fps = live->Rate();
  const Recorder::Refusal refusal = recorder.OpenWriter(setup);
  if (refusal.fault == Recorder::Fault::None) return;
  if (refusal.fault == Recorder::Fault::Codec)
    tell::Message(*this, {"messages", "recording", "codecfails"}, kCodecFails);
  else
    tell::Error(*this, {"messages", "recording", "notwritable"}, "Recordings cannot be written to {file}: {reason}.",
                {{"file", refusal.file.string()}, {"reason", refusal.reason}});
}

void MainFrame::CloseTempWriter() { recorder.CloseIdleWriter(); }

void MainFrame::ToggleRecording() {
  if (!live->HasCamera()) return;
  if (recorder.IsRecording()) {
    // The recording thread finishes the file and reports it through OnRecordingFinished.
    recorder.Stop();
    return;
  }
  Recorder::Refusal refusal;
  // The recording thread hands over how the take ended; the coach hears of it on the GUI
  // thread, unless the window is gone by then.
  const auto target = recorder.Start(
      recording::FileName(live->OpeningDate(), LocalNow(), ".mp4"),
      [this](const Recorder::Outcome& outcome) {
        calls.Post([outcome](MainFrame& frame) {
          if (outcome.saved) frame.OnRecordingFinished(outcome.target);
          TellRecordingOutcome(frame, outcome);
        });
      },
      &refusal);
  if (!target) {
    if (refusal.fault == Recorder::Fault::Codec)
      tell::Message(*this, {"messages", "recording", "cannotstart"}, kCannotStart);
    else
      tell::Error(*this, {"messages", "recording", "notstarted"},
                  "The recording could not be started: {file} cannot be written ({reason}).",
                  {{"file", refusal.file.string()}, {"reason", refusal.reason}});
    return;
  }
  lastFile = target->filename().string();
}

void MainFrame::SaveSnapshot() {
  if (!imagePanel) return;
  const cv::Mat frame = imagePanel->shownFrame.Copy();
  if (frame.empty()) return;
  const std::string date = live->HasCamera() ? live->OpeningDate() : recording::DateText(LocalNow());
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
    tell::Error(*this, {"messages", "recording", "snapshotnotsaved"}, "The snapshot could not be saved in {folder}.",
                {{"folder", dayFolder.string()}});
  }
}

bool MainFrame::ShowsRecordingMarkIn(const ImagePanelGL* view) const {
  return recorder.IsRecording() && imagePanel == view;
}

void MainFrame::WriteLog(const std::string& text) { sessionLog.Write(text); }

void MainFrame::FinishRecording() { recorder.Finish(); }

void MainFrame::OnRecordingFinished(const fs::path& file) {
  WriteLog("Recording saved: " + file.string());
  AddRecordingToList(file);
}
