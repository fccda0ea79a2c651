#pragma once
// Pixels for the played frames that go back to a free list when the last holder lets go, not to
// the system. A 4K frame is 24 MB: allocated afresh for each read, every page of it is faulted in
// again, which costs more than the decoding's copy into it. Frames made here are plain cv::Mat
// for everyone else: shared as usual, written only by the read that makes them, so the view can
// keep one as its own picture and a frame on show or saved never changes.
//
// Threads: any. The free list's lock is held only to take or give back a buffer and takes no
// other; it is taken under whatever lock the last holder of a frame holds when it lets go.

#include <opencv2/core/mat.hpp>

namespace playback {

// An empty frame whose pixels, once a read or a scaling makes them, come from the free list.
cv::Mat RecycledFrame();
// Frees the buffers on the free list (a closed file's); frames still held keep theirs.
void ReleaseFreePixels();
// How many buffers the free list holds now (for the tests).
std::size_t FreePixelBuffers();

}  // namespace playback
