/*
 * Reads a movie from a path or from memory by handing a ReadRequest to a backend function table
 * and turning its ReadOutcome into a MovieModel. The table comes from a linked-in entry point when
 * one exists, otherwise from a library opened once per process. Both public reads go through
 * readThrough, which binds a cancellation callback to the current stop token, maps each failure
 * status to an exception and fingerprints each sampled frame. For a path, OpenFile refuses
 * anything but a regular file and keeps the descriptor open for the whole backend read.
 */
#include "av/movie_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <new>
#include <stop_token>

#include "algorithms/perceptual_hash.h"
#include "av/internal/av_backend.h"
#include "av/internal/av_media.h"
#include "core/drevalon_error.h"
#include "platform/backend_library.h"
#include "platform/cancellation.h"
#include "platform/logger.h"
#include "platform/unicode.h"

namespace drevalon {

namespace av_internal {

// Passes a check that accepts a table only when its read entry is set, so readThrough can call it
// without testing for null.
const av_backend::Table* loadedBackendTable(std::string& error) {
  return openBackendTable<av_backend::Table>(
      av_backend::kLibraryName, av_backend::kEntrySymbol, av_backend::kInterfaceVersion,
      [](const av_backend::Table& t) { return t.read != nullptr; }, error);
}

}  // namespace av_internal

namespace {

// The backend in use: its code linked into the program (the fuzz target, the module's tests), else
// the library, opened once for the whole process on first use. Null
// when neither can be had; the reason is logged once.
const av_backend::Table* backendTable() {
  // Checked on every call and never cached, so a linked-in backend always wins over the library.
  if (drevalon_av_ffmpeg_backend != nullptr) return drevalon_av_ffmpeg_backend(av_backend::kInterfaceVersion);
  // A function-local static is initialised once, even under concurrent first calls, so the library
  // is opened and any failure is logged a single time; a null result is kept too and is not
  // retried.
  static const av_backend::Table* const table = [] {
    std::string error;
    const av_backend::Table* loaded = av_internal::loadedBackendTable(error);
    if (loaded == nullptr) Logger("com.drevalon.av", "backend").error("The movie reader could not be loaded: " + error);
    return loaded;
  }();
  return table;
}

// The backend's cancel hook; the context must point at a std::stop_token, as readThrough sets it.
bool stopRequested(void* context) { return static_cast<const std::stop_token*>(context)->stop_requested(); }

MovieModel readThrough(av_backend::ReadRequest& request, const std::string& name) {
  const std::stop_token stop = currentStopToken();
  checkCancellation(stop);
  const av_backend::Table* table = backendTable();
  if (table == nullptr) throw DrevalonError::unreadableItem(name + ": cannot be read as a movie: the movie reader is not installed");
  request.cancelled = stopRequested;
  // Points at the local token, which is valid only while table->read runs; the const_cast only
  // fits the void* slot.
  request.cancelContext = const_cast<std::stop_token*>(&stop);

  av_backend::ReadOutcome outcome;
  table->read(request, outcome);
  switch (outcome.status) {
    case av_backend::ReadStatus::ok: break;
    case av_backend::ReadStatus::cancelled:
      // Throws the stop's own error when a stop was requested; if the backend reported
      // cancellation without one, a plain CancellationError still ends the read.
      checkCancellation(stop);
      throw CancellationError();
    case av_backend::ReadStatus::outOfMemory: throw std::bad_alloc();
    case av_backend::ReadStatus::unreadable: {
      std::string text = name + ": cannot be read as a movie: " + outcome.reason;
      // FFmpeg's lines may quote bytes of the file.
      if (!outcome.logLine.empty() && outcome.logLine != outcome.reason) {
        text += " (" + unicode::sanitizeUTF8(outcome.logLine) + ")";
      }
      throw DrevalonError::unreadableItem(text);
    }
  }

  MovieModel model;
  model.durationSeconds = outcome.durationSeconds;
  model.incomplete = outcome.incomplete;
  model.tracks = std::move(outcome.tracks);
  // Values come from the file as bytes; shown and saved as text, they must be UTF-8.
  for (auto& tag : outcome.tags) tag.second = unicode::sanitizeUTF8(tag.second);
  model.metadata = av_internal::commonMetadata(outcome.tags);
  for (const av_backend::SampledFrame& frame : outcome.frames) {
    // Each frame is turned upright by its quarter turns and mirror flag before it is reduced to a
    // gray grid; a frame that yields no grid is skipped, so a model can hold fewer samples than
    // there were frames.
    const auto grid = av_internal::gray9x8(av_internal::orient(frame.image, frame.quarterTurns, frame.mirror));
    if (!grid) continue;
    double sum = 0;
    for (double v : *grid) sum += v;
    // Stores the dHash together with the mean of the 72 cells of the 9×8 grid.
    model.frameSamples.push_back(MovieModel::FrameSample{PerceptualHash::dHash(*grid), sum / 72.0});
  }
  return model;
}

// An open regular file; FIFOs, devices and folders are refused.
class OpenFile {
 public:
  OpenFile(const std::filesystem::path& url, const std::string& name) {
    // Non-blocking, so a FIFO cannot stall the open; it is refused right after.
    fd_ = ::open(url.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
      throw std::filesystem::filesystem_error("cannot open the movie", url, std::error_code(errno, std::generic_category()));
    }
    struct stat info {};
    // Closes here because the destructor never runs when the constructor throws.
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd_);
      throw DrevalonError::unreadableItem(name + ": cannot be read as a movie: not a regular file");
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    size_ = info.st_size;
  }
  ~OpenFile() { ::close(fd_); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  int descriptor() const { return fd_; }
  std::int64_t size() const { return size_; }

 private:
  int fd_ = -1;
  std::int64_t size_ = 0;
};

}  // namespace

MovieModel MovieReader::read(const std::filesystem::path& url, const std::string& role) const {
  const std::string name = displayNameForPath(url) + (role.empty() ? "" : " (" + role + ")");
  OpenFile file(url, name);
  av_backend::ReadRequest request;
  request.fd = file.descriptor();
  request.fileSize = file.size();
  request.probeName = url.string();
  // file lives until readThrough returns, so the descriptor stays open for the whole backend read.
  return readThrough(request, name);
}

MovieModel MovieReader::read(std::span<const std::uint8_t> bytes, const std::string& nameHint) const {
  av_backend::ReadRequest request;
  request.bytes = bytes;
  request.probeName = nameHint;
  // Only the name used in error texts is sanitised; the backend gets the hint unchanged for
  // container detection.
  return readThrough(request, unicode::sanitizeUTF8(nameHint));
}

}  // namespace drevalon
