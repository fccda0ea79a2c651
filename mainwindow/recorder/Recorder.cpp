#include "mainwindow/recorder/Recorder.h"

#include "mainwindow/recorder/FrameQueue.h"
#include "mainwindow/recorder/RecordingPace.h"
#include "platform/HiddenFiles.h"
#include "platform/ThreadName.h"
#include "video/PixelHolders.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Before the first frame the recording thread looks at its flag this often.
constexpr std::chrono::milliseconds kEmptyFrameWait{5};
// How long the recording thread waits for a frame before it looks at its flags again.
constexpr std::chrono::milliseconds kFlagLook{20};

}  // namespace

Recorder::Recorder(SessionLog& log) : log_(log) {}

Recorder::~Recorder() { Finish(); }

bool Recorder::OpenWriterLocked(const Setup& setup) {
  // Whatever an unfinished run left in temp.mp4 is kept under its own name before the writer
  // empties the file.
  const recording::LeftoverResult leftover = recording::RecoverLeftover(setup.file);
  if (leftover.recovered) log_.Write("Recovered an unfinished recording as " + leftover.recovered->string());
  if (leftover.stuck) {
    log_.Write("An unfinished recording in " + setup.file.string() + " could not be moved; it is left as it is.");
    writer_.Close();
    fault_ = Fault::File;
    return false;
  }
  hidden::Unhide(setup.file);
  const bool open = !setup.file.parent_path().empty() &&
                    recording::OpenRecordingWriter(writer_, setup.file, setup.codec, setup.size, setup.fps);
  fault_ = open ? Fault::None : (writer_.LastFault() == Fault::None ? Fault::File : writer_.LastFault());
  return open;
}

Recorder::Refusal Recorder::OpenWriter(const Setup& setup) {
  Finish();
  std::lock_guard<std::mutex> lock(writerMutex_);
  writer_.Close();
  setup_ = setup;
  Refusal refusal;
  if (OpenWriterLocked(setup)) return refusal;
  refusal.fault = setup.file.empty() ? Fault::Codec : fault_;
  refusal.file = setup.file;
  refusal.reason = writer_.Error();
  return refusal;
}

void Recorder::CloseIdleWriter() {
  Finish();
  std::lock_guard<std::mutex> lock(writerMutex_);
  if (!writer_.IsOpen() || writer_.FramesWritten() > 0) return;
  const fs::path temp = writer_.File();
  writer_.Close();
  std::error_code ec;
  fs::remove(temp, ec);
  hidden::Unhide(temp);
}

std::optional<fs::path> Recorder::Start(const std::string& name, std::function<void()> body, Refusal* refusal) {
  if (thread_.joinable()) thread_.join();  // the previous file is complete first
  fs::path folder;
  Refusal why;
  {
    std::lock_guard<std::mutex> lock(writerMutex_);
    // A writer that a failure closed gets a fresh start: the cause may be gone by now.
    if (!writer_.IsOpen() && !setup_.file.empty() && OpenWriterLocked(setup_)) hidden::Hide(setup_.file);
    if (writer_.IsOpen()) folder = setup_.file.parent_path();
    why.file = setup_.file;
    why.fault = setup_.file.empty() ? Fault::Codec : fault_;
    why.reason = writer_.Error();
  }
  if (folder.empty()) {
    // Nothing may look like a recording that writes nothing.
    if (why.fault == Fault::None) why.fault = Fault::File;
    if (refusal) *refusal = why;
    return std::nullopt;
  }
  const fs::path target = recording::UnusedPath(folder, name);
  {
    std::lock_guard<std::mutex> lock(writerMutex_);
    target_ = target;
  }
  {
    // Frames offered after the last recording stopped belong to no recording.
    std::lock_guard<std::mutex> lock(framesMutex_);
    waiting_.clear();
    lastOffered_.release();
    offeredDropped_ = 0;
  }
  recording = true;
  thread_ = std::thread([body = std::move(body)] {
    threads::NameThisThread("record");
    body();
  });
  return target;
}

void Recorder::Stop() {
  recording = false;
  framesArrived_.notify_all();
}

void Recorder::Finish() {
  Stop();
  if (thread_.joinable()) thread_.join();
}

void Recorder::Offer(const cv::Mat& frame, int flip) {
  if (!recording || frame.empty()) return;
  {
    std::lock_guard<std::mutex> lock(framesMutex_);
    // The clock ticked again before the camera's next frame: the same pixels, still held here,
    // so nobody can have reused them for another frame.
    if (frame.u && frame.u == lastOffered_.u && frame.data == lastOffered_.data) return;
    lastOffered_ = frame;
    waiting_.push_back({frame, flip});
    for (; waiting_.size() > kOfferedLimit; ++offeredDropped_) waiting_.pop_front();
  }
  framesArrived_.notify_one();
}

std::size_t Recorder::Waiting() const {
  std::lock_guard<std::mutex> lock(framesMutex_);
  return waiting_.size();
}

Recorder::Setup Recorder::CurrentSetup() const {
  std::lock_guard<std::mutex> lock(writerMutex_);
  return setup_;
}

long Recorder::FramesWritten() const {
  std::lock_guard<std::mutex> lock(writerMutex_);
  return writer_.FramesWritten();
}

bool Recorder::WriterOpen() const {
  std::lock_guard<std::mutex> lock(writerMutex_);
  return writer_.IsOpen();
}

void Recorder::SetTarget(const fs::path& target) {
  std::lock_guard<std::mutex> lock(writerMutex_);
  target_ = target;
}

Recorder::Outcome Recorder::WriteFrames() {
  Setup setup;
  {
    std::lock_guard<std::mutex> lock(writerMutex_);
    setup = setup_;
  }
  // The schedule follows the rate the file plays at, so ten seconds hold ten seconds of frames.
  RecordingPace pace(setup.fps);
  // Up to a second of frames wait for the encoder, which runs on a thread of its own so that
  // a slow encode or a busy machine never makes this thread miss a frame.
  FrameQueue queue(std::size_t(std::max(4.0, std::ceil(setup.fps))));
  std::atomic<bool> failed{false};
  std::string failure;  // written by the encoding thread before it sets failed
  long count = 0;       // frames the writer took
  std::thread encoder([&] {
    threads::NameThisThread("encode");
    cv::Mat frame;
    while (queue.Pop(frame)) {
      std::lock_guard<std::mutex> lock(writerMutex_);
      if (!writer_.Write(frame)) {
        failure = writer_.Error();
        failed = true;
        queue.Abandon();
        return;
      }
      pixels::LetGo(frame);  // not held while waiting for the next one
      ++count;
    }
  });

  long dropped = 0;  // frames the full queue refused
  long taken = 0;
  cv::Mat last;      // the newest frame taken, mirrored as it was shown
  auto hand = [&](const cv::Mat& frame, bool repeat) {
    if (!queue.Push(frame, repeat)) ++dropped;
    pace.Filled();
  };
  auto take = [&](std::deque<Offered>& fresh, RecordingPace::Clock::time_point now) {
    for (Offered& offered : fresh) {
      if (!pace.Started()) pace.Start(now);
      if (offered.flip == kNoFlip) {
        last = offered.frame;
      } else {
        cv::Mat flipped;
        cv::flip(offered.frame, flipped, offered.flip);
        last = flipped;
      }
      pixels::LetGo(offered.frame);
      ++taken;
      hand(last, false);
    }
  };
  while (recording && !failed) {
    std::deque<Offered> fresh;  // the frames offered since the last look, in their order
    {
      std::unique_lock<std::mutex> lock(framesMutex_);
      // Wake for a new frame, when the next slot's frame is last due, or to look at the flags.
      const auto wake = pace.Started() ? std::min(pace.Deadline(), RecordingPace::Clock::now() + kFlagLook)
                                       : RecordingPace::Clock::now() + kEmptyFrameWait;
      framesArrived_.wait_until(lock, wake, [&] { return !waiting_.empty() || !recording; });
      fresh.swap(waiting_);
    }
    const auto now = RecordingPace::Clock::now();
    take(fresh, now);
    // Slots whose frame is overdue get the last one again.
    if (!last.empty())
      for (long owed = pace.Owed(now); owed > 0; --owed) hand(last, true);
  }
  // Frames offered before the stop are the recording's: they were fetched while it ran.
  std::deque<Offered> rest;
  {
    std::lock_guard<std::mutex> lock(framesMutex_);
    rest.swap(waiting_);
    lastOffered_.release();
    dropped += offeredDropped_;
  }
  const auto stoppedAt = RecordingPace::Clock::now();
  if (!failed) take(rest, stoppedAt);
  // The slots that passed up to the stop are the recording's too.
  if (!failed && !last.empty())
    for (long owed = pace.OwedAtStop(stoppedAt); owed > 0; --owed) hand(last, true);
  queue.Close();
  encoder.join();
  // A failure ends the recording: nothing may look like a recording that writes nothing.
  if (failed) recording = false;

  Outcome outcome;
  outcome.skipped = pace.Skipped() + dropped;
  outcome.taken = taken;
  outcome.written = count;
  outcome.temp = setup.file;
  // Finish: complete temp.mp4, give it its name, and open the next temp.mp4.
  std::optional<fs::path> finished;
  {
    std::lock_guard<std::mutex> lock(writerMutex_);
    outcome.target = target_;
    if (!failed && !writer_.Close()) {
      failure = writer_.Error();
      failed = true;
    }
    hidden::Unhide(setup.file);
    std::error_code ec;
    const auto held = count > 0 ? recording::CountVideoFrames(setup.file) : std::optional<long>(0);
    if (!held || *held == 0) {
      fs::remove(setup.file, ec);  // nothing playable was written: no recording
    } else {
      finished = recording::MoveToUnusedName(setup.file, target_);
      outcome.renameFailed = !finished;
      // A recording is only called saved when its file reads back with what was written,
      // give or take the last fragment (a second).
      if (!failed && *held + long(std::ceil(setup.fps)) < count) {
        failure = "the file holds " + std::to_string(*held) + " of " + std::to_string(count) + " frames";
        failed = true;
      }
    }
    // A temp.mp4 that could not be renamed holds the recording: the writer stays closed and the
    // next start moves the file to a recovered name before it opens a new one.
    if (!outcome.renameFailed && OpenWriterLocked(setup)) hidden::Hide(setup.file);
  }
  if (finished) outcome.target = *finished;
  outcome.failed = failed;
  outcome.reason = failure;
  outcome.kept = finished.has_value();
  outcome.saved = outcome.kept && !outcome.failed;

  if (outcome.skipped > 0)
    log_.Write("Recording fell behind; " + std::to_string(outcome.skipped) + " frame slots were dropped.");
  if (outcome.failed) log_.Write("Recording failed: " + outcome.target.string() + ": " + outcome.reason);
  if (outcome.renameFailed)
    log_.Write("Recording kept as " + outcome.temp.string() + ": it could not be renamed to " +
               outcome.target.string());
  return outcome;
}
