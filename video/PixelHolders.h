#pragma once
// Reusing a frame's pixels once nobody else holds them rests on OpenCV's count of holders, an
// atomic inside libopencv_core that ThreadSanitizer does not see. A thread that has read pixels
// it shares with others lets go of them with LetGo; the thread that would reuse them asks
// HeldOnlyBy first. Without the sanitizer both are the plain operations.

#include <opencv2/core/mat.hpp>

#if defined(__SANITIZE_THREAD__)
#define ORVIK_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVIK_THREAD_SANITIZER 1
#endif
#endif
#ifdef ORVIK_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace pixels {

// True when frame's pixels have exactly `holders` holders, frame among them. The count only
// grows by copying a holder, so when the caller owns them all (or guards the others with its
// lock) nobody else can read the pixels from here on.
inline bool HeldOnlyBy(const cv::Mat& frame, int holders) {
  if (!frame.u || __atomic_load_n(&frame.u->refcount, __ATOMIC_ACQUIRE) != holders) return false;
#ifdef ORVIK_THREAD_SANITIZER
  __tsan_acquire(frame.u);
#endif
  return true;
}

// Drops this holder of frame's pixels after reading them.
inline void LetGo(cv::Mat& frame) {
#ifdef ORVIK_THREAD_SANITIZER
  if (frame.u) __tsan_release(frame.u);
#endif
  frame.release();
}

}  // namespace pixels
