#pragma once
// Where the live view's fetch hands each delayed frame: the view that shows it and the
// recording that writes it. The live pipeline calls both on its fetch thread ("orvik-fetch"),
// under the fetch's lock; each call must take the frame and return without waiting on the GUI
// thread.

#include "video/Frame.h"

#include <cstddef>

class LiveViewSink {
 public:
  // True once the view can take frames (its GL set-up succeeded); a frame handed before is
  // dropped. Any thread.
  virtual bool IsGlReady() const = 0;
  // The frame handed over last that no paint has taken yet, when nobody else holds its pixels
  // (a frame read back from the disk ring), so the next one can be read into them; empty
  // otherwise. Any thread.
  virtual Frame TakeBackUnshownFrame() = 0;
  // Shows the frame (8-bit BGR, shared; never changed in place afterwards). Any thread.
  virtual void SetImage(cv::Mat frame, cv::Mat shownPicture = cv::Mat()) = 0;
  // The view's mirroring as a cv::flip code (kNoFlip of LiveRecordingSink for none). GUI thread.
  virtual int FlipCode() const = 0;

 protected:
  ~LiveViewSink() = default;
};

class LiveRecordingSink {
 public:
  // The cv::flip code for no mirroring.
  static constexpr int kNoFlip = 2;
  // Offered frames not yet taken, at most (about two seconds at 30 fps, as many as a late fetch
  // offers at once): a recording thread later than that drops the oldest and counts them with
  // the skipped slots.
  static constexpr std::size_t kOfferedLimit = 64;

  // Any thread.
  virtual bool IsRecording() const = 0;
  // A delayed frame as the frame clock fetched it (8-bit BGR, shared, never changed in place
  // afterwards), with the view's mirroring as a cv::flip code (kNoFlip for none). Taken only
  // while recording; the same frame fetched again is taken once.
  virtual void Offer(const cv::Mat& frame, int flip = kNoFlip) = 0;

 protected:
  ~LiveRecordingSink() = default;
};
