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
#include <memory>
#include <utility>
#include <vector>

#include "image/internal/pixel_buffer.h"
#include "image/internal/row_supply.h"

namespace drevalon::image_internal {

// Whether a person would see one pixel move between two pictures of one size, decided from the
// 3 x 3 neighbourhood of the pixel on each side. A pixel moved when its colour moved by more than
// `colourDifference` units of CIE76 (Euclidean in L*a*b*, D65) over black, or over white where either
// side lets the background through, or its opacity by more than `opacityDifference` (a byte value).
// Such a move is still not one a person sees when it is either:
// - an edge that moved by less than about half a pixel: each side's pixel lies within those same
//   differences of the range of colours (each byte of R, G, B, A on its own) of the other side's
//   3 x 3 neighbourhood, so it is a blend of what the other picture shows around it, and it moved
//   by at most 0.4 of the span of both neighbourhoods' colours (the length of that range's
//   diagonal). Anti-aliasing blends an edge pixel from the colours on either side in proportion to
//   its coverage, so an edge moved by a fraction f of a pixel moves its pixels by about f of that
//   span: less than half stays within 0.4 with room for the rasteriser's rounding of coverage. A
//   shape moved by a whole pixel, or a stroke made half again as wide, moves some pixel by half the
//   span or more; a recoloured area or line moves its own colour out of the other side's range.
// - a few scattered pixels that moved slightly: it moved by at most twice those differences, and
//   no other pixel of its neighbourhood moved by more than them (an encoder's rounding).
//
//   VisibleMove rule(5.0, 25);                 // one per thread: it keeps colour conversions
//   const std::uint8_t* before[3] = {rowA(y - 1), rowA(y), rowA(y + 1)};   // rowA(y) for a missing row
//   const std::uint8_t* after[3] = {rowB(y - 1), rowB(y), rowB(y + 1)};
//   double m = rule(before, after, width, x);  // 0, or how far pixel x of row y moved visibly
//
// Rows are width * 4 bytes, R, G, B, A premultiplied; at the top and bottom border the middle row
// stands for the missing one (the same pointer), and columns x - 1 and x + 1 are clamped to the
// row. The result is the larger of the colour distance over 100 and the opacity's move over 255,
// or 0 when the pixel did not move visibly. The rule looks at no row but those three, so a driver
// may supply them as it likes, walking the rows in any order.
class VisibleMove {
 public:
  VisibleMove(double colourDifference, int opacityDifference);
  ~VisibleMove();
  VisibleMove(const VisibleMove&) = delete;
  VisibleMove& operator=(const VisibleMove&) = delete;

  double operator()(const std::uint8_t* const before[3], const std::uint8_t* const after[3], std::int64_t width,
                    std::int64_t x);

 private:
  struct Conversions;
  double colourDifference_;
  int opacityDifference_;
  std::unique_ptr<Conversions> lab_;
};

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
  // Per pixel of the preview (previewSize of the frames, rows top first): the largest move of the
  // frame's pixels it covers that moved visibly, as the larger of the colour distance over 100 and
  // the opacity's move over 255; 0 where none moved visibly.
  std::vector<double> previewChange;
};

// Two frames of one size (sRGB, bytes R, G, B, A premultiplied) compared pixel by pixel at full
// size, for pictures whose stored colours are read alike, so that only an edit moves a pixel
// visibly: the Before's rows from a RowSource (row_supply.h), the After's frame in memory. Each
// pixel is judged by VisibleMove with `colourDifference` and `opacityDifference`, from rows y - 1,
// y and y + 1 of both sides.
//
//   VisibleChange v = compareVisibly(rows, b, 5.0, 25);
//   v.visiblePixels;              // how many pixels moved visibly
//   v.previewChange[i];           // preview pixel i: its largest visible move, 0 when none
//
// The work is one pass over both frames, the Before's rows read in order a few MiB at a time with
// the row above and the row below each chunk at hand; rows that are the same are skipped whole,
// and a chunk with rows that differ is compared on a few threads for a large frame. Besides the
// After's frame it holds that chunk and the preview. Cancellation is checked between chunks; what
// the source throws (RowSource::read) is thrown as it is.
VisibleChange compareVisibly(RowSource& a, const PixelBuffer& b, double colourDifference, int opacityDifference);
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
