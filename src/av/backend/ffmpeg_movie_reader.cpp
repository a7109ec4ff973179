// The FFmpeg half of the movie reader, built into the backend drevalon_av_ffmpeg.so: everything
// that touches FFmpeg's objects. It reports plain values through av_backend.h; the module builds
// the MovieModel, the error texts and the exceptions from them (movie_reader.cpp).
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/avutil.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include "av/internal/av_backend.h"
#include "av/internal/av_media.h"

namespace drevalon {

namespace {

using av_backend::ReadOutcome;
using av_backend::ReadRequest;
using av_backend::ReadStatus;
using av_backend::SampledFrame;
using av_internal::GrayImage;

// How a read ends early inside the backend; turned into the outcome at the entry.
struct ReadFailure {
  std::string reason;
};
struct ReadCancelled {};

void checkCancelled(const ReadRequest& request) {
  if (request.cancelled != nullptr && request.cancelled(request.cancelContext)) throw ReadCancelled{};
}

// ---- What FFmpeg may do -------------------------------------------------------------------------

// Demuxers of the usual movie and sound containers. None of them opens further inputs with the
// options set below; playlist, concatenation and image-sequence demuxers are not among them.
constexpr const char* kDemuxerWhitelist = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,mpegts,mpeg,wav,mp3,flac,aiff,ogg,aac";

bool demuxerAllowed(const char* names) {
  // An input format's name may list several (the MP4 family is "mov,mp4,m4a,3gp,3g2,mj2").
  return names != nullptr && av_match_list(names, kDemuxerWhitelist, ',') > 0;
}

// Every nested open a demuxer might try (data references, playlists, side files) is refused: the
// only input is the one the reader hands over.
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

constexpr double kToleranceSeconds = 0.5;
constexpr double kSampleFractions[] = {0.1, 0.3, 0.5, 0.7, 0.9};
constexpr int kMaximumSampleEdge = 64;
// How far before the target a seek starts, tried in turn when a seek lands past its key frame.
constexpr double kSeekStepsBack[] = {0.0, 1.0, 3.0, 10.0};
// Work bounds of one frame sample on a damaged or crafted file: a sample that needs more is left out.
constexpr int kMaximumPacketsPerSample = 20'000;
constexpr int kMaximumFramesPerSample = 2'000;
// Frames above this many pixels are not decoded (8192 × 8192).
constexpr std::int64_t kMaximumPixels = std::int64_t{1} << 26;
constexpr int kIOBufferSize = 64 * 1024;

// ---- FFmpeg's messages --------------------------------------------------------------------------

// FFmpeg reports details only through its log. The reading thread collects the last error line,
// so a failure carries it, and notes when a demuxer refused a stream past its limit of streams;
// everything else FFmpeg logs is dropped rather than printed.
struct ReadLog {
  std::string lastError;
  bool tooManyStreams = false;
};
thread_local ReadLog* currentLog = nullptr;

void logToCurrentRead(void* avcl, int level, const char* format, va_list arguments) {
  if (level > AV_LOG_ERROR || currentLog == nullptr) return;
  char line[512];
  int printPrefix = 0;
  av_log_format_line2(avcl, level, format, arguments, line, sizeof line, &printPrefix);
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  // "Number of streams exceeds max_streams parameter (1000) ..."
  if (text.find("max_streams") != std::string::npos) currentLog->tooManyStreams = true;
  if (!text.empty()) currentLog->lastError = std::move(text);
}

class ErrorLineScope {
 public:
  ErrorLineScope() {
    static std::once_flag installed;
    std::call_once(installed, [] { av_log_set_callback(logToCurrentRead); });
    previous_ = currentLog;
    currentLog = &log_;
  }
  ~ErrorLineScope() { currentLog = previous_; }
  ErrorLineScope(const ErrorLineScope&) = delete;
  ErrorLineScope& operator=(const ErrorLineScope&) = delete;
  const std::string& line() const { return log_.lastError; }
  bool tooManyStreams() const { return log_.tooManyStreams; }

 private:
  ReadLog log_;
  ReadLog* previous_ = nullptr;
};

// The demuxers' limit of streams per file (FFmpeg's default for max_streams).
constexpr int kMaximumStreams = 1000;

std::string errorText(int code) {
  char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buffer, sizeof buffer);
  return buffer;
}

[[noreturn]] void fail(const std::string& reason) { throw ReadFailure{reason}; }

// A failure to open or probe: FFmpeg says "Cannot allocate memory" when a file declares more
// streams than the limit, which is no shortage of memory but a property of the file.
[[noreturn]] void failOpening(int code) {
  if (currentLog != nullptr && currentLog->tooManyStreams) {
    throw ReadFailure{"the file has too many streams (more than " + std::to_string(kMaximumStreams) + ")"};
  }
  throw ReadFailure{errorText(code)};
}

// ---- Input ----------------------------------------------------------------------------------------

// The bytes FFmpeg reads, from a file the reader opened or from memory.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual int read(std::uint8_t* buffer, int size) = 0;
  virtual std::int64_t size() const = 0;
  std::int64_t seek(std::int64_t offset, int whence) {
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) return size();
    std::int64_t base = 0;
    if (whence == SEEK_CUR) base = position_;
    else if (whence == SEEK_END) base = size();
    else if (whence != SEEK_SET) return AVERROR(EINVAL);
    if ((offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset) || base + offset < 0) {
      return AVERROR(EINVAL);
    }
    position_ = base + offset;
    return position_;
  }

 protected:
  std::int64_t position_ = 0;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  int read(std::uint8_t* buffer, int size) override {
    const auto total = static_cast<std::int64_t>(bytes_.size());
    if (position_ >= total) return AVERROR_EOF;
    const int n = static_cast<int>(std::min<std::int64_t>(size, total - position_));
    std::memcpy(buffer, bytes_.data() + position_, static_cast<std::size_t>(n));
    position_ += n;
    return n;
  }
  std::int64_t size() const override { return static_cast<std::int64_t>(bytes_.size()); }

 private:
  std::span<const std::uint8_t> bytes_;
};

// A regular file the module opened and checked; the descriptor stays the module's.
class FileSource final : public ByteSource {
 public:
  FileSource(int fd, std::int64_t size) : fd_(fd), size_(size) {}

  int read(std::uint8_t* buffer, int size) override {
    for (;;) {
      const ssize_t n = ::pread(fd_, buffer, static_cast<std::size_t>(size), position_);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return AVERROR(errno);
      if (n == 0) return AVERROR_EOF;
      position_ += n;
      return static_cast<int>(n);
    }
  }
  std::int64_t size() const override { return size_; }

 private:
  int fd_;
  std::int64_t size_;
};

int readPacket(void* opaque, std::uint8_t* buffer, int size) { return static_cast<ByteSource*>(opaque)->read(buffer, size); }
std::int64_t seekInput(void* opaque, std::int64_t offset, int whence) {
  return static_cast<ByteSource*>(opaque)->seek(offset, whence);
}
int interrupted(void* opaque) {
  const auto* request = static_cast<const ReadRequest*>(opaque);
  return request->cancelled != nullptr && request->cancelled(request->cancelContext) ? 1 : 0;
}

// ---- Owners of FFmpeg objects ---------------------------------------------------------------------

struct IOContextDeleter {
  void operator()(AVIOContext* io) const {
    if (io == nullptr) return;
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
};
struct FormatDeleter {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct ScaleDeleter {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct DictionaryDeleter {
  void operator()(AVDictionary* d) const { av_dict_free(&d); }
};

// ---- Frames -----------------------------------------------------------------------------------------

// The frame reduced to grey, at most 64 × 64, keeping its aspect (turned later, as it is shown).
std::optional<GrayImage> smallGrayImage(const AVFrame& frame, std::unique_ptr<SwsContext, ScaleDeleter>& scaler) {
  const int w = frame.width, h = frame.height;
  if (w <= 0 || h <= 0) return std::nullopt;
  const double scale = std::min({1.0, static_cast<double>(kMaximumSampleEdge) / w, static_cast<double>(kMaximumSampleEdge) / h});
  const int sw = std::clamp(static_cast<int>(std::lround(w * scale)), 1, kMaximumSampleEdge);
  const int sh = std::clamp(static_cast<int>(std::lround(h * scale)), 1, kMaximumSampleEdge);
  SwsContext* context = sws_getCachedContext(scaler.release(), w, h, static_cast<AVPixelFormat>(frame.format), sw, sh,
                                             AV_PIX_FMT_GRAY8, SWS_AREA, nullptr, nullptr, nullptr);
  scaler.reset(context);
  if (context == nullptr) return std::nullopt;
  // Limited-range luma is stretched to full range, so files that differ only in the range flag
  // still give the same grey values.
  int* inverseTable = nullptr;
  int* table = nullptr;
  int sourceRange = 0, destinationRange = 0, brightness = 0, contrast = 0, saturation = 0;
  if (sws_getColorspaceDetails(context, &inverseTable, &sourceRange, &table, &destinationRange, &brightness, &contrast,
                               &saturation) >= 0) {
    sourceRange = frame.color_range == AVCOL_RANGE_JPEG ? 1 : sourceRange;
    sws_setColorspaceDetails(context, inverseTable, sourceRange, table, 1, brightness, contrast, saturation);
  }
  const int stride = (sw + 63) / 64 * 64;
  std::unique_ptr<std::uint8_t, decltype(&av_free)> buffer(
      static_cast<std::uint8_t*>(av_mallocz(static_cast<std::size_t>(stride) * sh + 64)), &av_free);
  if (!buffer) return std::nullopt;
  std::uint8_t* destination[4] = {buffer.get(), nullptr, nullptr, nullptr};
  int destinationStride[4] = {stride, 0, 0, 0};
  if (sws_scale(context, frame.data, frame.linesize, 0, h, destination, destinationStride) != sh) return std::nullopt;
  GrayImage image;
  image.width = sw;
  image.height = sh;
  image.pixels.resize(static_cast<std::size_t>(sw) * sh);
  for (int y = 0; y < sh; ++y) {
    std::memcpy(image.pixels.data() + static_cast<std::size_t>(y) * sw, buffer.get() + static_cast<std::size_t>(y) * stride,
                static_cast<std::size_t>(sw));
  }
  return image;
}

// Samples the frames of one picture stream. Everything that fails here only leaves a sample out.
class FrameSampler {
 public:
  FrameSampler(AVFormatContext& format, int streamIndex, double startSeconds, double durationSeconds)
      : format_(format), stream_(*format.streams[streamIndex]), streamIndex_(streamIndex), start_(startSeconds),
        duration_(durationSeconds) {}

  std::vector<SampledFrame> sample(const ReadRequest& request) {
    std::vector<SampledFrame> samples;
    if (!openDecoder()) {
      for (std::size_t i = 0; i < std::size(kSampleFractions); ++i) checkCancelled(request);
      return samples;
    }
    for (double fraction : kSampleFractions) {
      checkCancelled(request);
      if (auto s = sampleAt(start_ + fraction * duration_)) samples.push_back(std::move(*s));
    }
    checkCancelled(request);
    return samples;
  }

 private:
  bool openDecoder() {
    const AVCodec* codec = avcodec_find_decoder(stream_.codecpar->codec_id);
    if (codec == nullptr) return false;
    decoder_.reset(avcodec_alloc_context3(codec));
    if (!decoder_ || avcodec_parameters_to_context(decoder_.get(), stream_.codecpar) < 0) return false;
    decoder_->pkt_timebase = stream_.time_base;
    decoder_->max_pixels = kMaximumPixels;
    // One thread: a sample decodes a handful of frames after a flush, where frame threads only add
    // their start-up (a context and frame pool per thread) and slice threads rarely have slices.
    decoder_->thread_count = 1;
    if (avcodec_open2(decoder_.get(), codec, nullptr) < 0) return false;
    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    if (!packet_ || !frame_) return false;
    std::size_t sideDataSize = 0;
    const std::uint8_t* matrix = av_stream_get_side_data(&stream_, AV_PKT_DATA_DISPLAYMATRIX, &sideDataSize);
    if (matrix != nullptr && sideDataSize >= 9 * sizeof(std::int32_t)) {
      std::int32_t values[9];
      std::memcpy(values, matrix, sizeof values);
      orientation_ = av_internal::displayOrientation(values);
    }
    return true;
  }

  std::optional<std::int64_t> toStreamTime(double seconds) const {
    const double ticks = seconds * stream_.time_base.den / stream_.time_base.num;
    if (!std::isfinite(ticks) || std::fabs(ticks) > 9.0e18) return std::nullopt;
    return static_cast<std::int64_t>(std::llround(ticks));
  }

  double toSeconds(std::int64_t ticks) const { return static_cast<double>(ticks) * av_q2d(stream_.time_base); }

  std::optional<SampledFrame> sampleAt(double target) {
    if (stream_.time_base.num <= 0 || stream_.time_base.den <= 0) return std::nullopt;
    const auto targetTicks = toStreamTime(target);
    const auto toleranceTicks = toStreamTime(kToleranceSeconds);
    if (!targetTicks || !toleranceTicks) return std::nullopt;
    // A key frame at most half a second after the target is cheaper to reach than decoding from
    // the one before it.
    std::int64_t seekTicks = *targetTicks;
    if (const AVIndexEntry* after = avformat_index_get_entry_from_timestamp(&stream_, *targetTicks, 0)) {
      if (after->timestamp >= *targetTicks && after->timestamp - *targetTicks <= *toleranceTicks) seekTicks = after->timestamp;
    }
    // Containers without an index (MPEG-TS) may land after the key frame the target needs, and
    // the decoder then shows nothing before the next one: step back further and try again.
    for (double stepBack : kSeekStepsBack) {
      const auto step = toStreamTime(stepBack);
      if (!step || seekTicks < std::numeric_limits<std::int64_t>::min() + *step) return std::nullopt;
      switch (Attempt attempt = decodeFrom(seekTicks - *step, target); attempt.outcome) {
        case Outcome::found: return attempt.sample;
        case Outcome::overshot: continue;
        case Outcome::failed: return std::nullopt;
      }
    }
    return std::nullopt;
  }

  enum class Outcome { found, overshot, failed };
  struct Attempt {
    Outcome outcome;
    std::optional<SampledFrame> sample;
  };

  // Seeks to the key frame at or before `seekTicks` and decodes forward to the first frame within
  // the tolerance of `target`.
  Attempt decodeFrom(std::int64_t seekTicks, double target) {
    if (av_seek_frame(&format_, streamIndex_, seekTicks, AVSEEK_FLAG_BACKWARD) < 0) return {Outcome::failed, {}};
    avcodec_flush_buffers(decoder_.get());

    int packets = 0, frames = 0;
    bool draining = false;
    for (;;) {
      // Take every frame the decoder has ready.
      for (;;) {
        const int received = avcodec_receive_frame(decoder_.get(), frame_.get());
        if (received == AVERROR(EAGAIN)) break;
        // The end of the stream before any frame: the seek may have landed too late.
        if (received == AVERROR_EOF && frames == 0) return {Outcome::overshot, {}};
        if (received < 0) return {Outcome::failed, {}};  // end of stream or a broken decoder
        struct Unref {
          AVFrame* f;
          ~Unref() { av_frame_unref(f); }
        } unref{frame_.get()};
        if (++frames > kMaximumFramesPerSample) return {Outcome::failed, {}};
        const std::int64_t pts = frame_->best_effort_timestamp;
        if (pts != AV_NOPTS_VALUE) {
          const double seconds = toSeconds(pts);
          if (seconds < target - kToleranceSeconds) continue;
          if (seconds > target + kToleranceSeconds) return {frames == 1 ? Outcome::overshot : Outcome::failed, {}};
        }
        auto sample = fingerprint(*frame_);
        return {sample ? Outcome::found : Outcome::failed, sample};
      }
      if (draining) return {Outcome::failed, {}};
      const int read = av_read_frame(&format_, packet_.get());
      if (read < 0) {
        draining = true;
        if (avcodec_send_packet(decoder_.get(), nullptr) < 0) return {Outcome::failed, {}};
        continue;
      }
      struct Unref {
        AVPacket* p;
        ~Unref() { av_packet_unref(p); }
      } unref{packet_.get()};
      if (packet_->stream_index != streamIndex_) continue;
      if (++packets > kMaximumPacketsPerSample) return {Outcome::failed, {}};
      // Frames shown before the window are never used; those that no other frame refers to need
      // not be decoded at all. The result is the same, with less work on long key-frame intervals.
      const bool beforeWindow = packet_->pts != AV_NOPTS_VALUE && toSeconds(packet_->pts) < target - kToleranceSeconds;
      decoder_->skip_frame = beforeWindow ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
      const int sent = avcodec_send_packet(decoder_.get(), packet_.get());
      // A damaged packet is skipped like a player would; the decoder resynchronises.
      if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) return {Outcome::failed, {}};
    }
  }

  std::optional<SampledFrame> fingerprint(const AVFrame& frame) {
    auto image = smallGrayImage(frame, scaler_);
    // The module draws the picture into its 9 × 8 grid, which needs at least one pixel.
    if (!image || image->width <= 0 || image->height <= 0) return std::nullopt;
    return SampledFrame{std::move(*image), orientation_.first, orientation_.second};
  }

  AVFormatContext& format_;
  AVStream& stream_;
  int streamIndex_;
  double start_;
  double duration_;
  std::pair<int, bool> orientation_{0, false};
  std::unique_ptr<AVCodecContext, CodecDeleter> decoder_;
  std::unique_ptr<AVPacket, PacketDeleter> packet_;
  std::unique_ptr<AVFrame, FrameDeleter> frame_;
  std::unique_ptr<SwsContext, ScaleDeleter> scaler_;
};

// ---- Reading ------------------------------------------------------------------------------------------

std::int64_t nonNegative(int value) { return value < 0 ? -static_cast<std::int64_t>(value) : value; }

// Whether a stream's index (for MP4 and QuickTime files, the complete sample table read at the
// start) places data past the end of the file: the file was cut off after it was written.
bool indexRunsPastEnd(AVFormatContext& format, std::int64_t fileSize) {
  if (fileSize <= 0) return false;
  for (unsigned i = 0; i < format.nb_streams; ++i) {
    AVStream* stream = format.streams[i];
    const int entries = avformat_index_get_entries_count(stream);
    for (int e = 0; e < entries; ++e) {
      const AVIndexEntry* entry = avformat_index_get_entry(stream, e);
      if (entry != nullptr && entry->pos >= 0 && entry->size > 0 && entry->pos > fileSize - entry->size) return true;
    }
  }
  return false;
}

void readFrom(ByteSource& source, const ReadRequest& request, ReadOutcome& model) {
  const std::string& probeName = request.probeName;
  checkCancelled(request);

  auto* ioBuffer = static_cast<std::uint8_t*>(av_malloc(kIOBufferSize));
  if (ioBuffer == nullptr) fail(errorText(AVERROR(ENOMEM)));
  std::unique_ptr<AVIOContext, IOContextDeleter> io(
      avio_alloc_context(ioBuffer, kIOBufferSize, 0, &source, readPacket, nullptr, seekInput));
  if (!io) {
    av_free(ioBuffer);
    fail(errorText(AVERROR(ENOMEM)));
  }

  AVFormatContext* raw = avformat_alloc_context();
  if (raw == nullptr) fail(errorText(AVERROR(ENOMEM)));
  raw->pb = io.get();
  raw->flags |= AVFMT_FLAG_CUSTOM_IO;
  raw->io_open = refuseNestedOpen;
  raw->interrupt_callback.callback = interrupted;
  raw->interrupt_callback.opaque = const_cast<ReadRequest*>(&request);

  const AVInputFormat* detected = nullptr;
  const int probed = av_probe_input_buffer2(io.get(), &detected, probeName.c_str(), raw, 0, 0);
  if (probed < 0 || detected == nullptr) {
    avformat_free_context(raw);
    checkCancelled(request);
    fail(errorText(probed < 0 ? probed : AVERROR_INVALIDDATA));
  }
  if (!demuxerAllowed(detected->name)) {
    avformat_free_context(raw);
    fail(std::string("unsupported container format (") + detected->name + ")");
  }

  AVDictionary* rawOptions = nullptr;
  av_dict_set(&rawOptions, "protocol_whitelist", "file", 0);
  av_dict_set(&rawOptions, "format_whitelist", kDemuxerWhitelist, 0);
  av_dict_set(&rawOptions, "enable_drefs", "0", 0);
  av_dict_set(&rawOptions, "use_absolute_path", "0", 0);
  std::unique_ptr<AVDictionary, DictionaryDeleter> options(rawOptions);
  rawOptions = options.release();
  const int opened = avformat_open_input(&raw, probeName.c_str(), detected, &rawOptions);
  options.reset(rawOptions);
  if (opened < 0) {  // avformat_open_input freed the context
    checkCancelled(request);
    failOpening(opened);
  }
  std::unique_ptr<AVFormatContext, FormatDeleter> format(raw);

  const int found = avformat_find_stream_info(format.get(), nullptr);
  checkCancelled(request);
  if (found < 0) failOpening(found);
  model.incomplete = indexRunsPastEnd(*format, source.size());

  model.durationSeconds = format->duration == AV_NOPTS_VALUE
                              ? std::numeric_limits<double>::quiet_NaN()
                              : static_cast<double>(format->duration) / AV_TIME_BASE;
  const double startSeconds =
      format->start_time == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(format->start_time) / AV_TIME_BASE;

  int firstVideoStream = -1;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream& stream = *format->streams[i];
    // Cover art that FFmpeg presents as a one-picture stream is metadata of the file, not a track.
    if (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
    const AVCodecParameters& parameters = *stream.codecpar;
    MovieModel::Track track;
    track.mediaType = av_internal::mediaTypeIdentifier(parameters.codec_type, parameters.codec_id, parameters.codec_tag);
    const bool hasParameters = parameters.codec_id != AV_CODEC_ID_NONE || parameters.codec_tag != 0;
    track.codec = av_internal::codecText(parameters.codec_tag, parameters.codec_id, hasParameters);
    if (parameters.codec_type == AVMEDIA_TYPE_VIDEO) {
      track.width = nonNegative(parameters.width);
      track.height = nonNegative(parameters.height);
      if (stream.avg_frame_rate.num > 0 && stream.avg_frame_rate.den > 0) {
        // Kept at single precision, as a nominal rate is.
        track.frameRate = static_cast<double>(static_cast<float>(av_q2d(stream.avg_frame_rate)));
      }
      if (firstVideoStream < 0) firstVideoStream = static_cast<int>(i);
    }
    model.tracks.push_back(std::move(track));
  }

  const AVDictionaryEntry* entry = nullptr;
  while ((entry = av_dict_get(format->metadata, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
    if (entry->key != nullptr && entry->value != nullptr) model.tags.emplace_back(entry->key, entry->value);
  }

  if (firstVideoStream >= 0 && model.durationSeconds > 0) {
    for (unsigned i = 0; i < format->nb_streams; ++i) {
      format->streams[i]->discard = static_cast<int>(i) == firstVideoStream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
    FrameSampler sampler(*format, firstVideoStream, startSeconds, model.durationSeconds);
    model.frames = sampler.sample(request);
  }
}

void readMovie(const ReadRequest& request, ReadOutcome& outcome) {
  ErrorLineScope log;
  try {
    outcome = ReadOutcome{};
    if (request.fd >= 0) {
      FileSource source(request.fd, request.fileSize);
      readFrom(source, request, outcome);
    } else {
      MemorySource source(request.bytes);
      readFrom(source, request, outcome);
    }
    outcome.status = ReadStatus::ok;
  } catch (const ReadFailure& failure) {
    outcome = ReadOutcome{};
    outcome.status = ReadStatus::unreadable;
    outcome.reason = failure.reason;
    // FFmpeg's own line about its stream limit speaks to programmers ("see the documentation").
    if (!log.tooManyStreams()) outcome.logLine = log.line();
  } catch (const ReadCancelled&) {
    outcome = ReadOutcome{};
    outcome.status = ReadStatus::cancelled;
  } catch (const std::bad_alloc&) {
    outcome = ReadOutcome{};
    outcome.status = ReadStatus::outOfMemory;
  }
}

constexpr av_backend::Table kTable{av_backend::kInterfaceVersion, sizeof(av_backend::Table), readMovie};

}  // namespace

}  // namespace drevalon

extern "C" __attribute__((visibility("default"))) const drevalon::av_backend::Table* drevalon_av_ffmpeg_backend(
    std::uint32_t version) {
  return version == drevalon::av_backend::kInterfaceVersion ? &drevalon::kTable : nullptr;
}
