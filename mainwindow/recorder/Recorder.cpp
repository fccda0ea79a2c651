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

// One take as the recording thread and its encoding thread share it. The recording thread's,
// except where a field says otherwise.
struct Recorder::Take {
  explicit Take(const Setup& opened)
      : setup(opened), pace(opened.fps), queue(std::size_t(std::max(4.0, std::ceil(opened.fps)))) {}

  // The frame for the next slot, new or the last one again.
  void Hand(const cv::Mat& frame, bool repeat) {
    if (!queue.Push(frame, repeat)) ++dropped;
    pace.Filled();
  }

  // The frames offered since the last look, in their order, each once and mirrored as the view
  // showed it; the first one starts the schedule at now.
  void TakeOffered(std::deque<Offered>& fresh, RecordingPace::Clock::time_point now) {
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
      Hand(last, false);
    }
  }

  const Setup setup;  // what the writer was opened with when the take began
  // The schedule follows the rate the file plays at, so ten seconds hold ten seconds of frames.
  RecordingPace pace;
  // Up to a second of frames wait for the encoder, which runs on a thread of its own so that a
  // slow encode or a busy machine never makes the recording thread miss a frame. Both threads.
  FrameQueue queue;
  cv::Mat last;      // the newest frame taken, mirrored as it was shown
  long taken = 0;    // offered frames taken
  long dropped = 0;  // frames the full queue refused, and offered frames dropped before they were taken

  // --- Written by the encoding thread until it is joined; failed is read by both.
  std::atomic<bool> failed{false};
  std::string failure;  // written before failed is set
  long written = 0;     // frames the writer took
};

Recorder::Recorder(SessionLog& log) : sessionLog(log) {}

Recorder::~Recorder() { Finish(); }

bool Recorder::OpenWriterLocked(const Setup& setup) {
  // Whatever an unfinished run left in temp.mp4 is kept under its own name before the writer
  // empties the file.
  const recording::LeftoverResult leftover = recording::RecoverLeftover(setup.file);
  if (leftover.recovered) sessionLog.Write("Recovered an unfinished recording as " + leftover.recovered->string());
  if (leftover.stuck) {
    sessionLog.Write("An unfinished recording in " + setup.file.string() +
                     " could not be moved; it is left as it is.");
    writer.Close();
    openFault = Fault::File;
    return false;
  }
  hidden::Unhide(setup.file);
  const bool open = !setup.file.parent_path().empty() &&
                    recording::OpenRecordingWriter(writer, setup.file, setup.codec, setup.size, setup.fps);
  openFault = open ? Fault::None : (writer.LastFault() == Fault::None ? Fault::File : writer.LastFault());
  return open;
}

Recorder::Refusal Recorder::OpenWriter(const Setup& setup) {
  Finish();
  std::lock_guard<std::mutex> lock(writerMutex);
  writer.Close();
  writerSetup = setup;
  Refusal refusal;
  if (OpenWriterLocked(setup)) return refusal;
  refusal.fault = setup.file.empty() ? Fault::Codec : openFault;
  refusal.file = setup.file;
  refusal.reason = writer.Error();
  return refusal;
}

void Recorder::CloseIdleWriter() {
  Finish();
  std::lock_guard<std::mutex> lock(writerMutex);
  if (!writer.IsOpen() || writer.FramesWritten() > 0) return;
  const fs::path temp = writer.File();
  writer.Close();
  std::error_code ec;
  fs::remove(temp, ec);
  hidden::Unhide(temp);
}

std::optional<fs::path> Recorder::Start(const std::string& name, Finished finished, Refusal* refusal) {
  if (recordingThread.joinable()) recordingThread.join();  // the previous file is complete first
  fs::path folder;
  Refusal why;
  {
    std::lock_guard<std::mutex> lock(writerMutex);
    // A writer that a failure closed gets a fresh start: the cause may be gone by now.
    if (!writer.IsOpen() && !writerSetup.file.empty() && OpenWriterLocked(writerSetup))
      hidden::Hide(writerSetup.file);
    if (writer.IsOpen()) folder = writerSetup.file.parent_path();
    why.file = writerSetup.file;
    why.fault = writerSetup.file.empty() ? Fault::Codec : openFault;
    why.reason = writer.Error();
  }
  if (folder.empty()) {
    // Nothing may look like a recording that writes nothing.
    if (why.fault == Fault::None) why.fault = Fault::File;
    if (refusal) *refusal = why;
    return std::nullopt;
  }
  const fs::path target = recording::UnusedPath(folder, name);
  {
    std::lock_guard<std::mutex> lock(writerMutex);
    recordingTarget = target;
  }
  {
    // Frames offered after the last recording stopped belong to no recording.
    std::lock_guard<std::mutex> lock(framesMutex);
    waiting.clear();
    lastOffered.release();
    offeredDropped = 0;
  }
  recording = true;
  recordingThread = std::thread(&Recorder::WriteFrames, this, std::move(finished));
  return target;
}

void Recorder::Stop() {
  recording = false;
  framesArrived.notify_all();
}

void Recorder::Finish() {
  Stop();
  if (recordingThread.joinable()) recordingThread.join();
}

void Recorder::Offer(const cv::Mat& frame, int flip) {
  if (!recording || frame.empty()) return;
  {
    std::lock_guard<std::mutex> lock(framesMutex);
    // The clock ticked again before the camera's next frame: the same pixels, still held here,
    // so nobody can have reused them for another frame.
    if (frame.u && frame.u == lastOffered.u && frame.data == lastOffered.data) return;
    lastOffered = frame;
    waiting.push_back({frame, flip});
    for (; waiting.size() > kOfferedLimit; ++offeredDropped) waiting.pop_front();
  }
  framesArrived.notify_one();
}

std::size_t Recorder::Waiting() const {
  std::lock_guard<std::mutex> lock(framesMutex);
  return waiting.size();
}

Recorder::Setup Recorder::CurrentSetup() const {
  std::lock_guard<std::mutex> lock(writerMutex);
  return writerSetup;
}

long Recorder::FramesWritten() const {
  std::lock_guard<std::mutex> lock(writerMutex);
  return writer.FramesWritten();
}

bool Recorder::WriterOpen() const {
  std::lock_guard<std::mutex> lock(writerMutex);
  return writer.IsOpen();
}

void Recorder::SetTarget(const fs::path& target) {
  std::lock_guard<std::mutex> lock(writerMutex);
  recordingTarget = target;
}

void Recorder::WriteFrames(const Finished& finished) {
  threads::NameThisThread("record");
  Take take(CurrentSetup());
  std::thread encoder(&Recorder::EncodeFrames, this, std::ref(take));
  TakeOfferedFrames(take);
  TakeFramesBeforeStop(take);
  take.queue.Close();
  encoder.join();
  // A failure ends the recording: nothing may look like a recording that writes nothing.
  if (take.failed) recording = false;
  const Outcome outcome = FinishFile(take);
  if (finished) finished(outcome);
}

void Recorder::EncodeFrames(Take& take) {
  threads::NameThisThread("encode");
  cv::Mat frame;
  while (take.queue.Pop(frame)) {
    std::lock_guard<std::mutex> lock(writerMutex);
    if (!writer.Write(frame)) {
      take.failure = writer.Error();
      take.failed = true;
      take.queue.Abandon();
      return;
    }
    pixels::LetGo(frame);  // not held while waiting for the next one
    ++take.written;
  }
}

void Recorder::TakeOfferedFrames(Take& take) {
  while (recording && !take.failed) {
    std::deque<Offered> fresh;
    {
      std::unique_lock<std::mutex> lock(framesMutex);
      // Wake for a new frame, when the next slot's frame is last due, or to look at the flags.
      const auto wake = take.pace.Started()
                            ? std::min(take.pace.Deadline(), RecordingPace::Clock::now() + kFlagLook)
                            : RecordingPace::Clock::now() + kEmptyFrameWait;
      framesArrived.wait_until(lock, wake, [&] { return !waiting.empty() || !recording; });
      fresh.swap(waiting);
    }
    const auto now = RecordingPace::Clock::now();
    take.TakeOffered(fresh, now);
    // Slots whose frame is overdue get the last one again.
    if (!take.last.empty())
      for (long owed = take.pace.Owed(now); owed > 0; --owed) take.Hand(take.last, true);
  }
}

void Recorder::TakeFramesBeforeStop(Take& take) {
  // Frames offered before the stop are the recording's: they were fetched while it ran.
  std::deque<Offered> rest;
  {
    std::lock_guard<std::mutex> lock(framesMutex);
    rest.swap(waiting);
    lastOffered.release();
    take.dropped += offeredDropped;
  }
  const auto stoppedAt = RecordingPace::Clock::now();
  if (!take.failed) take.TakeOffered(rest, stoppedAt);
  // The slots that passed up to the stop are the recording's too.
  if (!take.failed && !take.last.empty())
    for (long owed = take.pace.OwedAtStop(stoppedAt); owed > 0; --owed) take.Hand(take.last, true);
}

Recorder::Outcome Recorder::FinishFile(Take& take) {
  const Setup& setup = take.setup;
  Outcome outcome;
  outcome.skipped = take.pace.Skipped() + take.dropped;
  outcome.taken = take.taken;
  outcome.written = take.written;
  outcome.temp = setup.file;
  // Complete temp.mp4, give it its name, and open the next temp.mp4.
  std::optional<fs::path> named;
  {
    std::lock_guard<std::mutex> lock(writerMutex);
    outcome.target = recordingTarget;
    if (!take.failed && !writer.Close()) {
      take.failure = writer.Error();
      take.failed = true;
    }
    hidden::Unhide(setup.file);
    std::error_code ec;
    const auto held = take.written > 0 ? recording::CountVideoFrames(setup.file) : std::optional<long>(0);
    if (!held || *held == 0) {
      fs::remove(setup.file, ec);  // nothing playable was written: no recording
    } else {
      named = recording::MoveToUnusedName(setup.file, recordingTarget);
      outcome.renameFailed = !named;
      // A recording is only called saved when its file reads back with what was written,
      // give or take the last fragment (a second).
      if (!take.failed && *held + long(std::ceil(setup.fps)) < take.written) {
        take.failure = "the file holds " + std::to_string(*held) + " of " + std::to_string(take.written) + " frames";
        take.failed = true;
      }
    }
    // A temp.mp4 that could not be renamed holds the recording: the writer stays closed and the
    // next start moves the file to a recovered name before it opens a new one.
    if (!outcome.renameFailed && OpenWriterLocked(setup)) hidden::Hide(setup.file);
  }
  if (named) outcome.target = *named;
  outcome.failed = take.failed;
  outcome.reason = take.failure;
  outcome.kept = named.has_value();
  outcome.saved = outcome.kept && !outcome.failed;

  if (outcome.skipped > 0)
    sessionLog.Write("Recording fell behind; " + std::to_string(outcome.skipped) + " frame slots were dropped.");
  if (outcome.failed) sessionLog.Write("Recording failed: " + outcome.target.string() + ": " + outcome.reason);
  if (outcome.renameFailed)
    sessionLog.Write("Recording kept as " + outcome.temp.string() + ": it could not be renamed to " +
                     outcome.target.string());
  return outcome;
}
