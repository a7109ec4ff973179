// ImageReader: turns the bytes of one image file into an ImageDocument.
//
// The first frame is read in full; of an animation (GIF, WebP) the later frames are counted and
// fingerprinted. Every frame is decoded on the whole canvas, so an animation is read only when its
// canvas is at most 2^24 pixels, it has at most 10 000 frames and all of them together cover at
// most 2^30 canvas pixels; a larger one is refused ("The animation is too large to compare (...)")
// before its first frame is decoded. JPEG, PNG, GIF, TIFF, BMP, WebP and
// ICO are decoded with Qt's image readers, HEIC/HEIF/AVIF with libheif, SVG drawn with librsvg
// at its own size (at most 4096 x 4096 pixels' worth; references to other files are never
// followed) in a worker process held to kDrawingTimeLimit; the container is recognised from its leading bytes, never from a file name. A
// picture whose data ends early (a cut JPEG, PNG, GIF or BMP) is not decodable. What the decoders
// say goes to the log ("com.drevalon.image", "decoder"), not to standard error. Metadata comes from
// Exiv2, the colour profile's name from lcms2, and the pixels are converted to sRGB with lcms2
// before they are hashed (a picture without a profile counts as sRGB).
//
//   ImageDocument d = ImageReader().read(std::span<const std::uint8_t>(bytes));
//
// Errors are DrevalonError::unreadableItem: "Not a decodable image" for anything that is not an
// image of a supported container or whose first frame cannot be decoded, and a message naming the
// size for a frame beyond kMaximumPixelCount (checked before any pixel buffer is allocated) or
// for an animation beyond the bounds above.
// The reader holds nothing between calls; reads on different threads may run at the same time.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>

#include "image/image_document.h"

namespace drevalon {

class ImageReader {
 public:
  // The largest frame the reader decodes: 2^28 pixels (1 GiB as RGBA). A 6000 x 4000 photo has
  // 24 million; a 65535 x 65535 header is refused before decoding.
  static constexpr std::int64_t kMaximumPixelCount = std::int64_t{1} << 28;

  // An SVG not drawn within this time is not compared ("The drawing could not be drawn in the time
  // it may take"): librsvg cannot stop a drawing once begun, so it draws in a process that is
  // killed then. A sanitized build runs many times slower, and its tests run on busy machines: its
  // limit is wider, so that what a test reads never depends on the machine's speed.
#if defined(__SANITIZE_ADDRESS__)
  static constexpr int kTimeScale = 20;
#else
  static constexpr int kTimeScale = 1;
#endif
  static constexpr std::chrono::milliseconds kDrawingTimeLimit{10'000 * kTimeScale};
  // A limit in whole seconds, rounded up, as the text that names it gives it.
  static constexpr std::int64_t wholeSeconds(std::chrono::milliseconds limit) {
    return std::chrono::ceil<std::chrono::seconds>(limit).count();
  }

  ImageDocument read(std::span<const std::uint8_t> bytes) const;
};

}  // namespace drevalon
