#pragma once
// The recording of the live view, without a window: the writer on the day folder's temp.mp4
// between recordings, the recording thread that lays the frames it is handed onto the file's
// frame rate, the encoding thread that writes them, the recording's final name, and what a
// failure keeps. The window hands it each delayed frame that its frame clock fetches (Offer)
// and tells the coach what Start and a finished recording report.
//
// Threads: OpenWriter, CloseIdleWriter, Start, Stop, Finish and SetTarget on one owner thread
// (the GUI thread); Offer on the live view's fetch thread ("orvik-fetch"); IsRecording,
// Waiting, CurrentSetup, FramesWritten and WriterOpen on any thread. Start runs the recording
// thread ("orvik-record"), which starts and joins the encoding thread ("orvik-encode") and
// calls the owner's Finished on its own thread at the end of each take. Lock order:
// writerMutex before the session log's mutex.

#include "mainwindow/recordingfiles/RecordingFiles.h"
#include "video/LiveSinks.h"

#include <opencv2/core/mat.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class Recorder : public LiveRecordingSink {
 public:
  using Fault = recording::VideoFileWriter::Fault;

  // What the writer is opened with, so the next temp.mp4 is opened the same way and frames are
  // written at the writer's size.
  struct Setup {
    std::filesystem::path file;  // the day folder's temp.mp4; empty: nowhere to record
    std::string codec;           // the Settings/VideoCodec text
    cv::Size size;               // pixels
    double fps = 0;              // frames a second
  };

  // How an opening of the writer or a start went; fault None when it worked.
  struct Refusal {
    Fault fault = Fault::None;
    std::filesystem::path file;  // the temp.mp4 that could not be written
    std::string reason;
  };

  // What a finished recording leaves, for the window to tell.
  struct Outcome {
    std::filesystem::path target;    // the file's final name, or the wanted one when none
    std::filesystem::path temp;      // temp.mp4
    bool saved = false;              // complete under target
    bool kept = false;               // something playable is under target
    bool failed = false;             // a write failed, or the file lacks what was written
    bool renameFailed = false;       // the take stays in temp, which the next opening recovers
    std::string reason;              // why it failed
    long taken = 0;                  // offered frames taken, each once
    long written = 0;                // frames the writer took, repeats among them
    long skipped = 0;                // slots given up or refused by a full queue
  };

  // Log lines (recoveries, failures, frames that fell behind) go to log.
  explicit Recorder(SessionLog& log);
  // Finishes a running recording.
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Finishes a running recording, then opens the writer afresh on setup.file; a temp.mp4 left
  // by an unfinished run is moved to a "-recovered" name first.
  Refusal OpenWriter(const Setup& setup);
  // Finishes a running recording, then closes an idle writer and removes its empty temp.mp4.
  void CloseIdleWriter();

  // Called on the recording thread once a take's file is finished, named and the next
  // temp.mp4 is open (or the writer stays closed, see Outcome::renameFailed).
  using Finished = std::function<void(const Outcome& outcome)>;

  // Starts a recording whose file is to be called name in the writer's folder (a "-2", "-3" ...
  // name when taken): a writer that a failure closed is opened again first. On success the
  // returned path is the target, the recording thread runs, and finished gets its outcome once
  // it has stopped or failed. On refusal nothing records, finished is never called and the
  // refusal says why.
  std::optional<std::filesystem::path> Start(const std::string& name, Finished finished,
                                             Refusal* refusal = nullptr);
  // Asks the recording thread to finish the file; it ends by itself.
  void Stop();
  // Stops and joins the recording thread: the file is finished.
  void Finish();
  bool IsRecording() const override { return recording.load(); }

  // A delayed frame as the frame clock fetched it (8-bit BGR, shared, never changed in place
  // afterwards), with the view's mirroring as a cv::flip code (kNoFlip for none). Taken only
  // while recording; the same frame fetched again is taken once. At most kOfferedLimit wait.
  void Offer(const cv::Mat& frame, int flip = kNoFlip) override;
  // Offered frames the recording thread has not taken yet.
  std::size_t Waiting() const;

  // A copy of what the writer was last opened with, and how many frames it holds.
  Setup CurrentSetup() const;
  long FramesWritten() const;
  bool WriterOpen() const;
  // The final name of the running recording, as Start chose it; a new one is used at the end.
  void SetTarget(const std::filesystem::path& target);

 private:
  // Tests mark a recorder as recording with no take running, to see the windows that show its
  // state follow it (tests/support/RecorderProbe.h).
  friend class RecorderProbe;

  // A take runs (IsRecording): any thread reads it; the owner sets it, and so does a failure on
  // the recording thread.
  std::atomic<bool> recording{false};

  struct Offered {
    cv::Mat frame;
    int flip = kNoFlip;
  };
  // What the recording thread's steps share for one take (Recorder.cpp).
  struct Take;

  // Recovers a leftover temp.mp4 and opens writer on setup; writerMutex held.
  bool OpenWriterLocked(const Setup& setup);

  // The recording thread's body: takes each offered frame once, in order, repeating the last
  // only when a slot of the file's rate ends without a new one; once stopped or failed it
  // finishes the file and hands the outcome to finished.
  void WriteFrames(const Finished& finished);
  // The encoding thread's body: writes the take's queued frames until the queue closes or a
  // write fails.
  void EncodeFrames(Take& take);
  // While recording: the frames offered, each once as it comes, and repeats for the slots whose
  // frame is overdue. Returns once stopped or failed.
  void TakeOfferedFrames(Take& take);
  // After the stop: the frames offered before it, and the slots owed up to it.
  void TakeFramesBeforeStop(Take& take);
  // With the encoder joined: closes temp.mp4, counts the frames it holds, gives it its final
  // name, opens the next temp.mp4 and logs what went wrong.
  Outcome FinishFile(Take& take);

  SessionLog& sessionLog;

  // --- Guarded by writerMutex: the writer is the recording thread's while a recording runs.
  recording::VideoFileWriter writer;
  Setup writerSetup;
  Fault openFault = Fault::None;  // why the last opening failed
  std::filesystem::path recordingTarget;
  mutable std::mutex writerMutex;

  // --- Guarded by framesMutex: offered frames on their way to the recording thread.
  std::deque<Offered> waiting;
  cv::Mat lastOffered;  // held so that nobody reuses its pixels while it identifies the frame
  long offeredDropped = 0;  // this recording's frames dropped before the recording thread took them
  mutable std::mutex framesMutex;
  std::condition_variable framesArrived;

  std::thread recordingThread;  // started and joined by the owner thread
};
