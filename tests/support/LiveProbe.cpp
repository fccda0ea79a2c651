/*
 * Reads and drives the live view of a running main window for tests. The small accessors all go
 * through Live, and the picture checks turn a painted or stored frame into its number with
 * framevideo::ReadNumber. MakeRecorder, FillRings and TellStored set up a recorder without
 * captured frames, while the waiting functions poll through testenv::WaitUntil. ReplayFollower
 * steps its own copy of the time line and compares what that names with what the view paints.
 */
#include "video/ImagePanel.h"  // before anything that includes the system's GL header

#include "tests/support/LiveProbe.h"

#include "mainwindow/TimeLine.h"
#include "mainwindow/liveview/LivePipeline.h"
#include "tests/support/FrameVideo.h"
#include "tests/support/TestHome.h"
#include "tests/support/WindowProbe.h"
#include "video/CameraSource.h"
#include "video/DelayRings.h"

#include <mutex>
#include <sstream>

namespace liveprobe {

LivePipeline& Live(MainFrame* frame) { return WindowProbe(frame).Live(); }
CameraSource* Camera(MainFrame* frame) { return Live(frame).Camera(); }
DelayRings* Rings(MainFrame* frame) { return Live(frame).Rings(); }
const CameraSettings& CameraValues(MainFrame* frame) { return Camera(frame)->Settings(); }
std::int64_t FramesStepped(MainFrame* frame) { return Live(frame).FramesStepped(); }
double Delay(MainFrame* frame) { return Live(frame).Delay(); }
float Rate(MainFrame* frame) { return Live(frame).Rate(); }
std::string OpeningDate(MainFrame* frame) { return Live(frame).OpeningDate(); }
std::unique_lock<std::mutex> HoldFetch(MainFrame* frame) { return Live(frame).Hold(); }

void MakeRecorder(MainFrame* frame) {
  LivePipeline& live = Live(frame);
  // MakeCamera is handed the same lock that HoldFetch gives out, taken just before the call.
  live.MakeCamera(live.Hold());
}

// The recorder must exist before Rings can be used, and the ring's file and free space query are
// set before the disk ring is opened.
void FillRings(MainFrame* frame, int frames) {
  MakeRecorder(frame);
  DelayRings& rings = *Rings(frame);
  // A fixed 2 GiB free, so the outcome does not hang on the machine's disk.
  rings.freeSpaceQuery = [](const std::filesystem::path&) { return std::optional<std::uint64_t>(2ull << 30); };
  const cv::Size size{16, 16};
  // Beside the window's preferences, in the test's own home.
  rings.SetRingFile(WindowProbe(frame).IniPath().parent_path() / "Temp.osv");
  RingSettings settings;
  settings.allowedSpaceUsage = std::int64_t(1) << 40;
  rings.OpenDiskRing(settings);
  rings.StartReading(size);
  // At 16 pixels wide these frames are too narrow for a number, so ReadNumber gives -1 for them.
  const Frame tiny(size, CV_8UC3, cv::Scalar(0, 0, 0));
  for (int i = 0; i < frames; ++i) rings.StoreFrame(tiny);
}

void TellStored(MainFrame* frame) {
  LivePipeline& live = Live(frame);
  // Passes on the total the rings have stored, so it belongs after the test's own StoreFrame
  // calls.
  live.OnFrameCaptured(live.Rings()->FramesStored());
}

int NumberShown(MainFrame* frame) { return NumberShown(WindowProbe(frame).LiveView()); }

int NumberShown(ImagePanelGL* view) {
  if (!view) return -1;
  return framevideo::ReadNumber(view->shownFrame.Latest().frame);
}

int NewestStored(DelayRings* rings) {
  const Frame newest = rings->NewestFrame();
  return newest.empty() ? -1 : framevideo::ReadNumber(newest);
}

int NewestStored(MainFrame* frame) { return NewestStored(Rings(frame)); }

namespace {

std::uint64_t PaintsSoFar(ImagePanelGL* view) { return view->shownFrame.Latest().serial; }

}  // namespace

bool WaitForTicks(MainFrame* frame, int ticks) {
  auto lastTick = Live(frame).LastTick();
  int seen = 0;
  return testenv::WaitUntil([&] {
    // Several ticks between two looks count as one, so at least the asked number have run when
    // this succeeds.
    if (Live(frame).LastTick() != lastTick) {
      lastTick = Live(frame).LastTick();
      ++seen;
    }
    return seen >= ticks;
  });
}

// After the ticks a fetched picture may still be waiting to be painted, hence the second wait. A
// wait that runs out gives -1, the same as a picture without a number.
int NumberShownOnceFetched(MainFrame* frame) {
  // The clock queues a tick only once the fetch before it is done, so the third tick from here
  // comes after a fetch asked for by the first (or by a later arrival).
  const bool fetched = WaitForTicks(frame, 3) &&
                       testenv::WaitUntil([&] { return !WindowProbe(frame).LiveView()->HasUnpaintedFrame(); });
  return fetched ? NumberShown(frame) : -1;
}

// The model's copy and count_ must describe the same moment, or every later comparison would be
// off by the steps between them. NewestFrame fills storedCount_ along with the frame, which ties
// one count to one number for NumberAt.
ReplayFollower::ReplayFollower(MainFrame* frame, int videoFrames)
    : frame_(frame),
      videoFrames_(videoFrames),
      model_(WindowProbe(frame).TimeLinePanel()->Model()),
      count_(FramesStepped(frame)) {
  const Frame newest = Rings(frame)->NewestFrame(&storedCount_);
  if (!newest.empty()) storedNumber_ = framevideo::ReadNumber(newest);
  // The first paint from here may still show a frame fetched before; the second cannot.
  firstSerial_ = PaintsSoFar(WindowProbe(frame).LiveView()) + 2;
}

int ReplayFollower::NumberAt(std::int64_t count) const {
  // The camera stores every frame of the test video in turn, one number further each, from
  // frame 0 at its opening.
  const std::int64_t n = std::int64_t(storedNumber_) - (storedCount_ - count);
  // With number 120 at stored count 500 and a video of 300 frames, count 470 gives 90, count 700
  // gives 320 and so 20, and count 370 gives -10 and so -1.
  return n < 0 ? -1 : int(n % videoFrames_);
}

bool ReplayFollower::Follow() {
  if (failed_) return false;
  const ShownFrame::Picture latest = WindowProbe(frame_).LiveView()->shownFrame.Latest();
  const int number = framevideo::ReadNumber(latest.frame);
  const std::uint64_t serial = latest.serial;
  // Paints from before the start and repeats of the last number prove nothing new and are passed
  // over.
  if (serial < firstSerial_ || (!shown_.empty() && number == shown_.back())) return true;
  // Read after the picture, so the limit covers the step that picture was fetched for.
  const std::int64_t stepped = FramesStepped(frame_);
  // The copy only moves forward, and stops at the first count that names the number shown. If it
  // reaches the window's count without a match, the follow has failed, and failed_ keeps it so.
  while (Named() != number && count_ < stepped) {
    model_.OnNewFrame();
    ++count_;
  }
  // Not a failure in itself: the copy too names an earlier picture when its delay grows by more
  // than the steps taken.
  if (!shown_.empty() && number < shown_.back()) ++jumpsBack_;
  shown_.push_back(number);
  failed_ = Named() != number;
  return !failed_;
}

std::string ReplayFollower::Describe() const {
  std::ostringstream text;
  text << "pictures shown:";
  for (const int n : shown_) text << ' ' << n;
  text << "; the time line named " << Named() << " at count " << count_ << " (window at " << FramesStepped(frame_)
       << ")";
  return text.str();
}

}  // namespace liveprobe
