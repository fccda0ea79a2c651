#pragma once
// What a running main window holds right now, read from the numbered test video's frames under
// the same locks the window's own threads take. The one way tests reach the window's live view
// (its pipeline, camera and rings), through the window's probe (WindowProbe.h).

#include "mainwindow/timelinemodel/TimeLineModel.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class CameraSource;
class DelayRings;
class ImagePanelGL;
class LivePipeline;
class MainFrame;
struct CameraSettings;

namespace liveprobe {

// The window's live pipeline, and its camera and rings (null while the recorder is released).
LivePipeline& Live(MainFrame* frame);
CameraSource* Camera(MainFrame* frame);
DelayRings* Rings(MainFrame* frame);
// The camera's values as it holds them; the camera must be there.
const CameraSettings& CameraValues(MainFrame* frame);
// The frames the time line has stepped, the delay it last set (frames), the rate of the last
// opening (frames a second) and the date of the camera's opening.
std::int64_t FramesStepped(MainFrame* frame);
double Delay(MainFrame* frame);
float Rate(MainFrame* frame);
std::string OpeningDate(MainFrame* frame);
// No fetch runs while the returned lock is held.
std::unique_lock<std::mutex> HoldFetch(MainFrame* frame);
// A bare window's recorder without a camera opening: the camera's values read (defaults
// written), its rings empty, nothing captured. Nothing when it has one.
void MakeRecorder(MainFrame* frame);
// A bare window's recorder whose disk ring is opened afresh and holds `frames` small frames (its
// index grown to hold them all): a count of buffered frames for a time line, nothing captured.
// The disk ring lies beside the window's preferences file.
void FillRings(MainFrame* frame, int frames);
// What the capture thread tells after a store, for frames the test stored itself.
void TellStored(MainFrame* frame);

// The number of the frame the live view last painted; -1 when it painted none.
int NumberShown(MainFrame* frame);
// The same for any view (the playback view); -1 when there is none.
int NumberShown(ImagePanelGL* view);

// The number of the newest frame in the memory ring; -1 when the ring is empty.
int NewestStored(DelayRings* rings);
int NewestStored(MainFrame* frame);

// Waits until the frame clock's ticks have run `ticks` times more on the GUI thread; false when
// they did not come. GUI thread.
bool WaitForTicks(MainFrame* frame, int ticks);

// The number of the picture the live view shows once a fetch asked for after this call has run
// and the view has painted what it handed over (a fetch that finds nothing new hands nothing).
// GUI thread.
int NumberShownOnceFetched(MainFrame* frame);

// Follows the live view while the time line plays. A copy of the time line, taken at the
// start and stepped as the main window steps its own, names the picture of each count of
// stepped frames; every picture the view shows must be one the copy named, no earlier than
// the picture before it and no later than the window's count when it is seen. Paints may
// come late or pass pictures by; they never show one the time line did not name.
class ReplayFollower {
 public:
  // videoFrames: the test video's length (its numbers start again at 0 after it).
  ReplayFollower(MainFrame* frame, int videoFrames);
  // Looks at the picture shown now; false once one was shown that the time line did not name.
  bool Follow();
  // The number of the frame that was the newest when the recorder had stored `count`; -1 for
  // one from before the camera's opening.
  int NumberAt(std::int64_t count) const;
  // The picture the copy's delay names at its count.
  int Named() const { return NumberAt(count_ - std::int64_t(model_.Delay())); }
  const std::vector<int>& Shown() const { return shown_; }
  int JumpsBack() const { return jumpsBack_; }
  std::string Describe() const;  // for a failure message

 private:
  MainFrame* frame_;
  int videoFrames_;
  TimeLineModel model_;
  std::int64_t count_;                // the copy has stepped this far
  std::int64_t storedCount_ = 0;      // the recorder's count at the start...
  int storedNumber_ = -1;             // ...and the number of its newest frame then
  std::uint64_t firstSerial_ = 0;     // paints from here on show frames fetched for the copy's time
  std::vector<int> shown_;
  int jumpsBack_ = 0;
  bool failed_ = false;
};

}  // namespace liveprobe
