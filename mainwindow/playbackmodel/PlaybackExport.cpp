/*
 * Writes a marked section of a video to a new file and a single frame to a picture, each under a
 * hidden temporary name that is renamed to the target at the end. Start launches Run on the export
 * thread, where SectionSource opens the file and numbers its frames by time. A second thread
 * decodes into PictureQueue while Run pops the pictures and feeds the writer. The queue's Stop and
 * End tie the two threads together: each side can finish first without leaving the other waiting.
 * The atomic flags and counters in SectionExport carry cancelling and progress between the owner
 * and the export thread.
 */
#include "mainwindow/playbackmodel/PlaybackExport.h"

#include "mainwindow/recordingfiles/RecordingFiles.h"
#include "platform/ThreadName.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <pthread.h>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace playback {

// Both marks are frame numbers. With marks 10 and 20 in a file of 15 frames the range is 10 to 14,
// five frames. Marks in the wrong order are not swapped: they give a last before the first, which
// Count() reports as 0.
FrameRange ExportRange(int inMark, int outMark, int frameCount) {
  return {std::max(0, inMark), std::min(outMark, frameCount - 1)};
}

// The error code overload keeps a missing path from throwing. A target that does not exist yet
// therefore counts as a different file.
bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  const bool same = fs::equivalent(a, b, ec);
  return !ec && same;
}

// For clip.mp4 in process 4242 the first name is .clip-4242-0.part.mp4. The process id keeps two
// running programs apart, and the atomic serial keeps apart exports and pictures saved at once in
// one program. The name is only chosen here; nothing is created.
fs::path TemporaryBeside(const fs::path& target) {
  static std::atomic<unsigned> serial{0};
  const fs::path folder = target.parent_path();
  const std::string stem = target.stem().string();
  const std::string extension = target.extension().string();
  for (;;) {
    const fs::path candidate =
        folder / ("." + stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".part" + extension);
    std::error_code ec;
    if (!fs::exists(candidate, ec) && !ec) return candidate;
    if (ec) return candidate;  // the folder is not readable; the write will say so
  }
}

// "clip" becomes "clip.mp4", but "clip.v2" already has an extension, ".v2", and stays as it is.
fs::path WithDefaultExtension(const fs::path& path, const std::string& extension) {
  if (path.has_extension()) return path;
  fs::path with = path;
  with += extension;
  return with;
}

std::string LowerExtension(const fs::path& path) {
  std::string extension = path.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  // std::tolower is undefined for negative values, so each byte passes through unsigned char; a
  // UTF-8 name can hold bytes above 127.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return extension;
}

// The braces in the English texts are placeholders, and their names must match the keys in the
// values passed along. A new status needs its own case here, or it falls through to the wordless
// result that stands for success.
tell::Wording DescribeExport(const ExportResult& result, const fs::path& target) {
  const std::string name = target.string();
  const auto told = [](const char* key, const char* english, tell::Values values) {
    return tell::Wording{{"messages", "playback", "export", key}, english, std::move(values)};
  };
  switch (result.status) {
    case ExportStatus::Done:
      return {};
    case ExportStatus::Cancelled:
      return told("cancelled", "The export was cancelled; {file} was not written.", {{"file", name}});
    case ExportStatus::WouldReplaceSource:
      return told("replacessource",
                  "The section cannot be saved as {file}: that is the video being played. Choose another name.",
                  {{"file", name}});
    case ExportStatus::SourceUnreadable:
      return told("sourceunreadable",
                  "The section could not be saved: the video being played can no longer be read (was it moved or "
                  "deleted?).",
                  {});
    case ExportStatus::WriterFailed:
      return told("writerfailed",
                  "The section could not be saved as {file}: the folder cannot be written to, or the file type is "
                  "not a video type (use .mp4 or .mkv).",
                  {{"file", name}});
    case ExportStatus::ShortRead:
      return told("shortread",
                  "The section could not be saved: only {written} of its {wanted} frames could be read. {file} was "
                  "not written.",
                  {{"written", std::to_string(result.framesWritten)},
                   {"wanted", std::to_string(result.framesWanted)},
                   {"file", name}});
    case ExportStatus::RenameFailed:
      return told("renamefailed", "The section was written but could not be saved as {file}.", {{"file", name}});
  }
  return {};
}

// The export thread uses this object's members until it ends, so it must be joined before they go.
// Cancelling first keeps that wait short.
SectionExport::~SectionExport() {
  Cancel();
  Join();
}

void SectionExport::Join() {
  if (thread.joinable()) thread.join();
}

// The refusal comes before Join, so it leaves a running export undisturbed. Join must come before
// the flags are reset: clearing cancelled earlier would revive an export that is being cancelled,
// and assigning to a std::thread that is still joinable ends the program. Setting running here
// rather than in Run makes Running() true as soon as Start returns.
std::optional<ExportResult> SectionExport::Start(const fs::path& source, const fs::path& target, int inMark,
                                                 int outMark, std::function<void(const ExportResult&)> finished) {
  if (SameFile(source, target)) return ExportResult{ExportStatus::WouldReplaceSource, 0, 0};
  Join();
  cancelled = false;
  running = true;
  framesDone = 0;
  framesWanted = 0;
  thread = std::thread(&SectionExport::Run, this, source, target, inMark, outMark, std::move(finished));
  return std::nullopt;
}

namespace {

// The section's frames as the file's decoder gives them, numbered the way the playback reader
// numbers positions: from the picture's time after the stream's start, at the stream's rate.
class SectionSource {
 public:
  SectionSource() = default;
  SectionSource(const SectionSource&) = delete;
  SectionSource& operator=(const SectionSource&) = delete;
  // Open may fail at any step and leaves what it has made to this destructor; the FFmpeg free
  // functions accept null pointers.
  ~SectionSource() {
    av_packet_free(&packet);
    av_frame_free(&picture);
    avcodec_free_context(&codec);
    if (format) avformat_close_input(&format);
  }

  bool Open(const fs::path& file) {
    // "file:" keeps a name with a colon from being read as a protocol.
    if (avformat_open_input(&format, ("file:" + file.string()).c_str(), nullptr, nullptr) < 0) return false;
    if (avformat_find_stream_info(format, nullptr) < 0) return false;
    stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0) return false;
    AVStream* video = format->streams[stream];
    const AVCodec* decoder = avcodec_find_decoder(video->codecpar->codec_id);
    if (!decoder || !(codec = avcodec_alloc_context3(decoder))) return false;
    if (avcodec_parameters_to_context(codec, video->codecpar) < 0) return false;
    codec->thread_count = 0;  // one per core
    if (avcodec_open2(codec, decoder, nullptr) < 0) return false;
    picture = av_frame_alloc();
    packet = av_packet_alloc();
    if (!picture || !packet) return false;
    fps = av_q2d(av_guess_frame_rate(format, video, nullptr));
    timeBase = av_q2d(video->time_base);
    startTime = video->start_time == AV_NOPTS_VALUE ? 0 : video->start_time;
    // The container's own count is preferred. Without one it is estimated from the stream's
    // duration, in time base units, or else the container's, in AV_TIME_BASE units: 10.01 s at 25
    // frames per second gives 250.25, rounded to 250.
    if (video->nb_frames > 0) {
      frameCount = int(video->nb_frames);
    } else {
      const double seconds = video->duration != AV_NOPTS_VALUE ? double(video->duration) * timeBase
                             : format->duration != AV_NOPTS_VALUE ? double(format->duration) / AV_TIME_BASE
                                                                  : 0;
      frameCount = int(std::floor(seconds * fps + 0.5));
    }
    return true;
  }

  double Fps() const { return fps; }
  cv::Size Size() const { return {codec->width, codec->height}; }
  int FrameCount() const { return frameCount; }

  // Hands frames range.first to range.last to `take`, in order, each once; stops early when
  // `take` refuses one or the file ends. Returns the frames handed on.
  int Decode(const FrameRange& range, const std::function<bool(AVFrame*)>& take) {
    if (range.first > 0) {
      // Turns a frame number into stream time: frame 50 at 25 per second is 2 s, or 25600 ticks of
      // 1/12800 s, added to the start time. The backward flag lands on a key frame at or before
      // it, and the loop below drops the frames in between.
      const auto target = startTime + std::int64_t(double(range.first) / fps / timeBase);
      if (av_seek_frame(format, stream, target, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(format, stream, startTime, AVSEEK_FLAG_BACKWARD);
      // The decoder still holds pictures and references from before the seek; they must not mix
      // with what follows.
      avcodec_flush_buffers(codec);
    }
    // The number of the frame due next, so next - range.first is at each return the count handed
    // on.
    int next = range.first;
    bool draining = false;
    bool fromStart = range.first == 0;
    for (;;) {
      // Pictures are taken out before another packet goes in, so the decoder has room whenever one
      // is sent.
      int r = avcodec_receive_frame(codec, picture);
      if (r == 0) {
        const int index = IndexOf(picture);
        if (index > range.last) return next - range.first;
        if (index > next && next == range.first && !fromStart) {
          // The seek landed past the section's start (a file without a usable index): read
          // from the start instead.
          fromStart = true;
          av_frame_unref(picture);
          av_seek_frame(format, stream, startTime, AVSEEK_FLAG_BACKWARD);
          avcodec_flush_buffers(codec);
          // Frames without a timestamp are counted on from lastIndex, so reading again from the
          // start has to count from 0.
          lastIndex = -1;
          draining = false;
          continue;
        }
        if (index >= next) {
          // A frame missing inside the section ends it: the export is then short, not shifted.
          if (index != next) return next - range.first;
          // A second reference to the same pixels, not a copy, so picture can receive the next
          // frame while the encoder still holds this one.
          AVFrame* handed = av_frame_clone(picture);
          av_frame_unref(picture);
          if (!handed || !take(handed)) return next - range.first;
          if (++next > range.last) return next - range.first;
        } else {
          // A frame before the section, or one whose time rounds to a number already handed on.
          av_frame_unref(picture);
        }
        continue;
      }
      if (r != AVERROR(EAGAIN) || draining) return next - range.first;
      r = av_read_frame(format, packet);
      if (r < 0) {
        // A null packet makes the decoder release the pictures it was holding back for reordering;
        // without it the last frames of a file could be lost.
        draining = true;
        avcodec_send_packet(codec, nullptr);
        continue;
      }
      if (packet->stream_index == stream) avcodec_send_packet(codec, packet);
      av_packet_unref(packet);
    }
  }

 private:
  int IndexOf(const AVFrame* frame) {
    const std::int64_t time = frame->best_effort_timestamp;
    if (time == AV_NOPTS_VALUE) return ++lastIndex;
    // Rounds to the nearest frame, since timestamps are often coarser than the frame period: at
    // 29.97 per second a frame stamped 33 ms gives 0.989, which must count as 1 and not 0.
    lastIndex = int(std::floor(double(time - startTime) * timeBase * fps + 0.5));
    return lastIndex;
  }

  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVFrame* picture = nullptr;
  AVPacket* packet = nullptr;
  int stream = -1;
  double fps = 0;
  double timeBase = 0;
  std::int64_t startTime = 0;
  int frameCount = 0;
  int lastIndex = -1;
};

// Decoded pictures on their way from the decoding thread to the encoding one: a few at most,
// so the decoder runs ahead of the encoder but never far.
class PictureQueue {
 public:
  ~PictureQueue() {
    for (AVFrame* frame : frames) av_frame_free(&frame);
  }
  // False when the queue was stopped; the frame is then freed.
  bool Push(AVFrame* frame) {
    std::unique_lock<std::mutex> lock(mutex);
    roomSignal.wait(lock, [&] { return frames.size() < kPictures || stopped; });
    if (stopped) {
      av_frame_free(&frame);
      return false;
    }
    frames.push_back(frame);
    frameSignal.notify_one();
    return true;
  }
  // Null once the queue is ended and empty, or stopped.
  AVFrame* Pop() {
    // Stop counts as a reason to wake as well as a new picture, and it wins over pictures still
    // queued: those are left for the destructor to free.
    std::unique_lock<std::mutex> lock(mutex);
    frameSignal.wait(lock, [&] { return !frames.empty() || ended || stopped; });
    if (stopped || frames.empty()) return nullptr;
    AVFrame* frame = frames.front();
    frames.pop_front();
    roomSignal.notify_one();
    return frame;
  }
  // Ends the input only: pictures already queued are still popped. Stop, by contrast, gives up on
  // them and also wakes a Push waiting for room.
  void End() {
    std::lock_guard<std::mutex> lock(mutex);
    ended = true;
    frameSignal.notify_all();
  }
  void Stop() {
    std::lock_guard<std::mutex> lock(mutex);
    stopped = true;
    roomSignal.notify_all();
    frameSignal.notify_all();
  }

 private:
  // Bounds the memory: eight 4K pictures in 8-bit 4:2:0 take about 100 MB.
  static constexpr std::size_t kPictures = 8;
  std::mutex mutex;
  std::condition_variable roomSignal, frameSignal;
  std::deque<AVFrame*> frames;
  bool ended = false;
  bool stopped = false;
};

}  // namespace

void SectionExport::Run(fs::path source, fs::path target, int inMark, int outMark,
                        std::function<void(const ExportResult&)> finished) {
  threads::NameThisThread("export");
  ExportResult result;
  const fs::path temporary = TemporaryBeside(target);
  std::error_code ignored;
  // The work sits in a lambda so that each early return destroys the writer and the source before
  // the temporary file is removed below.
  [&] {
    SectionSource input;
    if (!input.Open(source)) {
      result.status = ExportStatus::SourceUnreadable;
      return;
    }
    const double rate = input.Fps();
    const FrameRange range = ExportRange(inMark, outMark, input.FrameCount());
    result.framesWanted = range.Count();
    // Known only once the file is open; until then FramesWanted() reads 0, so a progress display
    // must not divide by it unchecked.
    framesWanted = range.Count();

    recording::VideoFileWriter writer;
    // The one place the export opens its writer: the recordings' writer, with MPEG-4 Part 2. A
    // section is written whole before it gets its name, so it needs no fragments.
    recording::WriterOptions options;
    options.fragmented = false;
    options.syncFragments = false;
    if (!recording::OpenRecordingWriter(writer, temporary, "mp4v", input.Size(), rate > 0 ? rate : 30, options)) {
      result.status = ExportStatus::WriterFailed;
      return;
    }
    // Decoding on a thread of its own, so the decoder and the encoder each keep their cores busy.
    PictureQueue queue;
    // The thread uses input, range and queue by reference, so it must be joined before this scope
    // is left.
    std::thread decoding([&] {
      threads::NameThisThread("decode");
      input.Decode(range, [&](AVFrame* frame) { return !cancelled && queue.Push(frame); });
      queue.End();
    });
    while (AVFrame* frame = queue.Pop()) {
      const bool written = !cancelled && writer.WriteDecoded(frame);
      av_frame_free(&frame);
      if (!written) break;
      ++result.framesWritten;
      framesDone = result.framesWritten;
    }
    // When the loop above broke off early, the decoding thread may be waiting in Push for room;
    // without this the join would never return.
    queue.Stop();
    decoding.join();
    const bool closed = writer.Close();
    // Asked first because a cancelled export is usually short of frames too. A cancel that arrives
    // after the last frame but before this test still discards the file.
    if (cancelled) {
      result.status = ExportStatus::Cancelled;
    } else if (result.framesWritten < result.framesWanted || result.framesWanted == 0) {
      result.status = ExportStatus::ShortRead;
    } else if (!closed || fs::file_size(temporary, ignored) == 0) {
      result.status = ExportStatus::WriterFailed;
    } else {
      std::error_code ec;
      // The temporary lies in the target's own folder, so this is a rename within one directory;
      // an existing target is replaced.
      fs::rename(temporary, target, ec);
      if (ec) result.status = ExportStatus::RenameFailed;
    }
  }();
  // After a failed rename this deletes the complete section too, so no hidden file stays behind.
  if (result.status != ExportStatus::Done) fs::remove(temporary, ignored);
  // Cleared before the callback, so finished already sees Running() as false. The thread itself
  // still has to be joined, which is why finished must not call Join or Start.
  running = false;
  if (finished) finished(result);
}

tell::Wording SaveFrameImage(const cv::Mat& frame, const fs::path& target, const fs::path& openedFile) {
  const std::string name = target.string();
  const auto told = [](const char* key, const char* english, tell::Values values) {
    return tell::Wording{{"messages", "playback", "frame", key}, english, std::move(values)};
  };
  if (SameFile(target, openedFile))
    return told("replacessource",
                "The frame cannot be saved as {file}: that is the video being played. Choose another name.",
                {{"file", name}});
  const std::string extension = LowerExtension(target);
  std::vector<int> parameters;
  if (extension == "jpg" || extension == "jpeg") parameters = {cv::IMWRITE_JPEG_QUALITY, 95};
  std::vector<unsigned char> bytes;
  // The picture is encoded in memory first, so a wrong file type is reported before anything is
  // created on disk. imencode throws for an extension it has no encoder for, hence the catch.
  try {
    if (extension.empty() || !cv::imencode("." + extension, frame, bytes, parameters))
      return told("wrongtype", "The frame could not be saved as {file}: use .png or .jpg.", {{"file", name}});
  } catch (const cv::Exception&) {
    return told("notpicturetype",
                "The frame could not be saved as {file}: \"{extension}\" is not a picture type that can be written "
                "(use .png or .jpg).",
                {{"file", name}, {"extension", extension}});
  }
  const fs::path temporary = TemporaryBeside(target);
  bool written = false;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    // The flush is part of the test because a full disk may show only when buffered bytes are
    // written out. The enclosing block closes the file before it is renamed.
    written = out.is_open() && out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size())) &&
              out.flush();
  }
  std::error_code ec;
  if (written) fs::rename(temporary, target, ec);
  if (!written || ec) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return told("notwritten", "The frame could not be saved as {file}: the folder cannot be written to.",
                {{"file", name}});
  }
  return {};
}

}  // namespace playback
