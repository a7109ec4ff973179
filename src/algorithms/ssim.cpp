// Compiled with -ffp-contract=off (src/algorithms/CMakeLists.txt), like the perceptual hashes: the
// tile values follow the written order of operations on every CPU.
#include "algorithms/ssim.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace drevalon {
namespace {

constexpr double kC1 = 0.0001;  // (0.01 * L)^2 for L = 1
constexpr double kC2 = 0.0009;  // (0.03 * L)^2

[[noreturn]] void refuse(const std::string& why) { throw std::invalid_argument("SSIM: " + why); }

// A variance that rounding made negative, or that NaN poisoned, adds nothing to the denominator.
double usableVariance(double v) { return (std::isnan(v) || v < 0.0) ? 0.0 : v; }

}  // namespace

SSIM::Result SSIM::compute(std::span<const double> a, std::span<const double> b, std::int64_t width,
                           std::int64_t height, std::int64_t windowSize) {
  if (width < 1 || height < 1)
    refuse("the image size must be at least 1 x 1, got " + std::to_string(width) + " x " + std::to_string(height));
  if (windowSize < 1) refuse("the window size must be at least 1, got " + std::to_string(windowSize));
  std::int64_t pixels = 0;
  // The product is checked for overflow before it is compared with the list length; width and
  // height are at least 1 here, so the cast to unsigned cannot wrap a negative count.
  if (__builtin_mul_overflow(width, height, &pixels) || static_cast<std::uint64_t>(pixels) != a.size())
    refuse("the old image has " + std::to_string(a.size()) + " values, expected width x height = " +
           std::to_string(width) + " x " + std::to_string(height));
  if (b.size() != a.size())
    refuse("the new image has " + std::to_string(b.size()) + " values, the old one " + std::to_string(a.size()));

  const std::int64_t s = windowSize;
  // An image narrower than the window still gets one tile, clipped to the image: width 5 with
  // window 8 gives columns = 1 and x1 = min(5, 8) = 5.
  const std::int64_t columns = std::max<std::int64_t>(1, width / s);
  const std::int64_t rows = std::max<std::int64_t>(1, height / s);

  Result result;
  result.windowColumns_ = columns;
  result.windowRows_ = rows;
  result.map_.reserve(static_cast<std::size_t>(columns * rows));
  result.meanDiffMap_.reserve(static_cast<std::size_t>(columns * rows));

  for (std::int64_t r = 0; r < rows; ++r) {
    const std::int64_t y0 = r * s, y1 = std::min(height, r * s + s);
    for (std::int64_t c = 0; c < columns; ++c) {
      const std::int64_t x0 = c * s, x1 = std::min(width, c * s + s);
      // The pixel count is summed rather than taken as s * s, because a clipped tile holds fewer
      // pixels; every tile holds at least one, so the divisions below never divide by zero.
      double n = 0.0, sumA = 0.0, sumB = 0.0, sumAA = 0.0, sumBB = 0.0, sumAB = 0.0;
      for (std::int64_t y = y0; y < y1; ++y) {
        const std::size_t row = static_cast<std::size_t>(y * width);
        for (std::int64_t x = x0; x < x1; ++x) {
          const double va = a[row + static_cast<std::size_t>(x)];
          const double vb = b[row + static_cast<std::size_t>(x)];
          n += 1.0;
          sumA += va;
          sumB += vb;
          sumAA += va * va;
          sumBB += vb * vb;
          sumAB += va * vb;
        }
      }
      const double muA = sumA / n;
      const double muB = sumB / n;
      const double varA = sumAA / n - muA * muA;
      const double varB = sumBB / n - muB * muB;
      // Moments are taken from raw sums, so rounding can make a variance slightly negative. The
      // covariance is left unclamped, which lets a tile score below zero.
      const double covariance = sumAB / n - muB * muA;
      // A NaN denominator does not compare equal to zero, so a NaN pixel yields a NaN tile value.
      const double denominator = (muB * muB + muA * muA + kC1) * ((usableVariance(varB) + usableVariance(varA)) + kC2);
      // This is 2 * muA * muB and 2 * covariance, written as additions in a fixed order.
      const double numerator = (muB * (muA + muA) + kC1) * ((covariance + covariance) + kC2);
      result.map_.push_back(denominator == 0.0 ? 1.0 : numerator / denominator);
      result.meanDiffMap_.push_back(std::fabs(muA - muB));
    }
  }

  double total = 0.0;
  // Every image yields at least one tile, so map_ is never empty here; one NaN tile makes the mean
  // NaN.
  for (double v : result.map_) total += v;
  result.mean_ = total / static_cast<double>(result.map_.size());
  return result;
}

double SSIM::Result::changedFraction(double ssimThreshold, double luminanceThreshold) const noexcept {
  if (map_.empty()) return 0.0;
  std::size_t changed = 0;
  for (std::size_t i = 0; i < map_.size(); ++i)
    if (map_[i] < ssimThreshold || meanDiffMap_[i] > luminanceThreshold) ++changed;
  return static_cast<double>(changed) / static_cast<double>(map_.size());
}

}  // namespace drevalon
