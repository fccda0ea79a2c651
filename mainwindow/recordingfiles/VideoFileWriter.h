#pragma once
// A video file written through FFmpeg's libraries: 8-bit BGR frames in, one video stream out,
// and every write checked. MP4 files are fragmented by default: a fragment per key frame and a
// key frame at least every second, each fragment pushed to the disk as it completes, so a file
// cut off by a crash, a kill or a power cut plays up to its last whole fragment. A failed write
// (disk full, file too large, folder gone) cuts the file back to its last whole fragment, so
// what was written before stays playable, and closes the writer.
//
// Threads: one user at a time.

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

struct AVFrame;

namespace recording {

// The x264 speed preset of "H264" recordings: the slowest that keeps 1920x1080 at 30 frames a
// second on two cores.
inline constexpr char kX264Preset[] = "superfast";
// No frames held back for B-frames or look-ahead, and the threads share each frame's slices
// instead of each holding a frame of its own: the encoder keeps a few frames, not a dozen.
inline constexpr char kX264Tune[] = "zerolatency";

struct WriterOptions {
  // MP4 and MOV only: a fragment per key frame instead of one index at the end.
  bool fragmented = true;
  // Push each whole fragment to the disk (fdatasync), so a power cut keeps it too.
  bool syncFragments = true;
  std::string x264Preset = kX264Preset;
  std::string x264Tune = kX264Tune;  // empty: none
};

class VideoFileWriter {
 public:
  // Why the last Open or Write failed.
  enum class Fault { None, Codec, File };

  VideoFileWriter();
  ~VideoFileWriter();  // closes the file as Close() does
  VideoFileWriter(const VideoFileWriter&) = delete;
  VideoFileWriter& operator=(const VideoFileWriter&) = delete;

  // Closes what was open, then creates (or empties) file for frames of size at fps, encoded
  // as the four-character code says: "avc1"/"H264" (x264), "MJPG" (Motion JPEG), "mp4v"
  // (MPEG-4 Part 2), or any other code the container knows. The container follows the
  // extension. false with Error() and LastFault() set when it cannot be opened. The encoder
  // is tried here but held only from the first Write, which also writes the file's header:
  // until then the file is empty and the writer holds no encoder.
  bool Open(const std::filesystem::path& file, const std::string& code, cv::Size size, double fps,
            const WriterOptions& options = {});
  bool IsOpen() const { return state != nullptr; }

  // Encodes one 8-bit BGR frame; another size is scaled to the file's. false when the writer
  // is closed or the write failed; a failed write closes the writer.
  bool Write(const cv::Mat& frame);
  // Encodes one picture as FFmpeg's decoder gave it: handed on as it is when its pixel format
  // and size are the encoder's, else converted. The frame itself is not changed.
  bool WriteDecoded(const AVFrame* frame);

  // Flushes the encoder, ends the file and closes it. false when that failed (the file then
  // holds what was written up to its last whole fragment). Closing a closed writer is true;
  // closing one that got no frame leaves its file empty.
  bool Close();

  // Frames handed to Write() and accepted since the last Open.
  long FramesWritten() const { return framesWritten; }
  // The file of the last Open.
  const std::filesystem::path& File() const { return openedFile; }
  // The system's or the encoder's words for the last failure; empty when there was none.
  const std::string& Error() const { return errorText; }
  Fault LastFault() const { return lastFault; }

 private:
  struct State;
  bool Fail(Fault fault, const std::string& reason);
  bool Start();  // opens the encoder and writes the header
  bool Drain(bool flushing);

  std::unique_ptr<State> state;
  std::filesystem::path openedFile;
  long framesWritten = 0;
  std::string errorText;
  Fault lastFault = Fault::None;
};

// The number of video frames a file holds, read without decoding; nullopt when it cannot be
// read as a video at all.
std::optional<long> CountVideoFrames(const std::filesystem::path& file);

}  // namespace recording
