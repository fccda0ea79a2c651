#include "mainwindow/PlaybackModel.h"

#include "platform/ThreadName.h"

#include <opencv2/videoio.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>

namespace {

using Clock = std::chrono::steady_clock;

// With nothing to show (speed 0, no decodable file) the playback thread looks again this often,
// or at once when woken.
constexpr std::chrono::milliseconds kIdleWait{100};

// A seek of the reader decodes at least this many frames before its target (from a key frame
// before them), so a target at most this far ahead is reached sooner by reading on to it.
constexpr int kReadAheadFrames = 16;

}  // namespace

PlaybackModel::PlaybackModel(Sinks sinks) : sinks(std::move(sinks)) {}

PlaybackModel::~PlaybackModel() { Close(); }

int PlaybackModel::PeriodMs(float fps, float speed) {
  if (!(speed > 0) || !(fps > 0)) return 0;
  return static_cast<int>((1000.0f / fps) / (speed / 100.0f));
}

PlaybackModel::OpenResult PlaybackModel::Open(const std::string& path) {
  videoPath = path;
  Close();
  fileCheckStream.open(path, std::ios::binary);
  if (!fileCheckStream.is_open()) {
    std::cerr << "File not found at the specified path." << std::endl;
    return OpenResult::NotFound;
  }
  bool decodes = false;
  {
    std::lock_guard<std::mutex> lock(readerMutex);
    reader.OpenVideoFile(path);
    fps = reader.GetFps();
    frameCount = static_cast<int>(reader.capture.get(cv::CAP_PROP_FRAME_COUNT));
    // A file can open and still give no frame; then nothing is read from it at all.
    if (reader.capture.isOpened()) {
      decodes = !reader.ReadFrame().empty();
      if (decodes)
        SeekTo(0);
      else
        reader.capture.release();
    }
  }
  playPosition = 0;
  pendingSeek = -1;
  speed = 100;
  SetMarks(0, frameCount);
  toldEndedEarly = false;
  readerOpen = decodes;
  return decodes ? OpenResult::Opened : OpenResult::NotVideo;
}

void PlaybackModel::Close() {
  Pause();
  JoinSeek();
  readerOpen = false;
  if (fileCheckStream.is_open()) {
    {
      std::lock_guard<std::mutex> lock(readerMutex);
      reader.ReleaseCapture();
    }
    fileCheckStream.close();
  }
  fileCheckStream.clear();
}

void PlaybackModel::Play() {
  if (playing) return;
  // A paused seek finishes first, so its frame never lands after the played ones.
  JoinSeek();
  playing = true;
  playbackThread = std::thread(&PlaybackModel::PlaybackLoop, this);
}

void PlaybackModel::Pause() {
  if (!playbackThread.joinable()) {
    playing = false;
    return;
  }
  playing = false;
  Wake();
  playbackThread.join();
}

void PlaybackModel::TogglePlay() {
  if (playing)
    Pause();
  else
    Play();
}

void PlaybackModel::Wake() {
  // Taking the mutex orders the change before the thread's next look at it.
  { std::lock_guard<std::mutex> lock(wakeMutex); }
  wakeSignal.notify_all();
}

bool PlaybackModel::WaitForFrame(Clock::time_point& lastWake) {
  std::unique_lock<std::mutex> lock(wakeMutex);
  while (playing) {
    if (!(speed > 0) || !readerOpen) {
      // Nothing to show: wait instead of spinning, and let the caller look again.
      wakeSignal.wait_for(lock, kIdleWait);
      return false;
    }
    // The deadline follows the speed as it is now, so a new speed applies to this frame.
    const auto period = std::chrono::milliseconds(PeriodMs(fps, speed));
    const auto due = lastWake + period;
    const auto now = Clock::now();
    if (now >= due) {
      // Counted from when this frame was due, not from when the thread got to run: a late
      // wake-up is made up at the next frame instead of slowing playback down. A thread that
      // is more than a period behind (a stall, a slow speed just raised) starts afresh.
      lastWake = now - due > period ? now : due;
      return true;
    }
    wakeSignal.wait_until(lock, due);
  }
  return false;
}

void PlaybackModel::PlaybackLoop() {
  threads::NameThisThread("orvik-playback");
  const int start = std::max(0, playPosition.load());
  {
    std::lock_guard<std::mutex> lock(readerMutex);
    if (readerOpen) SeekTo(start);
  }
  // The thread's start counts as the first wake-up.
  auto lastWake = Clock::now();
  while (playing) {
    if (!WaitForFrame(lastWake)) continue;
    cv::Mat frame;
    int shownAt = -1;
    {
      std::lock_guard<std::mutex> lock(readerMutex);
      const int seek = pendingSeek.exchange(-1);
      if (seek >= 0) {
        // The slider shows the frame after the one shown, so the position follows the seek.
        SeekTo(seek);
        playPosition = seek;
      }
      frame = reader.ReadFrame();
      if (frame.empty()) {
        // The file ended before its stated count (or a read failed): start over where this
        // run started.
        shownAt = playPosition;
        SeekTo(start);
        playPosition = start;
      } else {
        int next = playPosition + 1;
        if (next >= OutMark()) {
          next = InMark();
          SeekTo(next);
        }
        playPosition = next;
      }
    }
    if (!frame.empty()) {
      if (sinks.showFrame) sinks.showFrame(std::move(frame));
    } else if (!toldEndedEarly.exchange(true) && sinks.endedEarly) {
      sinks.endedEarly(shownAt, frameCount);
    }
    if (sinks.positionChanged) sinks.positionChanged(playPosition);
  }
}

void PlaybackModel::SliderMoved(int value) {
  playPosition = value;
  if (!readerOpen || frameCount < 0) return;
  const int target = std::max(0, value - 1);
  if (playing) {
    pendingSeek = target;
    Wake();
    return;
  }
  seekTarget = target;
  if (seekInProgress.exchange(true)) return;  // the running seek thread takes the newest target
  if (seekThread.joinable()) seekThread.join();
  seekThread = std::thread(&PlaybackModel::SeekLoop, this);
}

void PlaybackModel::SeekLoop() {
  threads::NameThisThread("orvik-seek");
  for (;;) {
    const int target = seekTarget.exchange(-1);
    if (target < 0) {
      seekInProgress = false;
      // A move that came between the exchange and the clear found the flag still set and left
      // its target for this thread; unless a new thread has been started for it meanwhile.
      if (seekTarget.load() < 0 || seekInProgress.exchange(true)) return;
      continue;
    }
    std::lock_guard<std::mutex> lock(readerMutex);
    if (readerOpen) ShowAt(target);
  }
}

void PlaybackModel::JoinSeek() {
  if (seekThread.joinable()) seekThread.join();
}

void PlaybackModel::WaitForSeek() { JoinSeek(); }

void PlaybackModel::SeekTo(int position) {
  position = std::max(0, position);
  // A step forward, a play that goes on where it paused, a slider drag a few frames on: the
  // reader is there already or nearly, and a seek would decode a run of frames for nothing.
  int at = ReaderPosition();
  if (at <= position && position - at <= kReadAheadFrames) {
    while (at < position && reader.capture.grab()) ++at;
    if (at == position) return;
  }
  reader.capture.set(cv::CAP_PROP_POS_FRAMES, position);
}

int PlaybackModel::ReaderPosition() { return static_cast<int>(reader.capture.get(cv::CAP_PROP_POS_FRAMES)); }

void PlaybackModel::ShowAt(int position) {
  SeekTo(position);
  cv::Mat frame = reader.ReadFrame();
  if (!frame.empty() && sinks.showFrame) sinks.showFrame(std::move(frame));
}

void PlaybackModel::ShowPosition() {
  JoinSeek();
  if (!readerOpen || playing) return;
  std::lock_guard<std::mutex> lock(readerMutex);
  const int position = playPosition;
  ShowAt(position);
  SeekTo(position);
}

int PlaybackModel::StepForward() {
  Pause();
  JoinSeek();
  if (!readerOpen) return playPosition;
  std::lock_guard<std::mutex> lock(readerMutex);
  const int q = ReaderPosition();
  playPosition = q;
  ShowAt(q);
  return q;
}

int PlaybackModel::StepBackward() {
  Pause();
  JoinSeek();
  if (!readerOpen) return playPosition;
  std::lock_guard<std::mutex> lock(readerMutex);
  const int q = std::max(0, ReaderPosition() - 2);
  playPosition = q;
  ShowAt(q);
  return q;
}

int PlaybackModel::GoToFirstFrame() {
  const int in = InMark();
  playPosition = in;
  if (!readerOpen) return in;
  if (playing) {
    // The playback thread shows it at its next frame and goes on from there.
    pendingSeek = in;
    Wake();
    return in;
  }
  JoinSeek();
  std::lock_guard<std::mutex> lock(readerMutex);
  ShowAt(in);
  return in;
}

int PlaybackModel::GoToLastFrame() {
  Pause();
  JoinSeek();
  const int out = OutMark();
  playPosition = out;
  if (!readerOpen) return out;
  std::lock_guard<std::mutex> lock(readerMutex);
  ShowAt(out - 1);
  return out;
}

PlaybackModel::SpeedShown PlaybackModel::SpeedSliderMoved(int value) {
  SpeedShown shown;
  shown.slider = value;
  shown.spin = value;
  if (value == 100 || value >= 105 || value <= 95) {
    SetSpeed(float(value));
  } else {
    // Near 100 the slider snaps back; the speed stays what it was.
    shown.slider = 100;
    shown.sliderMoved = true;
  }
  return shown;
}

int PlaybackModel::SpeedSpinChanged(double value) {
  const int percent = static_cast<int>(std::trunc(value));
  SetSpeed(float(percent));
  return percent;
}

void PlaybackModel::SetSpeed(float percent) {
  speed = percent;
  Wake();
}

void PlaybackModel::UseMarks(std::atomic<int>* in, std::atomic<int>* out) {
  inMark = in ? in : &ownIn;
  outMark = out ? out : &ownOut;
}

void PlaybackModel::SetMarks(int in, int out) {
  *inMark = in;
  *outMark = out;
}
