#pragma once
// The playback bar's work without a window: the opened file and its reader, the play position,
// the pacing of the playback thread, the loop between the in and out marks, the speed, the
// seeks of the position slider, and the frame steps and jumps. `PlaybackBar` shows what this
// class does and routes its buttons, keys and sliders here.
//
// Positions are those of the file reader (video/VideoFileReader.h): the index of the next frame
// to be read.
// Speeds are in percent of the file's rate; periods are in milliseconds.
//
// Threads: the public functions are for the GUI thread (the one that owns the model). The
// playback thread runs PlaybackLoop while playing; a seek thread runs for slider moves while
// paused, one at a time, and always ends on the newest move. Both hand frames to
// Sinks::showFrame and the playback thread hands positions to Sinks::positionChanged, from their
// own thread. While playing, a wrap thread keeps a second reader at the in mark with its frame
// decoded, so the loop's wrap needs no seek. readerMutex is held for every use of the reader by
// every thread; Pause joins the playback and wrap threads and is never called while readerMutex
// is held.

#include "mainwindow/playbackmodel/PlaybackPace.h"
#include "video/VideoFileReader.h"

#include <opencv2/core.hpp>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class PlaybackModel {
 public:
  struct Sinks {
    // Playback, seek or GUI thread. The frame is the sink's own: nothing else refers to it.
    std::function<void(cv::Mat frame)> showFrame;
    std::function<void(int position)> positionChanged;    // playback thread, after each frame
    // Playback thread, once per opening: the file gave no frame at `position`, before the
    // frame count it states.
    std::function<void(int position, int frameCount)> endedEarly;
  };

  enum class OpenResult {
    Opened,
    NotFound,  // the file cannot be opened for reading
    NotVideo,  // the file holds no frame that can be decoded
  };

  // What the speed controls show after an input.
  struct SpeedShown {
    int slider = 100;      // the speed slider's value
    bool sliderMoved = false;  // the slider must be set to `slider` (it snapped back to 100)
    double spin = 100;     // the speed field's value
  };

  explicit PlaybackModel(Sinks givenSinks);
  // Stops both threads and closes the file.
  ~PlaybackModel();
  PlaybackModel(const PlaybackModel&) = delete;
  PlaybackModel& operator=(const PlaybackModel&) = delete;

  // Closes the open file, then opens path: paused at position 0, speed 100, marks 0 and the
  // frame count. A file that opens but gives no frame counts as NotVideo and stays closed. The
  // frame count is the stated one, or the frames actually read when the file has fewer.
  OpenResult Open(const std::string& path);
  // Pauses, waits for a running seek and releases the file.
  void Close();
  bool IsOpen() const { return readerOpen; }
  const std::string& Path() const { return videoPath; }
  int FrameCount() const { return frameCount; }
  float Fps() const { return fps; }

  // Start and stop the playback thread. Pause returns as soon as the thread has seen the
  // request: a long frame period is not waited out.
  void Play();
  void Pause();
  void TogglePlay();
  bool Playing() const { return playing; }

  // The position slider was moved to value: the frame at value - 1 (frame 0 for value 0) is
  // shown next. While playing the playback thread takes it at its next frame; while paused a
  // seek thread shows it. A move that arrives while a seek runs replaces the one waiting.
  void SliderMoved(int value);
  // Each returns the value the position slider takes.
  int StepForward();     // pauses; shows the frame after the one shown
  int StepBackward();    // pauses; shows the frame before the one shown
  int GoToFirstFrame();  // shows the in mark's frame; playback goes on from there
  int GoToLastFrame();   // pauses; shows the frame before the out mark
  // Shows the frame at the play position without moving it: the first picture of an opening.
  void ShowPosition();
  // Waits until no seek thread runs (the frame it read has been handed on).
  void WaitForSeek();

  SpeedShown SpeedSliderMoved(int value);
  // Returns the speed slider's value.
  int SpeedSpinChanged(double value);
  float Speed() const { return speed; }
  void SetSpeed(float percent);

  // The loop marks. The model keeps its own until UseMarks points it at the position slider's,
  // which the GUI thread moves and the playback thread reads at every frame.
  void UseMarks(std::atomic<int>* in, std::atomic<int>* out);
  int InMark() const { return inMark->load(); }
  int OutMark() const { return outMark->load(); }
  void SetMarks(int in, int out);

  int PlayPosition() const { return playPosition; }

  // trunc((1000 / fps) / (speed / 100)); 0 for a speed of 0 or less (no frames are shown).
  static int PeriodMs(float fps, float speed);

  // Held for every use of `reader`.
  std::mutex readerMutex;

 private:
  void PlaybackLoop();
  void SeekLoop();
  // The playback thread waits for the next frame's time, a period after lastWake, and moves
  // lastWake on to it; false when it should look again (paused, speed 0, nothing to read).
  bool WaitForFrame(PlaybackPace& pace);
  void Wake();
  void JoinSeek();
  // readerMutex held.
  void SeekTo(int position);
  int ReaderPosition();
  void ShowAt(int position);  // seek, read, hand on a frame that is not empty
  // The next frame of `from` (readerMutex or spareMutex held), in recycled pixels.
  cv::Mat ReadOn(VideoFileReader& from);
  // Opens the file on `into` at position 0; readerMutex (for reader) or spareMutex held.
  void OpenOn(VideoFileReader& into);
  void SeekOn(VideoFileReader& on, int position);
  // The next frame of the loop after its wrap, at position; readerMutex held. Takes the spare
  // reader when it holds that frame (the readers change places), else seeks.
  cv::Mat ReadWrapped(int position);
  void WrapLoop();
  // The spare is to hold position; `again` after a wrap took it.
  void RequestWrap(int position, bool again = false);
  void StopWrap();

  Sinks sinks;
  // Two readers of the same file: `reader` plays and steps (readerMutex); `spare` is prepared
  // at the in mark by the wrap thread (spareMutex). The wrap swaps them.
  VideoFileReader readers[2];
  VideoFileReader* reader = &readers[0];
  VideoFileReader* spare = &readers[1];
  std::ifstream fileCheckStream;     // the opened file, held open while it is played; GUI thread
  std::string videoPath;             // GUI thread
  int frameCount = 0;                // as the file states it; GUI thread writes while no thread runs
  float fps = 0;                     // frames a second, as the file states it

  std::atomic<bool> readerOpen{false};
  std::atomic<bool> playing{false};
  std::atomic<int> pendingSeek{-1};  // taken by the playback thread at its next frame
  std::atomic<int> playPosition{0};
  std::atomic<float> speed{100};
  std::atomic<bool> toldEndedEarly{false};

  std::atomic<int> ownIn{0}, ownOut{0};
  std::atomic<int>* inMark = &ownIn;
  std::atomic<int>* outMark = &ownOut;

  std::thread playbackThread;        // started and joined by the GUI thread
  std::mutex wakeMutex;              // with wakeSignal: pause, speed and seek wake the thread
  std::condition_variable wakeSignal;

  std::thread wrapThread;            // started and joined with the playback thread
  std::mutex spareMutex;             // guards spare, spareFrame, spareAt; held through a preparation
  cv::Mat spareFrame;                // the spare's frame at spareAt, read; spare is at spareAt + 1
  int spareAt = -1;                  // -1: the spare holds no prepared frame
  std::mutex wrapMutex;              // guards the requests below; never held through work
  std::condition_variable wrapSignal;
  std::atomic<int> wrapWanted{-1};   // the position the spare is to hold; playback thread writes
  unsigned wrapRequests = 0;
  bool stopWrapping = false;

  std::thread seekThread;            // started and joined by the GUI thread
  std::atomic<int> seekTarget{-1};   // the newest paused seek not yet taken
  std::atomic<bool> seekInProgress{false};
};
