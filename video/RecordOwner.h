#pragma once
// What the camera needs of its owner: to be told of each frame it stored. The live pipeline
// implements it; tests implement it to count frames.

#include <cstdint>

class RecordOwner {
 public:
  virtual ~RecordOwner() = default;

  // Called on the capture thread once per stored frame, after the frame is stored (fetchable at
  // every delay, also while its disk record is still being written) and with no lock of the
  // camera or the rings held. count: the rings' count of stored frames, this one included. Must
  // return at once.
  virtual void OnFrameCaptured(std::int64_t count) = 0;
};
