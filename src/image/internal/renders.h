// The small grey renderings of a frame: 9 x 8 for the difference hash, 32 x 32 for the DCT hash,
// and the preview (longer side at most 256) with its 64-bin histogram.
//
//   GrayRenders g = renderGray(srgb);    // srgb: bytes R, G, B, A, premultiplied
//   g.preview.size() == g.width * g.height;
//
// Each render is an area average: every output pixel is the mean of the source area it covers,
// partial source pixels weighted by the share they cover, whatever the aspect ratio. Grey is the
// luma 0.299 R + 0.587 G + 0.114 B (in 8-bit fixed point: 77, 150, 29 over 256) of the sRGB values
// composited over black, rounded to a byte b, and each value is b / 255.
//
// A picture with transparent pixels is rendered over white as well (the same renders, with white
// where the picture lets the background through): black shapes on a transparent background all
// look alike over black, and white ones over white.
//
// The preview also comes in colour: the two colour-difference values of each preview pixel
// (blue minus luma and red minus luma, centred on 0.5; 0.5 and 0.5 for any grey), averaged like the
// grey values. Grey renders cannot see a change of hue at equal brightness; these can.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "image/internal/pixel_buffer.h"

namespace drevalon::image_internal {

struct GrayRenders {
  std::uint64_t dHash = 0;
  std::uint64_t pHash = 0;
  std::vector<double> preview;
  std::vector<double> previewBlue;  // blue difference per preview pixel, 0...1
  std::vector<double> previewRed;   // red difference per preview pixel, 0...1
  // Over white; for a picture without transparent pixels the hashes are those over black and the
  // preview is empty.
  std::uint64_t dHashOverWhite = 0;
  std::uint64_t pHashOverWhite = 0;
  std::vector<double> previewOverWhite;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::array<std::int64_t, 64> histogram{};
};

// Longer side at most 256: a frame within the limit keeps its size; otherwise the longer side
// becomes 256 and the shorter max(1, shorter * 256 / longer), truncated. A square counts its
// width as the longer side.
std::pair<std::int64_t, std::int64_t> previewSize(std::int64_t width, std::int64_t height);

GrayRenders renderGray(const PixelBuffer& srgb);

}  // namespace drevalon::image_internal
