#include "video/ImagePanel.h"  // before anything that includes the system's GL header

#include "tests/support/LiveProbe.h"

#include "mainwindow/MainFrame.h"
#include "tests/support/FrameVideo.h"
#include "video/Record.h"

#include <mutex>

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

}  // namespace liveprobe
