// The pixels of a decoded picture as the module sees them: 4 bytes per pixel, rows `bytesPerRow`
// bytes apart. The codec backend decodes into buffers of its own and hands them over as they are;
// `owner` keeps such a buffer alive and releases it with the last copy, so a picture of a
// gigabyte crosses without being copied and the module needs no image library of its own.
//
//   PixelBuffer p = frame.image;
//   const std::uint8_t* r = p.row(y);   // r[4 * x + 0..3]: the bytes of pixel x
#pragma once

#include <cstdint>
#include <memory>

namespace drevalon::image_internal {

struct PixelBuffer {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t bytesPerRow = 0;
  // Whether the fourth byte of a pixel is a real alpha (else every pixel is opaque, A = 255).
  bool hasAlpha = false;
  const std::uint8_t* pixels = nullptr;
  std::shared_ptr<const void> owner;

  bool isNull() const { return pixels == nullptr; }
  const std::uint8_t* row(std::int64_t y) const { return pixels + y * bytesPerRow; }
};

}  // namespace drevalon::image_internal
