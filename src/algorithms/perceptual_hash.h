// Perceptual hashes of small grey grids and a histogram similarity.
//
// Media comparators tell "looks the same" from "is the same" with 64-bit fingerprints of a downscaled
// grey image: a difference hash (neighbour comparisons) and a DCT hash (signs of low frequencies
// against their median), compared by the number of differing bits. The callers downscale and convert
// to grey; these functions start from the grid, row-major. Any brightness scale works as long as both
// images use the same one. Bit 0 of a hash is the least significant bit.
//
//   std::vector<double> grid = renderGray9x8(image);
//   std::uint64_t h = PerceptualHash::dHash(grid);
//   if (PerceptualHash::hammingDistance(h, otherHash) < 6) { /* visually alike */ }
//
// The hash functions refuse grids of the wrong length with std::invalid_argument. NaN values do not
// fail: every comparison with NaN is false, so a NaN neither sets a difference bit nor counts as
// above the median.
//
// Floating-point results are the same on every CPU: the DCT keeps its association and summation
// order and its source is compiled without fused multiply-add contraction, so median ties fall the
// same way everywhere.
#pragma once

#include <cstdint>
#include <span>

namespace drevalon {

struct PerceptualHash {
  // 8 rows of 9 values: bit 8*r + c is set when g[9r + c + 1] < g[9r + c].
  static std::uint64_t dHash(std::span<const double> gray9x8);
  // 32 rows of 32 values: unnormalised 2-D DCT-II, the 8x8 lowest frequencies without the mean term
  // (v outer, u inner), bit i set when value i is strictly above the median (the 32nd smallest).
  // Bit 63 is always clear.
  static std::uint64_t pHash(std::span<const double> gray32x32);
  // Number of differing bits, 0 to 64.
  static int hammingDistance(std::uint64_t a, std::uint64_t b) noexcept;
};

struct HistogramMetric {
  // Bhattacharyya coefficient of two histograms of equal bin count, in [0, 1]: 1.0 for no bins; for an
  // empty or non-positive histogram (bin sum below 1) 1.0 when both sums are equal, else 0.0; otherwise
  // the sum of sqrt(((a[i] / Sa) * b[i]) / Sb) in ascending i, capped at 1.0. Negative bins can make a
  // term undefined (square root of a negative); such a sum counts as 0.0. Different bin counts throw
  // std::invalid_argument.
  static double bhattacharyyaCoefficient(std::span<const std::int64_t> a, std::span<const std::int64_t> b);
};

}  // namespace drevalon
