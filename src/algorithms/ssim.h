// Structural similarity of two grey images of the same size, tile by tile.
//
// The image is cut into non-overlapping square tiles of `windowSize` pixels; each tile gets the
// structural similarity index of its two versions and the absolute difference of their mean grey
// values. The image comparator uses the tile map as its change map and asks for the share of changed
// tiles. Grey values are on a 0...1 scale (the stabilising constants assume a dynamic range of 1).
//
//   SSIM::Result r = SSIM::compute(before, after, 256, 128, 8);   // 32 x 16 tiles
//   double changed = r.changedFraction(0.9, 0.08);
//   double score = r.mean();
//
// Bad input is refused with std::invalid_argument: a width, height or window size below 1, or lists
// whose length is not width * height. NaN values do not fail; they make their tiles' values NaN.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace drevalon {

struct SSIM {
  class Result {
   public:
    // Average of all tile values.
    double mean() const noexcept { return mean_; }
    // One similarity value per tile, row-major: tile (r, c) at r * windowColumns() + c.
    const std::vector<double>& map() const noexcept { return map_; }
    // Per tile, |mean of old - mean of new|, in the order of map().
    const std::vector<double>& meanDiffMap() const noexcept { return meanDiffMap_; }
    std::int64_t windowColumns() const noexcept { return windowColumns_; }
    std::int64_t windowRows() const noexcept { return windowRows_; }

    // Share of tiles whose similarity is strictly below ssimThreshold or whose mean difference is
    // strictly above luminanceThreshold; 0.0 when there are no tiles.
    double changedFraction(double ssimThreshold, double luminanceThreshold) const noexcept;

   private:
    friend struct SSIM;
    Result() = default;
    double mean_ = 0.0;
    std::vector<double> map_;
    std::vector<double> meanDiffMap_;
    std::int64_t windowColumns_ = 0;
    std::int64_t windowRows_ = 0;
  };

  // Tiles: max(1, width / windowSize) columns by max(1, height / windowSize) rows; pixels past the last
  // whole tile on the right and at the bottom are not looked at. Both lists are row-major with `width`
  // values per row.
  static Result compute(std::span<const double> oldImage, std::span<const double> newImage, std::int64_t width,
                        std::int64_t height, std::int64_t windowSize);
};

}  // namespace drevalon
