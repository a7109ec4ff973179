// The rule that decides whether a person would see one pixel of a picture move between two
// pictures of one size: the visible-move rule. compareVisibly (renders.h) walks two frames with it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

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
// - below that, a pixel that moved beyond twice the differences is judged by how far the feature that
//   holds it moved (featureMove below): a line or a dot by the centre of its contrast between alike
//   ground, an edge (a line's end too) by the area of its change over the step between two colours
//   that stayed; seen from half a pixel for a feature that stands out by more than four times the
//   differences, from a whole pixel for less. A change no move explains is a recolour, judged so:
// - a slight move (at most twice the differences), or any move amid re-encoding's noise
//   (some pixel of the area moved within the differences), is not seen when its visible company is
//   too little: the moves of the area's pixels that moved beyond the differences, spread alone, do
//   not pass a third (the moves within the differences add to the spread but are no edit);
// - a line or a dot one or two pixels across, recoloured, is no moved edge: along a row or a column
//   the pixel (and at most one beside it that moved the same way) lies between two pixels that
//   stayed and are alike, and its neighbours along it are of the line or of the ground; amid noise a
//   dot alone is not enough, a neighbour along it (on a row or a column, or on a diagonal for a pixel
//   moved beyond twice the differences) must have moved as it did. A pixel moved beyond twice the
//   differences needs only one end where the picture's border bounds the line (if opaque, standing
//   apart from the row inside it, and going on along the border: a shape cut by the border, or a
//   line crossing it at a slant, is no line along it), and on a smooth ramp (each end within twice
//   the differences of the ramp's middle) it is a lone pixel when it left the ramp or came back to it;
// - an edge or a shape that moved (each side's pixel within twice the differences of the range of
//   the colours around it on both sides and the other side's pixel, or of the background where
//   those let it through; and the After's pixel a blend of the Before's and one or two colours
//   around it, or the other way) is seen when its spread move passes 1.25: an edge moved by a
//   fraction of a pixel is not;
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
                   std::int64_t x, bool quiet, bool far);
  // How far the feature that holds the pixel moved, as a share of the move a person sees (seen from
  // 1): along a row, a column and the two diagonals through it, over the run of pixels between the
  // nearest that stayed, the position of a line or a dot between alike ground is the centre of its
  // contrast, and an edge between two colours that stayed moved by the area of its change over the
  // step between them; the least over the axes that measure a move. None where no axis does: a change
  // no move explains (a recolour, something new or gone).
  std::optional<double> featureMove(const std::uint8_t* const before[5], const std::uint8_t* const after[5], std::int64_t width,
                     std::int64_t x);
  // Whether a pair of pixels (their bytes, the Before's above the After's) is within the limits.
  struct WithinEntry {
    std::uint64_t key = 0;
    bool within = false;
  };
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

}  // namespace drevalon::image_internal
