#include "mainwindow/recordingfiles/VideoFileWriter.h"

#include "platform/ThreadName.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace recording {
namespace {

constexpr int kIoBufferBytes = 64 * 1024;
constexpr char kFragmentFlags[] = "frag_keyframe+empty_moov+default_base_moof";
// Motion JPEG and MPEG-4 Part 2 at a fixed quantiser: 2 is best, 31 worst.
constexpr int kQuantiser = 4;

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

struct EncoderChoice {
  AVCodecID id = AV_CODEC_ID_NONE;
  const char* preferredEncoder = nullptr;
  AVPixelFormat pixels = AV_PIX_FMT_NONE;
};

std::optional<EncoderChoice> EncoderFor(const std::string& code, const AVOutputFormat* container) {
  if (code == "avc1" || code == "H264" || code == "h264" || code == "X264" || code == "x264")
    return EncoderChoice{AV_CODEC_ID_H264, "libx264", AV_PIX_FMT_YUV420P};
  if (code == "MJPG" || code == "mjpg") return EncoderChoice{AV_CODEC_ID_MJPEG, nullptr, AV_PIX_FMT_YUVJ420P};
  if (code == "mp4v" || code == "MP4V" || code == "FMP4" || code == "DIVX" || code == "XVID")
    return EncoderChoice{AV_CODEC_ID_MPEG4, nullptr, AV_PIX_FMT_YUV420P};
  if (code.size() != 4 || !container->codec_tag) return std::nullopt;
  const unsigned tag = MKTAG(code[0], code[1], code[2], code[3]);
  const AVCodecID id = av_codec_get_id(container->codec_tag, tag);
  if (id == AV_CODEC_ID_NONE) return std::nullopt;
  return EncoderChoice{id, nullptr, AV_PIX_FMT_NONE};
}

// Gives the pages of freed blocks back to the system. An encoder's frames are freed in the
// middle of the heap, where the allocator would otherwise keep them for the whole run.
void ReleaseFreedMemory() { ::malloc_trim(0); }

bool IsMp4Family(const AVOutputFormat* container) {
  const std::string name = container->name;
  return name == "mp4" || name == "mov" || name == "ipod" || name == "ismv" || name == "3gp";
}

}  // namespace

struct VideoFileWriter::State {
  // What Open was given, for the encoder that the first frame opens.
  const AVOutputFormat* container = nullptr;
  const AVCodec* encoder = nullptr;
  AVPixelFormat pixels = AV_PIX_FMT_NONE;
  cv::Size size;
  double fps = 0;
  WriterOptions options;
  bool started = false;  // the encoder is open and the file's header written
  std::string encoderError;

  int fd = -1;
  bool fragmented = false;
  AVFormatContext* format = nullptr;
  AVIOContext* io = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  AVFrame* picture = nullptr;
  AVFrame* passed = nullptr;  // a decoded picture handed to the encoder as it is
  AVPacket* packet = nullptr;
  SwsContext* scaler = nullptr;
  // Pushes whole fragments to the disk beside the encoding, so the writer never waits on it.
  std::thread syncer;
  std::mutex syncMutex;
  std::condition_variable syncWake;
  bool syncWanted = false;  // guarded by syncMutex
  bool syncStop = false;    // guarded by syncMutex
  std::atomic<int> syncErrno{0};
  int writeErrno = 0;     // the first failed write's errno
  std::int64_t written = 0;    // bytes the system took, in file order
  std::int64_t wholeEnd = 0;   // bytes up to the end of the last whole fragment
  long syncedAt = 0;           // frames written at the last fdatasync

  ~State() {
    const bool hadEncoder = codec != nullptr;
    StopSyncer();
    sws_freeContext(scaler);
    av_packet_free(&packet);
    av_frame_free(&picture);
    av_frame_free(&passed);
    avcodec_free_context(&codec);
    if (format) avformat_free_context(format);
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
    if (fd >= 0) ::close(fd);
    if (hadEncoder) ReleaseFreedMemory();
  }

  static int WritePacket(void* opaque, std::uint8_t* data, int size) {
    auto* self = static_cast<State*>(opaque);
    if (self->writeErrno) return AVERROR(self->writeErrno);
    int done = 0;
    while (done < size) {
      const ssize_t n = ::write(self->fd, data + done, std::size_t(size - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        self->writeErrno = n < 0 ? errno : EIO;
        self->written += done;
        return AVERROR(self->writeErrno);
      }
      done += int(n);
    }
    self->written += done;
    return size;
  }

  static std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<State*>(opaque);
    if (whence & AVSEEK_SIZE) {
      struct stat st {};
      return ::fstat(self->fd, &st) == 0 ? std::int64_t(st.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(self->fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : std::int64_t(at);
  }

  // Opens `codec` for the size, rate and options of Open; false with encoderError set.
  bool OpenEncoder();

  std::string WriteError(int code) const { return writeErrno ? std::strerror(writeErrno) : AvError(code); }

  void StartSyncer() {
    syncer = std::thread([this] {
      threads::NameThisThread("sync");
      std::unique_lock<std::mutex> lock(syncMutex);
      for (;;) {
        syncWake.wait(lock, [this] { return syncWanted || syncStop; });
        if (syncStop) return;
        syncWanted = false;
        lock.unlock();
        if (::fdatasync(fd) != 0 && syncErrno == 0) syncErrno = errno;
        lock.lock();
      }
    });
  }
  // Asks for a push of what was written so far; one that is asked while another runs is merged.
  void RequestSync() {
    {
      std::lock_guard<std::mutex> lock(syncMutex);
      syncWanted = true;
    }
    syncWake.notify_one();
  }
  void StopSyncer() {
    if (!syncer.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(syncMutex);
      syncStop = true;
    }
    syncWake.notify_one();
    syncer.join();
  }
};

VideoFileWriter::VideoFileWriter() = default;
VideoFileWriter::~VideoFileWriter() { Close(); }

bool VideoFileWriter::Fail(Fault fault, const std::string& reason) {
  lastFault = fault;
  errorText = reason;
  if (state && state->fd >= 0 && state->wholeEnd > 0) {
    // Cut a fragment that was only half written, which also gives back the space it took.
    if (::ftruncate(state->fd, off_t(state->wholeEnd)) != 0) {
      // The file stays longer; readers stop at the broken fragment.
    }
  }
  state.reset();
  return false;
}

bool VideoFileWriter::Open(const fs::path& file, const std::string& code, cv::Size size, double fps,
                           const WriterOptions& options) {
  Close();
  // The libraries' notes on each file (capabilities, settings) are not for the user.
  av_log_set_level(AV_LOG_ERROR);
  openedFile = file;
  framesWritten = 0;
  errorText.clear();
  lastFault = Fault::None;
  if (size.width <= 0 || size.height <= 0 || !(fps > 0) || !std::isfinite(fps))
    return Fail(Fault::Codec, "no frame size or rate to encode");

  const AVOutputFormat* container = av_guess_format(nullptr, file.filename().c_str(), nullptr);
  if (!container) return Fail(Fault::File, "no video container for this file name");
  const auto choice = EncoderFor(code, container);
  if (!choice) return Fail(Fault::Codec, "no encoder for the code \"" + code + "\"");
  const AVCodec* encoder = choice->preferredEncoder ? avcodec_find_encoder_by_name(choice->preferredEncoder) : nullptr;
  if (!encoder) encoder = avcodec_find_encoder(choice->id);
  if (!encoder) return Fail(Fault::Codec, "no encoder for the code \"" + code + "\"");
  if (avformat_query_codec(container, choice->id, FF_COMPLIANCE_NORMAL) != 1)
    return Fail(Fault::Codec, std::string("the container cannot hold ") + encoder->name);

  auto st = std::make_unique<State>();
  st->container = container;
  st->encoder = encoder;
  st->pixels = choice->pixels != AV_PIX_FMT_NONE ? choice->pixels
               : (encoder->pix_fmts ? encoder->pix_fmts[0] : AV_PIX_FMT_YUV420P);
  st->size = size;
  st->fps = fps;
  st->options = options;
  st->fragmented = options.fragmented && IsMp4Family(container);
  // The encoder is tried now, so a code that cannot encode is told before a recording, and let
  // go again: an idle writer holds no encoder (x264's frames take megabytes) until its first frame.
  if (!st->OpenEncoder()) return Fail(Fault::Codec, st->encoderError);
  avcodec_free_context(&st->codec);
  ReleaseFreedMemory();

  // Only now, with an encoder that works, is the file created or emptied.
  st->fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (st->fd < 0) return Fail(Fault::File, std::strerror(errno));
  state = std::move(st);
  return true;
}

bool VideoFileWriter::State::OpenEncoder() {
  codec = avcodec_alloc_context3(encoder);
  if (!codec) {
    encoderError = "out of memory";
    return false;
  }
  AVCodecContext* c = codec;
  c->width = size.width;
  c->height = size.height;
  c->framerate = av_d2q(fps, 100000);
  c->time_base = av_inv_q(c->framerate);
  c->gop_size = int(std::ceil(fps));  // a key frame, and so a fragment, at least every second
  c->pix_fmt = pixels;
  c->thread_count = 0;  // one per core
  if (encoder->id == AV_CODEC_ID_MJPEG) c->color_range = AVCOL_RANGE_JPEG;
  if (std::strcmp(encoder->name, "libx264") == 0) {
    av_opt_set(c->priv_data, "preset", options.x264Preset.c_str(), 0);
    if (!options.x264Tune.empty()) av_opt_set(c->priv_data, "tune", options.x264Tune.c_str(), 0);
    // FFmpeg's default of frame and slice threads would hand x264 frame threads, each holding
    // frames of its own, whatever the tune says.
    c->thread_type = FF_THREAD_SLICE;
  } else if (encoder->id == AV_CODEC_ID_MJPEG || encoder->id == AV_CODEC_ID_MPEG4) {
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = FF_QP2LAMBDA * kQuantiser;
  }
  if (container->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const int r = avcodec_open2(c, encoder, nullptr);
  if (r < 0) {
    encoderError = std::string(encoder->name) + ": " + AvError(r);
    avcodec_free_context(&codec);
    return false;
  }
  return true;
}

bool VideoFileWriter::Start() {
  State& st = *state;
  if (!st.OpenEncoder()) return Fail(Fault::Codec, st.encoderError);
  AVCodecContext* c = st.codec;
  st.picture = av_frame_alloc();
  st.packet = av_packet_alloc();
  if (!st.picture || !st.packet) return Fail(Fault::Codec, "out of memory");
  st.picture->format = c->pix_fmt;
  st.picture->width = c->width;
  st.picture->height = c->height;
  int r = av_frame_get_buffer(st.picture, 0);
  if (r < 0) return Fail(Fault::Codec, AvError(r));

  if ((r = avformat_alloc_output_context2(&st.format, st.container, nullptr, nullptr)) < 0)
    return Fail(Fault::File, AvError(r));
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
  if (!buffer) return Fail(Fault::File, "out of memory");
  // A fragmented file is written front to back; only the one-index form goes back to its start.
  st.io = avio_alloc_context(buffer, kIoBufferBytes, 1, &st, nullptr, &State::WritePacket,
                             st.fragmented ? nullptr : &State::Seek);
  if (!st.io) {
    av_free(buffer);
    return Fail(Fault::File, "out of memory");
  }
  if (st.fragmented) st.io->seekable = 0;
  st.format->pb = st.io;

  st.stream = avformat_new_stream(st.format, nullptr);
  if (!st.stream) return Fail(Fault::File, "out of memory");
  avcodec_parameters_from_context(st.stream->codecpar, c);
  st.stream->time_base = c->time_base;
  st.stream->avg_frame_rate = c->framerate;

  AVDictionary* muxerOptions = nullptr;
  if (st.fragmented) av_dict_set(&muxerOptions, "movflags", kFragmentFlags, 0);
  r = avformat_write_header(st.format, &muxerOptions);
  av_dict_free(&muxerOptions);
  if (r < 0) return Fail(st.writeErrno ? Fault::File : Fault::Codec, st.WriteError(r));
  avio_flush(st.io);
  if (st.writeErrno || st.io->error < 0) return Fail(Fault::File, st.WriteError(st.io->error));
  st.wholeEnd = st.written;
  if (st.options.syncFragments && st.fragmented) st.StartSyncer();
  st.started = true;
  return true;
}

bool VideoFileWriter::Drain(bool flushing) {
  State& st = *state;
  for (;;) {
    int r = avcodec_receive_packet(st.codec, st.packet);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) return Fail(Fault::Codec, AvError(r));
    const bool key = (st.packet->flags & AV_PKT_FLAG_KEY) != 0;
    av_packet_rescale_ts(st.packet, st.codec->time_base, st.stream->time_base);
    st.packet->stream_index = st.stream->index;
    r = av_interleaved_write_frame(st.format, st.packet);
    if (r < 0 || st.writeErrno) return Fail(Fault::File, st.WriteError(r));
    if (key && st.fragmented && !flushing) {
      // A key frame begins a fragment: the muxer has just handed over the whole one before it.
      avio_flush(st.io);
      if (st.writeErrno || st.io->error < 0) return Fail(Fault::File, st.WriteError(st.io->error));
      if (st.syncErrno) return Fail(Fault::File, std::strerror(st.syncErrno));
      // At most once a second: with only key frames (Motion JPEG) every frame ends a fragment.
      if (st.options.syncFragments && framesWritten - st.syncedAt >= st.codec->gop_size) {
        st.RequestSync();
        st.syncedAt = framesWritten;
      }
      st.wholeEnd = st.written;
    }
  }
}

bool VideoFileWriter::Write(const cv::Mat& frame) {
  if (!state) {
    if (errorText.empty()) errorText = "the writer is not open";
    return false;
  }
  if (frame.empty() || frame.type() != CV_8UC3) return Fail(Fault::Codec, "not an 8-bit colour frame");
  if (!state->started && !Start()) return false;
  State& st = *state;
  int r = av_frame_make_writable(st.picture);
  if (r < 0) return Fail(Fault::Codec, AvError(r));
  const bool sameSize = frame.cols == st.codec->width && frame.rows == st.codec->height;
  st.scaler = sws_getCachedContext(st.scaler, frame.cols, frame.rows, AV_PIX_FMT_BGR24, st.codec->width,
                                   st.codec->height, st.codec->pix_fmt, sameSize ? SWS_POINT : SWS_AREA, nullptr,
                                   nullptr, nullptr);
  if (!st.scaler) return Fail(Fault::Codec, "no conversion to the encoder's pixels");
  const std::uint8_t* source[1] = {frame.data};
  const int sourceStride[1] = {int(frame.step[0])};
  sws_scale(st.scaler, source, sourceStride, 0, frame.rows, st.picture->data, st.picture->linesize);
  st.picture->pts = framesWritten;
  if ((r = avcodec_send_frame(st.codec, st.picture)) < 0) return Fail(Fault::Codec, AvError(r));
  if (!Drain(false)) return false;
  ++framesWritten;
  return true;
}

bool VideoFileWriter::WriteDecoded(const AVFrame* frame) {
  if (!state) {
    if (errorText.empty()) errorText = "the writer is not open";
    return false;
  }
  if (!frame || frame->width <= 0 || frame->height <= 0 || frame->format < 0)
    return Fail(Fault::Codec, "not a decoded picture");
  if (!state->started && !Start()) return false;
  State& st = *state;
  AVFrame* send = nullptr;
  int r = 0;
  if (frame->format == st.codec->pix_fmt && frame->width == st.codec->width && frame->height == st.codec->height) {
    if (!st.passed && !(st.passed = av_frame_alloc())) return Fail(Fault::Codec, "out of memory");
    if ((r = av_frame_ref(st.passed, frame)) < 0) return Fail(Fault::Codec, AvError(r));
    // The encoder picks its own frame types.
    st.passed->pict_type = AV_PICTURE_TYPE_NONE;
    send = st.passed;
  } else {
    if ((r = av_frame_make_writable(st.picture)) < 0) return Fail(Fault::Codec, AvError(r));
    st.scaler = sws_getCachedContext(st.scaler, frame->width, frame->height, AVPixelFormat(frame->format),
                                     st.codec->width, st.codec->height, st.codec->pix_fmt, SWS_BICUBIC, nullptr,
                                     nullptr, nullptr);
    if (!st.scaler) return Fail(Fault::Codec, "no conversion to the encoder's pixels");
    sws_scale(st.scaler, frame->data, frame->linesize, 0, frame->height, st.picture->data, st.picture->linesize);
    send = st.picture;
  }
  send->pts = framesWritten;
  r = avcodec_send_frame(st.codec, send);
  if (send == st.passed) av_frame_unref(st.passed);
  if (r < 0) return Fail(Fault::Codec, AvError(r));
  if (!Drain(false)) return false;
  ++framesWritten;
  return true;
}

bool VideoFileWriter::Close() {
  if (!state) return true;
  if (!state->started) {
    // Nothing was written, so the file stays empty: no encoder is opened just to end it.
    const int fd = state->fd;
    state->fd = -1;
    state.reset();
    if (::close(fd) != 0) return Fail(Fault::File, std::strerror(errno));
    return true;
  }
  State& st = *state;
  const int r = avcodec_send_frame(st.codec, nullptr);
  if (r < 0 && r != AVERROR_EOF) return Fail(Fault::Codec, AvError(r));
  if (!Drain(true)) return false;
  const int t = av_write_trailer(st.format);
  if (t < 0 || st.writeErrno) return Fail(Fault::File, st.WriteError(t));
  avio_flush(st.io);
  if (st.writeErrno || st.io->error < 0) return Fail(Fault::File, st.WriteError(st.io->error));
  st.wholeEnd = st.written;
  st.StopSyncer();
  if (st.syncErrno) return Fail(Fault::File, std::strerror(st.syncErrno));
  if (st.options.syncFragments && ::fdatasync(st.fd) != 0) return Fail(Fault::File, std::strerror(errno));
  const int fd = st.fd;
  st.fd = -1;
  if (::close(fd) != 0) return Fail(Fault::File, std::strerror(errno));
  state.reset();
  return true;
}

std::optional<long> CountVideoFrames(const fs::path& file) {
  AVFormatContext* in = nullptr;
  // "file:" keeps a name with a colon from being read as a protocol.
  if (avformat_open_input(&in, ("file:" + file.string()).c_str(), nullptr, nullptr) < 0) return std::nullopt;
  int video = -1;
  for (unsigned i = 0; i < in->nb_streams; ++i)
    if (in->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      video = int(i);
      break;
    }
  if (video < 0) {
    avformat_close_input(&in);
    return std::nullopt;
  }
  AVPacket* packet = av_packet_alloc();
  long frames = 0;
  while (packet && av_read_frame(in, packet) >= 0) {
    if (packet->stream_index == video) ++frames;
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&in);
  return frames;
}

}  // namespace recording
