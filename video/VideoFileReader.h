#pragma once
// A reader of one video file for playback: opens it through FFmpeg, reads or skips its frames in
// order, and seeks. It holds no thread and no lock of its own.
//
// A position is the index of the next frame a read gives: 0 after an opening, one more after
// each read or grab. Frames are those the file presents, counted from its first one.
//
// Threads: one at a time. The owner's lock guards each reader (PlaybackModel's `readerMutex`
// for the one that plays, `spareMutex` for the one its wrap thread prepares).

#include <opencv2/core/mat.hpp>
#include <opencv2/videoio.hpp>

#include <string>

class VideoFileReader {
 public:
  // Closes what was open, then opens path; false when FFmpeg cannot open it. A file that opens
  // may still give no frame.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const;

  // The next frame into `frame`, whose pixels are reused when they fit (8-bit BGR). False at
  // the end of the file, on a failed decode or when nothing is open.
  bool Read(cv::Mat& frame);
  // Skips the next frame without converting it; false where a read would fail.
  bool Grab();

  int Position() const;
  // Goes to position, decoding from the key frame before it.
  void Seek(int position);

  // As the file states them: its frame count (0 when nothing is open) and its rate in frames a
  // second, 30 when it states none.
  int FrameCount() const;
  float Fps() const;

 private:
  cv::VideoCapture capture;
  float fps = 30;  // as the file opened last states it; 0 or less reads as 30
};
