// SVG drawings are drawn by librsvg in a process of our own, `drevalon-svg-worker` (beside the
// backends), because librsvg cannot stop a drawing once it has begun: a small file can keep it
// busy for hours. The worker is killed when the drawing's time is over or its task is cancelled.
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
#include <cstdint>
#include <span>

#include "core/localization.h"
#include "image/internal/pixel_buffer.h"

namespace drevalon::image_internal {

// The drawing's pixels (bytes R, G, B, A premultiplied, sRGB) at the size it asks for, at most
// 4096 x 4096 pixels' worth. Throws DrevalonError::unreadableItem with drawingOutOfTimeReason() when
// it is not drawn within the limit, CancellationError when the thread's current task is cancelled
// meanwhile (the worker is killed at once), and "Not a decodable image" when librsvg cannot draw it
// or the worker cannot be run.
PixelBuffer drawSVG(std::span<const std::uint8_t> document);

// The time a drawing may take; ImageReader::kDrawingTimeLimit unless a test has put another in force.
std::chrono::milliseconds svgDrawingTimeLimit();

// Why a drawing that was not drawn in its time is not compared.
LocalizedStringResource drawingOutOfTimeReason();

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

}  // namespace drevalon::image_internal
