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

namespace drevalon::image_internal {

// Whether a person would see one pixel move between two pictures of one size, decided from what
// they see of the small area around it. A pixel moved when its colour moved by more than
// `colourDifference` units of CIE76 (Euclidean in L*a*b*, D65) over black, or over white where either
// side lets the background through, or its opacity by more than `opacityDifference` (a byte value).
// What the eye sees of that move is the move spread over the 5 x 5 area around the pixel: the moves
// of the area's pixels in lightness (L*) and in the two opponent colours (a*, red-green; b*,
// yellow-blue), each with its sign, are weighted by a small kernel, the colours' wider than the
// lightness's (the eye resolves finer detail in lightness), over black and over white, and the
// opacity's like the lightness's; nothing moves beyond the picture's border, so a pixel on the
// border is judged as one inside. The spread move, in multiples of the differences, decides:
// - an area of one colour on each side, recoloured, is seen at once;
// - a move spread beyond 1.25 is seen, whatever made it;
// - below that, a slight move (at most twice the differences), or any move amid re-encoding's noise
//   (some pixel of the area moved within the differences), is not seen when its visible company is
//   too little: the moves of the area's pixels that moved beyond the differences, spread alone, do
//   not pass a third (the moves within the differences add to the spread but are no edit);
// - a line or a dot one or two pixels across, recoloured, is no moved edge: along a row or a column
//   the pixel (and at most one beside it that moved the same way) lies between two pixels that
//   stayed and are alike, and its neighbours along it are of the line or of the ground; amid noise a
//   dot alone is not enough, a neighbour along it must have moved as it did;
// - an edge or a shape that moved (each side's pixel within twice the differences of the range of
//   the colours around it on both sides and the other side's pixel, or of the background where
//   those let it through; and the After's pixel a blend of the Before's and one or two colours
//   around it, or the other way) is seen when its spread move passes 1.25: an edge moved by a
//   fraction of a pixel is not; a line, a dot or a shape moved by a whole pixel or half of one is;
// - any other move (a new colour, a recoloured line or dot) is seen when it moved by more than twice
//   the differences, or when its spread move passes a third (a slight move of a few pixels
//   together); a lone pixel's slight move is not, nor, amid noise, one whose lightness moved by less
//   than about 2.4 times the differences.
//
//   VisibleMove rule(5.0, 25);                 // one per thread: it keeps colour conversions
//   const std::uint8_t* before[5] = {rowA(y - 2), rowA(y - 1), rowA(y), rowA(y + 1), rowA(y + 2)};
//   const std::uint8_t* after[5] = {rowB(y - 2), ..., rowB(y + 2)};   // the nearest row for a missing one
//   double m = rule(before, after, width, x);  // > 0 moved visibly, < 0 moved but not visibly, 0 not moved
//
// Rows are width * 4 bytes, R, G, B, A premultiplied; at the top and bottom border the nearest row
// stands for a missing one (the same pointer), and columns past the row's ends are clamped to it.
// The result's size is the larger of the colour distance over 100 and the opacity's move over 255:
// positive when the pixel moved visibly, negative when it moved beyond the differences but not
// visibly, 0 when it did not move beyond them. The rule looks at no row but those five, so a
// driver may supply them as it likes, walking the rows in any order, with one condition: an After
// row given keeps its pixels at its address while the rule lives (as in one whole frame), since a
// pixel whose left neighbour was told an area of one colour is told by its right column alone when
// the rows given are at the same addresses.
class VisibleMove {
 public:
  VisibleMove(double colourDifference, int opacityDifference);
  ~VisibleMove();
  VisibleMove(const VisibleMove&) = delete;
  VisibleMove& operator=(const VisibleMove&) = delete;

  double operator()(const std::uint8_t* const before[5], const std::uint8_t* const after[5], std::int64_t width,
                    std::int64_t x);

 private:
  struct AreaMove {
    double colour;   // CIE76 units
    double opacity;  // a byte value
    // The same, of only the area's pixels that moved beyond the limits.
    double visibleColour;
    double visibleOpacity;
    // Whether some pixel of the area moved, but within the limits: re-encoding's noise.
    bool noise;
  };
  AreaMove areaMove(const std::uint8_t* const before[5], const std::uint8_t* const after[5], std::int64_t width,
                    std::int64_t x);
  // Whether two pixels are the same within the limits.
  bool withinLimits(const std::uint8_t* u, const std::uint8_t* v);
  // Whether the pixel belongs to a line or a dot one or two pixels across, along a row or a column,
  // whose sides stayed and are alike; a dot alone only where the area is `quiet` (no pixel of it
  // moved within the limits, as re-encoding moves them).
  bool thinFeature(const std::uint8_t* const before[5], const std::uint8_t* const after[5], std::int64_t width,
                   std::int64_t x, bool quiet);
  struct Conversions;
  double colourDifference_;
  int opacityDifference_;
  std::unique_ptr<Conversions> lab_;
  // The last pair of pixels whose move was measured, and that move: a recoloured area repeats one
  // pair for millions of pixels, whose colour conversions are then done once.
  std::uint8_t lastBefore_[4] = {0, 0, 0, 0};
  std::uint8_t lastAfter_[4] = {0, 0, 0, 0};
  double lastColour_ = 0;
  int lastOpacity_ = 0;
  bool haveLast_ = false;
  // The last pixel told an area of one colour on each side, and the rows y - 1 to y + 1 of each
  // side it was told in (for the pair of colours above).
  std::int64_t flatX_ = -2;
  const std::uint8_t* flatRows_[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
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
