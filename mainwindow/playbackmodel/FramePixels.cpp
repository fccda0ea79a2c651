#include "mainwindow/playbackmodel/FramePixels.h"

#include <opencv2/core.hpp>

#include <deque>
#include <iterator>
#include <mutex>

namespace playback {
namespace {

// A few frames and their scaled pictures are in flight at once: the one read, the one waiting
// for the paint, the one on show.
constexpr std::size_t kMostFreeBuffers = 4;

class RecyclingAllocator : public cv::MatAllocator {
 public:
  cv::UMatData* allocate(int dims, const int* sizes, int type, void* data0, size_t* step, cv::AccessFlag,
                         cv::UMatUsageFlags) const override {
    size_t total = CV_ELEM_SIZE(type);
    for (int i = dims - 1; i >= 0; --i) {
      if (step) {
        if (data0 && step[i] != cv::Mat::AUTO_STEP)
          total = step[i];
        else
          step[i] = total;
      }
      total *= size_t(sizes[i]);
    }
    auto* u = new cv::UMatData(this);
    u->size = total;
    if (data0) {
      u->data = u->origdata = static_cast<uchar*>(data0);
      u->flags |= cv::UMatData::USER_ALLOCATED;
      return u;
    }
    uchar* data = TakeFree(total);
    u->data = u->origdata = data ? data : static_cast<uchar*>(cv::fastMalloc(total));
    return u;
  }

  bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override { return u != nullptr; }

  void deallocate(cv::UMatData* u) const override {
    if (!u) return;
    if (!(u->flags & cv::UMatData::USER_ALLOCATED) && u->origdata) GiveBack(u->origdata, u->size);
    delete u;
  }

  void ReleaseFree() {
    std::deque<Buffer> freed;
    {
      std::lock_guard<std::mutex> lock(freeMutex);
      freed.swap(freeBuffers);
    }
    for (const Buffer& buffer : freed) cv::fastFree(buffer.data);
  }

  std::size_t FreeCount() const {
    std::lock_guard<std::mutex> lock(freeMutex);
    return freeBuffers.size();
  }

 private:
  struct Buffer {
    uchar* data;
    size_t bytes;
  };

  uchar* TakeFree(size_t bytes) const {
    std::lock_guard<std::mutex> lock(freeMutex);
    // The newest first: its pages are the likeliest to be in the cache still.
    for (auto it = freeBuffers.rbegin(); it != freeBuffers.rend(); ++it) {
      if (it->bytes != bytes) continue;
      uchar* data = it->data;
      freeBuffers.erase(std::next(it).base());
      return data;
    }
    return nullptr;
  }

  void GiveBack(uchar* data, size_t bytes) const {
    uchar* dropped = nullptr;
    {
      std::lock_guard<std::mutex> lock(freeMutex);
      freeBuffers.push_back({data, bytes});
      if (freeBuffers.size() > kMostFreeBuffers) {
        dropped = freeBuffers.front().data;
        freeBuffers.pop_front();
      }
    }
    if (dropped) cv::fastFree(dropped);
  }

  mutable std::mutex freeMutex;  // guards freeBuffers; any thread, taken alone
  mutable std::deque<Buffer> freeBuffers;  // newest last
};

// Never destroyed: a frame may outlive every window that played it.
RecyclingAllocator& Allocator() {
  static auto* allocator = new RecyclingAllocator;
  return *allocator;
}

}  // namespace

cv::Mat RecycledFrame() {
  cv::Mat frame;
  frame.allocator = &Allocator();
  return frame;
}

void ReleaseFreePixels() { Allocator().ReleaseFree(); }

std::size_t FreePixelBuffers() { return Allocator().FreeCount(); }

}  // namespace playback
