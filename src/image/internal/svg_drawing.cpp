#include "image/internal/svg_drawing.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/drevalon_error.h"
#include "image/image_reader.h"
#include "image/internal/frame_source.h"
#include "image/internal/image_bundle.h"
#include "image/internal/svg_worker_protocol.h"
#include "platform/backend_library.h"
#include "platform/cancellation.h"
#include "platform/child_process.h"
#include "platform/logger.h"

namespace drevalon::image_internal {

namespace {

namespace protocol = svg_worker;

constexpr const char* kWorkerProgram = "drevalon-svg-worker";

// A drawing may take a second more of processor time for each MiB of its document.
constexpr std::chrono::milliseconds kTimePerMebibyte{1000};

// The time in all a drawing may take is this many times its processor time: only a backstop, for a
// worker that draws on without being given the processor (a machine far too busy, a worker
// stopped) or that does not keep its own time.
constexpr int kWallClockFactor = 10;

// At most this many drawings are drawn at once in the process, each within its memory bound, so
// that the workers drawing together take at most twice the bound, beside the comparison itself and
// the few workers waiting in the pool, each holding little once its drawing is over
// (kSVGDrawingMemoryLimit).
constexpr std::size_t kDrawingsAtOnce = 2;

const Logger& workerLog() {
  static const Logger logger("com.drevalon.image", "svg-worker");
  return logger;
}

std::mutex limitMutex;
std::chrono::milliseconds limitInForce = ImageReader::kDrawingTimeLimit;
std::int64_t memoryInForce = kSVGDrawingMemoryLimit;
// A test's worker program in place of the one found (empty: none); waiting workers are then
// neither taken nor kept.
std::optional<std::filesystem::path> programForTesting;

// The worker program, beside the programs (the build tree) or beside the backends (installed).
const std::filesystem::path& workerProgram() {
  static const std::filesystem::path found = [] {
    std::string tried;
    std::filesystem::path file = findHelperProgram(kWorkerProgram, tried);
    if (file.empty()) workerLog().error("The SVG drawing worker is not installed (looked for " + tried + ")");
    return file;
  }();
  return found;
}

// Workers that have answered every request wait here for the next drawing, so that a folder of
// many small drawings does not start a process (and load librsvg and the fonts) for each. Never
// destroyed: at exit the program's end of each socket closes, and the workers end by themselves.
ChildProcessPool& workerPool() {
  static ChildProcessPool* const pool = new ChildProcessPool(4);
  return *pool;
}

// The places of the drawings drawn at once (kDrawingsAtOnce); a drawing waits for one, or for its
// task's cancellation. Never destroyed, as the pool.
class DrawingPlaces {
 public:
  // False when `stop` came first.
  bool take(const std::stop_token& stop) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!free_.wait(lock, stop, [this] { return taken_ < kDrawingsAtOnce; })) return false;
    ++taken_;
    return true;
  }
  void give() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      --taken_;
    }
    free_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any free_;
  std::size_t taken_ = 0;
};

DrawingPlaces& drawingPlaces() {
  static DrawingPlaces* const places = new DrawingPlaces();
  return *places;
}

class DrawingPlace {
 public:
  explicit DrawingPlace(const std::stop_token& stop) {
    if (!drawingPlaces().take(stop)) throw CancellationError();
  }
  ~DrawingPlace() { drawingPlaces().give(); }
  DrawingPlace(const DrawingPlace&) = delete;
  DrawingPlace& operator=(const DrawingPlace&) = delete;
};

enum class Received { done, broken, timedOut, stopped };

// Reads exactly `size` bytes from the worker by `deadline`.
Received receive(int fd, std::uint8_t* into, std::size_t size, std::chrono::steady_clock::time_point deadline,
                 const std::stop_token& stop) {
  while (size > 0) {
    switch (waitReadable(fd, deadline, stop)) {
      case WaitOutcome::stopped: return Received::stopped;
      case WaitOutcome::timedOut: return Received::timedOut;
      case WaitOutcome::ready: break;
    }
    const ssize_t got = ::recv(fd, into, size, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return Received::broken;
    into += got;
    size -= static_cast<std::size_t>(got);
  }
  return Received::done;
}

bool sendAll(int fd, const void* from, std::size_t size) {
  const auto* at = static_cast<const std::uint8_t*>(from);
  while (size > 0) {
    const ssize_t put = ::send(fd, at, size, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    at += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

std::unique_ptr<ChildProcess> startWorker(const std::filesystem::path& program) {
  if (program.empty()) throw DrevalonError::unreadableItem(drevalonLocalized(drawingProgramMissingReason()));
  std::string error;
  std::unique_ptr<ChildProcess> child = ChildProcess::start(program, {}, {}, error);
  if (!child) {
    workerLog().error("The SVG drawing worker could not be started: " + error);
    throwNotDecodable();
  }
  return child;
}

// The limits a drawing is drawn under, and the program that draws it, as they are when it begins.
struct Terms {
  protocol::RequestHeader request;
  std::chrono::milliseconds wall;
  std::filesystem::path program;
  bool pooled;
};

// The time a document of `bytes` adds to a drawing's processor time.
std::chrono::milliseconds timeForSize(std::size_t bytes) {
  return kTimePerMebibyte * static_cast<std::int64_t>(bytes >> 20);
}

// `timedBytes`: the bytes of the file the document was cleaned from, which its time grows with.
Terms termsFor(std::span<const std::uint8_t> document, std::size_t timedBytes) {
  const std::lock_guard<std::mutex> lock(limitMutex);
  const std::chrono::milliseconds processor = limitInForce + timeForSize(timedBytes);
  const std::chrono::milliseconds wall = svgDrawingWallClockLimit(processor);
  return {{document.size(), static_cast<std::uint64_t>(std::max<std::int64_t>(0, processor.count())),
           static_cast<std::uint64_t>(std::max<std::int64_t>(0, wall.count())),
           static_cast<std::uint64_t>(std::max<std::int64_t>(0, memoryInForce))},
          wall,
          programForTesting ? *programForTesting : workerProgram(),
          !programForTesting};
}

// Hands `document` to a worker: a waiting one, else a new one. A waiting worker that cannot take it
// (ended from outside while it waited) is replaced once.
std::unique_ptr<ChildProcess> workerWith(std::span<const std::uint8_t> document, const Terms& terms) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::unique_ptr<ChildProcess> child = attempt == 0 && terms.pooled ? workerPool().take() : nullptr;
    if (!child) child = startWorker(terms.program);
    if (sendAll(child->channel(), &terms.request, sizeof terms.request) &&
        sendAll(child->channel(), document.data(), document.size())) {
      return child;
    }
    child->kill();
  }
  workerLog().error("The SVG drawing worker did not take the drawing");
  throwNotDecodable();
}

// A worker that answered in full waits for the next drawing.
void keep(std::unique_ptr<ChildProcess> child, const Terms& terms) {
  if (terms.pooled) workerPool().give(std::move(child));
}

// The deepest nesting of elements in `document` as the cleaning writes it (well-formed, with no
// document type; a comment, a processing instruction or a section of character data is skipped, and
// so is a quoted attribute value, whatever it holds), the root at level 1; it stops counting past
// `bound`.
std::int64_t nestingDepth(std::span<const std::uint8_t> document, std::int64_t bound) {
  const auto* at = reinterpret_cast<const char*>(document.data());
  const char* const end = at + document.size();
  const auto past = [&](const char* from, std::string_view close) {
    const char* found = std::search(from, end, close.begin(), close.end());
    return found == end ? end : found + close.size();
  };
  std::int64_t depth = 0;
  std::int64_t deepest = 0;
  while (deepest <= bound && (at = static_cast<const char*>(std::memchr(at, '<', static_cast<std::size_t>(end - at)))) != nullptr) {
    ++at;
    if (at == end) break;
    const std::string_view rest(at, static_cast<std::size_t>(std::min<std::ptrdiff_t>(end - at, 8)));
    if (rest.starts_with("![CDATA[")) {
      at = past(at, "]]>");
    } else if (rest.starts_with("!--")) {
      at = past(at, "-->");
    } else if (rest.starts_with("?")) {
      at = past(at, "?>");
    } else if (rest.starts_with("/")) {
      --depth;
      at = past(at, ">");
    } else if (rest.starts_with("!")) {
      at = past(at, ">");
    } else {
      bool empty = false;
      while (at < end && *at != '>') {
        if (*at == '"' || *at == '\'') {
          const void* close = std::memchr(at + 1, *at, static_cast<std::size_t>(end - at - 1));
          at = close == nullptr ? end : static_cast<const char*>(close) + 1;
          continue;
        }
        empty = *at == '/';
        ++at;
      }
      deepest = std::max(deepest, depth + 1);
      if (!empty) ++depth;
    }
  }
  return deepest;
}

// Every way out but a whole answer kills the worker: it may still be drawing.
[[noreturn]] void failed(ChildProcess& child, Received received, std::size_t documentBytes) {
  child.kill();
  if (received == Received::stopped) throw CancellationError();
  if (received == Received::timedOut) {
    throw DrevalonError::unreadableItem(drevalonLocalized(drawingOutOfTimeReason(documentBytes)));
  }
  // The worker ended (a signal: librsvg's stack overflowed, or it panicked) or broke the protocol
  // while drawing: the drawing could not be drawn, which says nothing against the file.
  workerLog().error("The SVG drawing worker ended without an answer");
  throw DrevalonError::unreadableItem(drevalonLocalized(drawingProgramEndedReason()));
}

}  // namespace

std::chrono::milliseconds svgDrawingTimeLimit(std::size_t documentBytes) {
  const std::lock_guard<std::mutex> lock(limitMutex);
  return limitInForce + timeForSize(documentBytes);
}

std::chrono::milliseconds svgDrawingWallClockLimit(std::chrono::milliseconds processorTime) {
  return processorTime * kWallClockFactor;
}

ScopedSVGTimeLimitForTesting::ScopedSVGTimeLimitForTesting(std::chrono::milliseconds limit) {
  const std::lock_guard<std::mutex> lock(limitMutex);
  previous_ = limitInForce;
  limitInForce = limit;
}

ScopedSVGTimeLimitForTesting::~ScopedSVGTimeLimitForTesting() {
  const std::lock_guard<std::mutex> lock(limitMutex);
  limitInForce = previous_;
}

ScopedSVGMemoryLimitForTesting::ScopedSVGMemoryLimitForTesting(std::int64_t bytes) {
  const std::lock_guard<std::mutex> lock(limitMutex);
  previous_ = memoryInForce;
  memoryInForce = bytes;
}

ScopedSVGMemoryLimitForTesting::~ScopedSVGMemoryLimitForTesting() {
  const std::lock_guard<std::mutex> lock(limitMutex);
  memoryInForce = previous_;
}

ScopedSVGWorkerProgramForTesting::ScopedSVGWorkerProgramForTesting(std::filesystem::path program) {
  const std::lock_guard<std::mutex> lock(limitMutex);
  programForTesting = std::move(program);
}

ScopedSVGWorkerProgramForTesting::~ScopedSVGWorkerProgramForTesting() {
  const std::lock_guard<std::mutex> lock(limitMutex);
  programForTesting.reset();
}

LocalizedStringResource drawingOutOfTimeReason(std::size_t documentBytes) {
  const std::chrono::milliseconds processor = ImageReader::kDrawingTimeLimit + timeForSize(documentBytes);
  return image_bundle::resource(
      "image.error.drawingOutOfTime", "The drawing could not be drawn in the time it may take (%lld s of processor time, %lld s in all)",
      {static_cast<long long>(ImageReader::wholeSeconds(processor)),
       static_cast<long long>(ImageReader::wholeSeconds(svgDrawingWallClockLimit(processor)))});
}

LocalizedStringResource drawingNotWholeReason() {
  return image_bundle::resource("image.error.drawingNotWhole",
                                "The drawing could not be drawn in full: drawing it stopped part of the way through");
}

LocalizedStringResource drawingPictureNotDrawnReason() {
  return image_bundle::resource("image.error.drawingPictureNotDrawn",
                                "The drawing could not be drawn in full: a picture it holds could not be drawn");
}

LocalizedStringResource drawingTooDeepReason() {
  return image_bundle::resource("image.error.drawingTooDeep",
                                "The drawing could not be drawn: its elements are nested more than %lld levels deep",
                                {static_cast<long long>(kSVGDeepestNesting)});
}

LocalizedStringResource drawingOutOfMemoryReason() {
  return image_bundle::resource("image.error.drawingOutOfMemory", "The drawing could not be drawn in the memory it may take (%lld MiB)",
                                {static_cast<long long>(kSVGDrawingMemoryLimit >> 20)});
}

LocalizedStringResource drawingEntitiesTooLargeReason(std::uint64_t bound) {
  return image_bundle::resource("image.error.drawingEntitiesTooLarge",
                                "The drawing is too large to compare: its entities would add more than %lld MiB of text to it",
                                {static_cast<long long>((bound + (1 << 20) - 1) >> 20)});
}

LocalizedStringResource drawingProgramEndedReason() {
  return image_bundle::resource("image.error.drawingProgramEnded",
                                "The drawing could not be drawn: the program drawing it stopped without finishing it");
}

LocalizedStringResource drawingProgramMissingReason() {
  return image_bundle::resource("image.error.drawingProgramMissing",
                                "SVG drawings cannot be drawn: their drawing program, %@, is not installed",
                                {std::string(kWorkerProgram)});
}

namespace {

// The bytes a drawing's time is counted by: those of the file the cleaning wrote `document` from,
// as it says, else the document's own.
std::size_t timedBytes(std::span<const std::uint8_t> document) {
  std::uint64_t bytes = 0;
  if (protocol::leadingNumber(reinterpret_cast<const char*>(document.data()), document.size(),
                              protocol::kFileBytesInstruction, bytes)) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(bytes, std::uint64_t{1} << 40));
  }
  return document.size();
}

}  // namespace

PixelBuffer drawSVG(std::span<const std::uint8_t> document) {
  const std::stop_token stop = currentStopToken();
  checkCancellation(stop);
  if (nestingDepth(document, kSVGDeepestNesting) > kSVGDeepestNesting) {
    throw DrevalonError::unreadableItem(drevalonLocalized(drawingTooDeepReason()));
  }
  if (std::uint64_t bound = 0; protocol::leadingNumber(reinterpret_cast<const char*>(document.data()), document.size(),
                                                       protocol::kEntitiesPastInstruction, bound)) {
    throw DrevalonError::unreadableItem(drevalonLocalized(drawingEntitiesTooLargeReason(bound)));
  }
  const DrawingPlace place(stop);
  const std::size_t timed = timedBytes(document);
  const Terms terms = termsFor(document, timed);
  // The worker keeps the drawing's processor time itself and answers when it is over; the time in
  // all is counted here, from when the drawing is handed on.
  const auto deadline = std::chrono::steady_clock::now() + terms.wall;
  std::unique_ptr<ChildProcess> child = workerWith(document, terms);
  protocol::AnswerHeader answer{};
  if (const Received r = receive(child->channel(), reinterpret_cast<std::uint8_t*>(&answer), sizeof answer, deadline, stop);
      r != Received::done) {
    failed(*child, r, timed);
  }
  switch (answer.status) {
    case protocol::drawn: break;
    case protocol::notDrawable:
      keep(std::move(child), terms);
      throwNotDecodable();
    case protocol::notDrawnWhole:
      keep(std::move(child), terms);
      throw DrevalonError::unreadableItem(drevalonLocalized(drawingNotWholeReason()));
    case protocol::pictureNotDrawn:
      keep(std::move(child), terms);
      throw DrevalonError::unreadableItem(drevalonLocalized(drawingPictureNotDrawnReason()));
    // The worker ends after these (or should be let go: what it holds may be much).
    case protocol::outOfTime:
      child->kill();
      throw DrevalonError::unreadableItem(drevalonLocalized(drawingOutOfTimeReason(timed)));
    case protocol::outOfMemory:
      child->kill();
      throw DrevalonError::unreadableItem(drevalonLocalized(drawingOutOfMemoryReason()));
    default: failed(*child, Received::broken, timed);
  }
  const std::int64_t width = answer.width;
  const std::int64_t height = answer.height;
  if (!protocol::fitsTheLimits(width, height)) failed(*child, Received::broken, timed);
  auto pixels = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(width * height * 4));
  if (const Received r = receive(child->channel(), pixels->data(), pixels->size(), deadline, stop); r != Received::done) {
    failed(*child, r, timed);
  }
  keep(std::move(child), terms);
  PixelBuffer out;
  out.width = width;
  out.height = height;
  out.bytesPerRow = width * 4;
  out.hasAlpha = true;
  out.pixels = pixels->data();
  out.owner = std::move(pixels);
  return out;
}

}  // namespace drevalon::image_internal
