#include "video/ImagePanel.h"  // before anything that includes the system's GL header

#include "tests/support/LiveProbe.h"

#include "mainwindow/MainFrame.h"
#include "mainwindow/TimeLine.h"
#include "tests/support/FrameVideo.h"
#include "tests/support/TestHome.h"
#include "video/Record.h"

#include <mutex>
#include <sstream>

namespace liveprobe {

int NumberShown(MainFrame* frame) { return NumberShown(frame->imagePanel); }

int NumberShown(ImagePanelGL* view) {
  if (!view) return -1;
  return framevideo::ReadNumber(view->shownFrame.Latest().frame);
}

int NewestStored(Record* record) {
  std::lock_guard<std::mutex> lock(record->ringMutex);
  return record->memoryRing.empty() ? -1 : framevideo::ReadNumber(record->memoryRing.back());
}

namespace {

std::uint64_t PaintsSoFar(ImagePanelGL* view) { return view->shownFrame.Latest().serial; }

}  // namespace

bool WaitForTicks(MainFrame* frame, int ticks) {
  auto lastTick = frame->lastTick;
  int seen = 0;
  return testenv::WaitUntil([&] {
    if (frame->lastTick != lastTick) {
      lastTick = frame->lastTick;
      ++seen;
    }
    return seen >= ticks;
  });
}

int NumberShownOnceFetched(MainFrame* frame) {
  // The clock queues a tick only once the fetch before it is done, so the third tick from here
  // comes after a fetch asked for by the first (or by a later arrival).
  const bool fetched = WaitForTicks(frame, 3) &&
                       testenv::WaitUntil([&] { return !frame->imagePanel->HasUnpaintedFrame(); });
  return fetched ? NumberShown(frame) : -1;
}

ReplayFollower::ReplayFollower(MainFrame* frame, int videoFrames)
    : frame_(frame), videoFrames_(videoFrames), model_(frame->timeLine->Model()), count_(frame->framesStepped) {
  {
    std::lock_guard<std::mutex> lock(frame->record->ringMutex);
    storedCount_ = frame->record->framesStored;
    if (!frame->record->memoryRing.empty()) storedNumber_ = framevideo::ReadNumber(frame->record->memoryRing.back());
  }
  // The first paint from here may still show a frame fetched before; the second cannot.
  firstSerial_ = PaintsSoFar(frame->imagePanel) + 2;
}

int ReplayFollower::NumberAt(std::int64_t count) const {
  // The camera stores every frame of the test video in turn, one number further each, from
  // frame 0 at its opening.
  const std::int64_t n = std::int64_t(storedNumber_) - (storedCount_ - count);
  return n < 0 ? -1 : int(n % videoFrames_);
}

bool ReplayFollower::Follow() {
  if (failed_) return false;
  const ShownFrame::Picture latest = frame_->imagePanel->shownFrame.Latest();
  const int number = framevideo::ReadNumber(latest.frame);
  const std::uint64_t serial = latest.serial;
  if (serial < firstSerial_ || (!shown_.empty() && number == shown_.back())) return true;
  const std::int64_t stepped = frame_->framesStepped;
  while (Named() != number && count_ < stepped) {
    model_.OnNewFrame();
    ++count_;
  }
  if (!shown_.empty() && number < shown_.back()) ++jumpsBack_;
  shown_.push_back(number);
  failed_ = Named() != number;
  return !failed_;
}

std::string ReplayFollower::Describe() const {
  std::ostringstream text;
  text << "pictures shown:";
  for (const int n : shown_) text << ' ' << n;
  text << "; the time line named " << Named() << " at count " << count_ << " (window at " << frame_->framesStepped
       << ")";
  return text.str();
}

}  // namespace liveprobe
