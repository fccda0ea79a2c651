#include "mainwindow/playbackmodel/PlaybackModel.h"

#include "mainwindow/playbackmodel/FramePixels.h"
#include "platform/Log.h"
#include "platform/ThreadName.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <pthread.h>

namespace {

using Clock = std::chrono::steady_clock;

// With nothing to show (speed 0, no decodable file) the playback thread looks again this often,
// or at once when woken.
constexpr std::chrono::milliseconds kIdleWait{100};

// A seek of the reader decodes at least this many frames before its target (from a key frame
// before them), so a target at most this far ahead is reached sooner by reading on to it.
constexpr int kReadAheadFrames = 16;

}  // namespace

PlaybackModel::PlaybackModel(Sinks givenSinks) : sinks(std::move(givenSinks)) {}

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
    logs::Error("playback", "File not found at the specified path.");
    return OpenResult::NotFound;
  }
  bool decodes = false;
  {
    std::lock_guard<std::mutex> lock(readerMutex);
    reader->Open(path);
    fps = reader->Fps();
    frameCount = reader->FrameCount();
    // A file can open and still give no frame; then nothing is read from it at all.
    if (reader->IsOpen()) {
      cv::Mat first;
      decodes = reader->Read(first) && !first.empty();
      if (decodes) {
        // Opened afresh rather than sought back: a seek back to the only frame of a one-frame
        // file finds nothing.
        OpenOn(*reader);
        if (frameCount < 1) frameCount = 1;
      } else {
        reader->Close();
      }
    }
  }
  if (decodes) {
    std::lock_guard<std::mutex> lock(spareMutex);
    OpenOn(*spare);
    spareAt = -1;
  }
  playPosition = 0;
  pendingSeek = -1;
  speed = 100;
  SetMarks(0, frameCount);
  toldEndedEarly = false;
  readerOpen = decodes;
  return decodes ? OpenResult::Opened : OpenResult::NotVideo;
}

void PlaybackModel::OpenOn(VideoFileReader& into) { into.Open(videoPath); }

void PlaybackModel::Close() {
  Pause();
  JoinSeek();
  readerOpen = false;
  if (fileCheckStream.is_open()) {
    {
      std::lock_guard<std::mutex> lock(readerMutex);
      reader->Close();
    }
    {
      std::lock_guard<std::mutex> lock(spareMutex);
      spare->Close();
      spareAt = -1;
      spareFrame.release();
    }
    fileCheckStream.close();
  }
  playback::ReleaseFreePixels();
  fileCheckStream.clear();
}

void PlaybackModel::Play() {
  if (playing) return;
  // A paused seek finishes first, so its frame never lands after the played ones.
  JoinSeek();
  playing = true;
  {
    std::lock_guard<std::mutex> lock(wrapMutex);
    stopWrapping = false;
    wrapWanted = -1;
  }
  wrapThread = std::thread(&PlaybackModel::WrapLoop, this);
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
  StopWrap();
}

void PlaybackModel::StopWrap() {
  {
    std::lock_guard<std::mutex> lock(wrapMutex);
    stopWrapping = true;
  }
  wrapSignal.notify_all();
  if (wrapThread.joinable()) wrapThread.join();
}

void PlaybackModel::RequestWrap(int position, bool again) {
  if (!again && wrapWanted == position) return;
  {
    std::lock_guard<std::mutex> lock(wrapMutex);
    wrapWanted = position;
    ++wrapRequests;
  }
  wrapSignal.notify_all();
}

void PlaybackModel::WrapLoop() {
  threads::NameThisThread("wrap");
  unsigned handled = 0;
  for (;;) {
    int target = -1;
    {
      std::unique_lock<std::mutex> lock(wrapMutex);
      wrapSignal.wait(lock, [&] { return stopWrapping || wrapRequests != handled; });
      if (stopWrapping) return;
      handled = wrapRequests;
      target = wrapWanted;
    }
    // Holding spareMutex through the seek: a wrap that comes meanwhile waits for this frame
    // rather than seeking the playing reader too.
    std::lock_guard<std::mutex> lock(spareMutex);
    if (target < 0 || spareAt == target) continue;
    SeekOn(*spare, target);
    spareFrame = ReadOn(*spare);
    spareAt = spareFrame.empty() ? -1 : target;
  }
}

cv::Mat PlaybackModel::ReadWrapped(int position) {
  cv::Mat frame;
  {
    std::lock_guard<std::mutex> lock(spareMutex);
    if (spareAt == position && !spareFrame.empty()) {
      std::swap(reader, spare);
      frame = std::move(spareFrame);
      spareFrame = cv::Mat();
      spareAt = -1;
    }
  }
  if (!frame.empty()) {
    // The reader that played is prepared for the next wrap while the loop plays on.
    RequestWrap(position, true);
    return frame;
  }
  SeekTo(position);
  return ReadOn(*reader);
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

bool PlaybackModel::WaitForFrame(PlaybackPace& pace) {
  std::unique_lock<std::mutex> lock(wakeMutex);
  while (playing) {
    if (!(speed > 0) || !readerOpen) {
      // Nothing to show: wait instead of spinning, and let the caller look again.
      wakeSignal.wait_for(lock, kIdleWait);
      pace.Start(Clock::now());
      return false;
    }
    // The deadline follows the speed as it is now, so a new speed applies to this frame.
    const auto period = std::chrono::milliseconds(PeriodMs(fps, speed));
    const auto due = pace.Due(period);
    const auto now = Clock::now();
    if (now >= due) {
      pace.Shown(now, period);
      return true;
    }
    wakeSignal.wait_until(lock, due);
  }
  return false;
}

void PlaybackModel::PlaybackLoop() {
  threads::NameThisThread("playback");
  const int start = std::max(0, playPosition.load());
  {
    std::lock_guard<std::mutex> lock(readerMutex);
    if (readerOpen) SeekTo(start);
  }
  // The next frame comes from the in mark, but the reader stands at the out mark.
  bool wrapped = false;
  // The thread's start counts as the first wake-up.
  PlaybackPace pace;
  pace.Start(Clock::now());
  while (playing) {
    if (readerOpen) RequestWrap(InMark());
    if (!WaitForFrame(pace)) continue;
    cv::Mat frame;
    int shownAt = -1;
    {
      std::lock_guard<std::mutex> lock(readerMutex);
      const int seek = pendingSeek.exchange(-1);
      if (seek >= 0) {
        // The slider shows the frame after the one shown, so the position follows the seek.
        SeekTo(seek);
        playPosition = seek;
        wrapped = false;
      }
      // At or past the out mark (a jump to it, a mark moved before the position) the loop
      // wraps before it reads, so no frame outside the marks is shown.
      if (!wrapped && playPosition >= OutMark()) {
        playPosition = InMark();
        wrapped = true;
      }
      const int position = playPosition;
      frame = wrapped ? ReadWrapped(position) : ReadOn(*reader);
      wrapped = false;
      if (frame.empty()) {
        // The file ended before its stated count (or a read failed): start over where this
        // run started.
        shownAt = position;
        SeekTo(start);
        playPosition = start;
      } else {
        int next = position + 1;
        if (next >= OutMark()) {
          // The frame is handed on first; the wrap takes the prepared reader at the next frame.
          next = InMark();
          wrapped = true;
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
  // Paused on a wrap: the steps read on from the reader's position, so it goes to the in mark.
  if (wrapped) {
    std::lock_guard<std::mutex> lock(readerMutex);
    if (readerOpen) SeekTo(playPosition);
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
  threads::NameThisThread("seek");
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

void PlaybackModel::SeekTo(int position) { SeekOn(*reader, position); }

void PlaybackModel::SeekOn(VideoFileReader& on, int position) {
  position = std::max(0, position);
  // A step forward, a play that goes on where it paused, a slider drag a few frames on: the
  // reader is there already or nearly, and a seek would decode a run of frames for nothing.
  int at = on.Position();
  if (at <= position && position - at <= kReadAheadFrames) {
    while (at < position && on.Grab()) ++at;
    if (at == position) return;
  }
  // A seek back to the start of a one-frame file finds nothing; an opening starts there.
  if (position == 0 && frameCount <= 1) {
    OpenOn(on);
    return;
  }
  on.Seek(position);
}

cv::Mat PlaybackModel::ReadOn(VideoFileReader& from) {
  cv::Mat frame = playback::RecycledFrame();
  if (!from.Read(frame)) return cv::Mat();
  return frame;
}

int PlaybackModel::ReaderPosition() { return reader->Position(); }

void PlaybackModel::ShowAt(int position) {
  SeekTo(position);
  cv::Mat frame = ReadOn(*reader);
  if (!frame.empty() && sinks.showFrame) sinks.showFrame(std::move(frame));
}

void PlaybackModel::ShowPosition() {
  JoinSeek();
  if (!readerOpen || playing) return;
  std::lock_guard<std::mutex> lock(readerMutex);
  // The reader stays after the shown frame, so the steps go from it; playing seeks for itself.
  ShowAt(playPosition);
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
