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
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "image/internal/pixel_buffer.h"
#include "image/internal/row_supply.h"
#include "image/internal/visible_move.h"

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

// A frame kept in little room, exactly: each row as its pixels' moves from the pixel on their left,
// in runs of pixels that repeat it, of small moves (a byte or two a pixel), of colours whose
// opacity is the left one's, and of pixels as they are; or, for a grainy row of one opacity when
// that is smaller, as its colour moves in a variable-length (Rice) code that spends about as many
// bits as the grain's spread needs. A drawing or a gradient takes a small part of its four bytes a
// pixel; an opaque photo one to two, the more the grainier.
//
//   CompactFrame kept = CompactFrame::of(frame);   // frame: bytes R, G, B, A per pixel
//   kept.row(y, out);                               // out: width * 4 bytes
class CompactFrame {
 public:
  static CompactFrame of(const PixelBuffer& frame);

  std::int64_t width() const { return width_; }
  std::int64_t height() const { return height_; }
  // The bytes it holds.
  std::size_t size() const;
  // Writes row `y` (width * 4 bytes) to `out`.
  void row(std::int64_t y, std::uint8_t* out) const;

 private:
  std::int64_t width_ = 0;
  std::int64_t height_ = 0;
  // The coded rows one after the other; where each starts, and their end.
  std::unique_ptr<std::uint8_t[]> data_;
  std::vector<std::size_t> rows_;
};

struct VisibleChange {
  std::int64_t visiblePixels = 0;
  // The pixels that moved beyond the differences in an 8 x 8 tile (of the frame's grid) where some
  // pixel moved visibly: the changed area of a visible change.
  std::int64_t changedPixels = 0;
  // Per pixel of the preview (previewSize of the frames, rows top first): the largest move of the
  // frame's pixels it covers that moved visibly, as the larger of the colour distance over 100 and
  // the opacity's move over 255; 0 where none moved visibly.
  std::vector<double> previewChange;
};

// Two frames of one size (sRGB, bytes R, G, B, A premultiplied) compared pixel by pixel at full
// size, for pictures whose stored colours are read alike, so that only an edit moves a pixel
// visibly: the Before's rows from a RowSource (row_supply.h), the After's frame in memory. Each
// pixel is judged by VisibleMove with `colourDifference` and `opacityDifference`, from rows y - 2
// to y + 2 of both sides. Rows from `differingRows` on are known to be the same on both sides (the
// caller's digests say so): the Before's rows past the two below them are not read.
//
//   VisibleChange v = compareVisibly(rows, b, 5.0, 25, b.height);
//   v.visiblePixels;              // how many pixels moved visibly
//   v.changedPixels;              // how many moved beyond the differences where a change is visible
//   v.previewChange[i];           // preview pixel i: its largest visible move, 0 when none
//
// The work is one pass over both frames, the Before's rows read in order a few MiB at a time with
// the two rows above and below each chunk at hand; rows that are the same are skipped whole,
// and a chunk with rows that differ is compared on a few threads for a large frame. Besides the
// After's frame it holds that chunk, the preview and two counts per 8 x 8 tile. Cancellation is checked between chunks; what
// the source throws (RowSource::read) is thrown as it is.
VisibleChange compareVisibly(RowSource& a, const PixelBuffer& b, double colourDifference, int opacityDifference,
                             std::int64_t differingRows = std::numeric_limits<std::int64_t>::max());
VisibleChange compareVisibly(const CompactFrame& a, const PixelBuffer& b, double colourDifference, int opacityDifference);

// The rows of a CompactFrame, unpacked on a few threads for a large frame.
class CompactRows final : public RowSource {
 public:
  explicit CompactRows(const CompactFrame& frame) : frame_(frame) {}
  std::int64_t width() const override { return frame_.width(); }
  std::int64_t height() const override { return frame_.height(); }
  void read(std::int64_t first, std::int64_t last, std::uint8_t* out) override;

 private:
  const CompactFrame& frame_;
};

}  // namespace drevalon::image_internal
