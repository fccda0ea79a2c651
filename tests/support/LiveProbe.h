#pragma once
// What a running main window holds right now, read from the numbered test video's frames under
// the same locks the window's own threads take.

#include "mainwindow/timelinemodel/TimeLineModel.h"

#include <cstdint>
#include <string>
#include <vector>

class ImagePanelGL;
class MainFrame;
class Record;

namespace liveprobe {

// The number of the frame the live view last painted; -1 when it painted none.
int NumberShown(MainFrame* frame);
// The same for any view (the playback view); -1 when there is none.
int NumberShown(ImagePanelGL* view);

// The number of the newest frame in the memory ring; -1 when the ring is empty.
int NewestStored(Record* record);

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
