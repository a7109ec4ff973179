// SVG drawings are drawn by librsvg in a process of our own, `drevalon-svg-worker` (beside the
// backends), because librsvg cannot stop a drawing once it has begun: a small file can keep it
// busy for hours. A drawing may take ImageReader::kDrawingTimeLimit of the worker's processor time,
// and a second more for each MiB of the file it was cleaned from (the file's own bytes, comments
// included, not what its entities expand to; counted by the worker on its own clock, so that a
// busy machine does not end a drawing), and kSVGDrawingMemoryLimit of memory; the worker is killed
// when its task is cancelled, or when many times its processor time has passed in all. Elements
// nested deeper than kSVGDeepestNesting are not drawn: librsvg draws them by recursion, and would
// run out of stack.
//
//   image_internal::PixelBuffer pixels = image_internal::drawSVG(cleanedDocument);
//   {
//     image_internal::ScopedSVGTimeLimitForTesting zero(std::chrono::milliseconds(0));
//     image_internal::drawSVG(cleanedDocument);   // throws DrevalonError::unreadableItem(out of time)
//   }
//
// The document must already be self-contained (the backend's cleaning): it is drawn from memory
// with no base address, so nothing it names outside itself is reached.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "core/localization.h"
#include "image/internal/pixel_buffer.h"

namespace drevalon::image_internal {

// The memory a drawing may take, its document included: its worker's data may grow by this much
// while it draws. librsvg takes about 740 MiB for a drawing of 95 MB holding a photo of 25
// megapixels inline. At most two drawings are drawn at once in a process, so that the workers
// drawing (2 GiB), those waiting (each keeps less than 16 MiB it does not use, beside about a
// megabyte of data) and the comparison of two such drawings (under 400 MB) stay within 2.5 GiB. A
// sanitized build takes more for the same drawing.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::int64_t kSVGDrawingMemoryLimit = std::int64_t{2048} << 20;
#else
inline constexpr std::int64_t kSVGDrawingMemoryLimit = std::int64_t{1024} << 20;
#endif

// The deepest that a drawing's elements may be nested, its root at the first level.
inline constexpr std::int64_t kSVGDeepestNesting = 256;

// The drawing's pixels (bytes R, G, B, A premultiplied, sRGB) at the size it asks for, at most
// 4096 x 4096 pixels' worth and 32 767 pixels a side (svg_worker_protocol.h). Throws
// CancellationError when the thread's current task is cancelled meanwhile (the worker is killed at
// once), else DrevalonError::unreadableItem with
//   drawingOutOfTimeReason()        when it is not drawn within its processor time or its time in all;
//   drawingOutOfMemoryReason()      when it needs more memory than it may take;
//   drawingNotWholeReason()         when librsvg stops part-way through it;
//   drawingPictureNotDrawnReason()  when an inline picture it holds is not drawn (librsvg's loader
//                                   refuses it, or a side of it is past what cairo draws at every scale);
//   drawingTooDeepReason()          when its elements are nested deeper than kSVGDeepestNesting;
//   drawingEntitiesTooLargeReason() when the cleaning found that its entities would expand it past
//                                   what a file of its size may add (svg_worker_protocol.h);
//   drawingProgramEndedReason()     when the worker ends without an answer (librsvg overflows its
//                                   stack or panics) or breaks the protocol;
//   drawingProgramMissingReason()   when the worker program is not installed;
//   "Not a decodable image"         when librsvg cannot read it or the worker cannot be run.
PixelBuffer drawSVG(std::span<const std::uint8_t> document);

// The processor time a drawing of `documentBytes` may take: ImageReader::kDrawingTimeLimit (unless
// a test has put another in force) and a second more for each whole MiB, so that a large but simple
// drawing (a photo held inline) is drawn with room to spare on a busy machine, where librsvg takes
// twice its quiet time or more.
std::chrono::milliseconds svgDrawingTimeLimit(std::size_t documentBytes);

// The time in all after which a drawing of `processorTime` is ended, whatever processor time it has
// had: many times that, a backstop for a machine far too busy or a worker held up.
std::chrono::milliseconds svgDrawingWallClockLimit(std::chrono::milliseconds processorTime);

// Why a drawing of `documentBytes` that was not drawn in its time is not compared (it names both
// of its limits).
LocalizedStringResource drawingOutOfTimeReason(std::size_t documentBytes = 0);
// Why a drawing librsvg stopped part-way is not compared: what was drawn is not the drawing.
LocalizedStringResource drawingNotWholeReason();
// Why a drawing one of whose inline pictures was not drawn is not compared.
LocalizedStringResource drawingPictureNotDrawnReason();
// Why a drawing whose elements are nested deeper than kSVGDeepestNesting is not compared (it names
// the bound).
LocalizedStringResource drawingTooDeepReason();
// Why a drawing that needed more memory than kSVGDrawingMemoryLimit is not compared.
LocalizedStringResource drawingOutOfMemoryReason();
// Why a drawing whose entities would add more than `bound` bytes of text to it (a bound the cleaning
// names: svg_worker_protocol.h) is not compared; it names the bound in whole MiB.
LocalizedStringResource drawingEntitiesTooLargeReason(std::uint64_t bound);
// Why a drawing whose worker ended without an answer (a crash) is not compared.
LocalizedStringResource drawingProgramEndedReason();
// Why no drawing is drawn without the worker program (it names the program).
LocalizedStringResource drawingProgramMissingReason();

// For tests only: `limit` is in force in the whole process while this lives; the one before comes
// back when it ends. Not to be nested across threads.
class ScopedSVGTimeLimitForTesting {
 public:
  explicit ScopedSVGTimeLimitForTesting(std::chrono::milliseconds limit);
  ~ScopedSVGTimeLimitForTesting();
  ScopedSVGTimeLimitForTesting(const ScopedSVGTimeLimitForTesting&) = delete;
  ScopedSVGTimeLimitForTesting& operator=(const ScopedSVGTimeLimitForTesting&) = delete;

 private:
  std::chrono::milliseconds previous_;
};

// For tests only: a drawing may take `bytes` of memory while this lives (the messages still name
// kSVGDrawingMemoryLimit). Not to be nested across threads.
class ScopedSVGMemoryLimitForTesting {
 public:
  explicit ScopedSVGMemoryLimitForTesting(std::int64_t bytes);
  ~ScopedSVGMemoryLimitForTesting();
  ScopedSVGMemoryLimitForTesting(const ScopedSVGMemoryLimitForTesting&) = delete;
  ScopedSVGMemoryLimitForTesting& operator=(const ScopedSVGMemoryLimitForTesting&) = delete;

 private:
  std::int64_t previous_;
};

// For tests only: drawings are drawn by `program` while this lives, an empty path standing for a
// worker program that is not installed; no waiting worker is taken or kept meanwhile. Not to be
// nested.
class ScopedSVGWorkerProgramForTesting {
 public:
  explicit ScopedSVGWorkerProgramForTesting(std::filesystem::path program);
  ~ScopedSVGWorkerProgramForTesting();
  ScopedSVGWorkerProgramForTesting(const ScopedSVGWorkerProgramForTesting&) = delete;
  ScopedSVGWorkerProgramForTesting& operator=(const ScopedSVGWorkerProgramForTesting&) = delete;
};

}  // namespace drevalon::image_internal
