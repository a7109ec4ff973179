#include "image/internal/svg_drawing.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/drevalon_error.h"
#include "image/image_reader.h"
#include "image/internal/frame_source.h"
#include "image/internal/image_bundle.h"
#include "platform/backend_library.h"
#include "platform/cancellation.h"
#include "platform/child_process.h"
#include "platform/logger.h"

namespace drevalon::image_internal {

namespace {

constexpr const char* kWorkerProgram = "drevalon-svg-worker";

// The worker's answer: a status (0 drawn, 1 not drawable), then the picture's width and height.
constexpr std::uint32_t kDrawn = 0;
constexpr std::uint32_t kNotDrawable = 1;
// The worker fits every drawing within 4096 x 4096 pixels' worth; rounding each side adds a little.
constexpr std::int64_t kLargestAnswer = std::int64_t{4097} * 4097;

const Logger& workerLog() {
  static const Logger logger("com.drevalon.image", "svg-worker");
  return logger;
}

std::mutex limitMutex;
std::chrono::milliseconds limitInForce = ImageReader::kDrawingTimeLimit;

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

std::unique_ptr<ChildProcess> startWorker() {
  const std::filesystem::path& program = workerProgram();
  if (program.empty()) throw DrevalonError::unreadableItem(drevalonLocalized(image_bundle::resource(
      "image.error.codecsMissing", "Not a decodable image: the image codecs are not installed")));
  std::string error;
  std::unique_ptr<ChildProcess> child = ChildProcess::start(program, {}, {}, error);
  if (!child) {
    workerLog().error("The SVG drawing worker could not be started: " + error);
    throwNotDecodable();
  }
  return child;
}

// Hands `document` to a worker: a waiting one, else a new one. A waiting worker that cannot take it
// (ended from outside while it waited) is replaced once.
// The request carries the drawing's time, by which the worker ends itself when nobody is left to
// kill it.
std::unique_ptr<ChildProcess> workerWith(std::span<const std::uint8_t> document, std::chrono::milliseconds limit) {
  const std::uint64_t header[2] = {document.size(), static_cast<std::uint64_t>(std::max<std::int64_t>(0, limit.count()))};
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::unique_ptr<ChildProcess> child = attempt == 0 ? workerPool().take() : nullptr;
    if (!child) child = startWorker();
    if (sendAll(child->channel(), header, sizeof header) && sendAll(child->channel(), document.data(), document.size())) {
      return child;
    }
    child->kill();
  }
  workerLog().error("The SVG drawing worker did not take the drawing");
  throwNotDecodable();
}

// Every way out but a whole answer kills the worker: it may still be drawing.
[[noreturn]] void failed(ChildProcess& child, Received received) {
  child.kill();
  if (received == Received::stopped) throw CancellationError();
  if (received == Received::timedOut) throw DrevalonError::unreadableItem(drevalonLocalized(drawingOutOfTimeReason()));
  workerLog().error("The SVG drawing worker ended without an answer");
  throwNotDecodable();
}

}  // namespace

std::chrono::milliseconds svgDrawingTimeLimit() {
  const std::lock_guard<std::mutex> lock(limitMutex);
  return limitInForce;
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

LocalizedStringResource drawingOutOfTimeReason() {
  return image_bundle::resource("image.error.drawingOutOfTime",
                                "The drawing could not be drawn in the time it may take (%lld s)",
                                {static_cast<long long>(ImageReader::wholeSeconds(ImageReader::kDrawingTimeLimit))});
}

PixelBuffer drawSVG(std::span<const std::uint8_t> document) {
  const std::stop_token stop = currentStopToken();
  checkCancellation(stop);
  const std::chrono::milliseconds limit = svgDrawingTimeLimit();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_ptr<ChildProcess> child = workerWith(document, limit);
  std::uint32_t header[3] = {};
  if (const Received r = receive(child->channel(), reinterpret_cast<std::uint8_t*>(header), sizeof header, deadline, stop);
      r != Received::done) {
    failed(*child, r);
  }
  const std::uint32_t status = header[0];
  const std::int64_t width = header[1];
  const std::int64_t height = header[2];
  if (status == kNotDrawable) {
    workerPool().give(std::move(child));
    throwNotDecodable();
  }
  if (status != kDrawn || width < 1 || height < 1 || width * height > kLargestAnswer) failed(*child, Received::broken);
  auto pixels = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(width * height * 4));
  if (const Received r = receive(child->channel(), pixels->data(), pixels->size(), deadline, stop); r != Received::done) {
    failed(*child, r);
  }
  workerPool().give(std::move(child));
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
