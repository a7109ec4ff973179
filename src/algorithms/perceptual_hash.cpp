// Compiled with -ffp-contract=off (src/algorithms/CMakeLists.txt): a fused multiply-add would round
// differently from a multiply then an add, moving DCT values across the median on some CPUs only.
#include "algorithms/perceptual_hash.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <stdexcept>
#include <string>

namespace drevalon {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr int kSide = 32;
constexpr int kLow = 8;  // frequencies kept per direction

// cos(((x + 0.5) * pi) * u * (1/32)) for the eight lowest frequencies u, in exactly that association.
// Both passes use the same factors (the column pass with y for x and v for u).
const std::array<std::array<double, kSide>, kLow>& cosineTable() {
  static const auto table = [] {
    std::array<std::array<double, kSide>, kLow> t{};
    for (int u = 0; u < kLow; ++u)
      for (int x = 0; x < kSide; ++x)
        t[u][x] = std::cos(((static_cast<double>(x) + 0.5) * kPi) * static_cast<double>(u) * 0.03125);
    return t;
  }();
  return table;
}

void requireLength(std::span<const double> values, std::size_t expected, const char* what) {
  if (values.size() != expected)
    throw std::invalid_argument(std::string(what) + " needs exactly " + std::to_string(expected) +
                                " grey values, got " + std::to_string(values.size()));
}

// Ascending order as `<` sees it, with NaN after every number: `<` alone is no strict weak order once
// NaN is present, and sorting with it is undefined behaviour.
bool lessNaNLast(double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); }

}  // namespace

std::uint64_t PerceptualHash::dHash(std::span<const double> g) {
  requireLength(g, 72, "dHash");
  std::uint64_t hash = 0;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c)
      if (g[9 * r + c + 1] < g[9 * r + c]) hash |= std::uint64_t{1} << (8 * r + c);
  return hash;
}

std::uint64_t PerceptualHash::pHash(std::span<const double> g) {
  requireLength(g, 1024, "pHash");
  const auto& cosine = cosineTable();

  // Row pass, only for the frequencies the hash reads: R[y][u] = sum_x g[32y + x] * cos(x, u).
  std::array<std::array<double, kLow>, kSide> rows{};
  for (int y = 0; y < kSide; ++y)
    for (int u = 0; u < kLow; ++u) {
      double sum = 0.0;
      for (int x = 0; x < kSide; ++x) sum += g[kSide * y + x] * cosine[u][x];
      rows[y][u] = sum;
    }

  // Column pass over the same block: C[v][u] = sum_y cos(y, v) * R[y][u]; then the 63 values without
  // C[0][0], v outer and u inner.
  std::array<double, kLow * kLow - 1> values{};
  std::size_t n = 0;
  for (int v = 0; v < kLow; ++v)
    for (int u = 0; u < kLow; ++u) {
      double sum = 0.0;
      for (int y = 0; y < kSide; ++y) sum += cosine[v][y] * rows[y][u];
      if (v != 0 || u != 0) values[n++] = sum;
    }

  // The median is the 32nd smallest; selecting it gives the same value as a full sort.
  std::array<double, kLow * kLow - 1> sorted = values;
  std::nth_element(sorted.begin(), sorted.begin() + 31, sorted.end(), lessNaNLast);
  const double median = sorted[31];

  std::uint64_t hash = 0;
  for (std::size_t i = 0; i < values.size(); ++i)
    if (values[i] > median) hash |= std::uint64_t{1} << i;
  return hash;
}

int PerceptualHash::hammingDistance(std::uint64_t a, std::uint64_t b) noexcept { return std::popcount(a ^ b); }

double HistogramMetric::bhattacharyyaCoefficient(std::span<const std::int64_t> a, std::span<const std::int64_t> b) {
  if (a.size() != b.size())
    throw std::invalid_argument("bhattacharyyaCoefficient needs histograms of the same bin count, got " +
                                std::to_string(a.size()) + " and " + std::to_string(b.size()));
  if (a.empty()) return 1.0;

  // Bin sums as integers, so that "below 1" and "equal" are exact; a sum past the 64-bit range (no
  // real histogram) falls back to a double sum rather than overflowing.
  struct Total {
    bool exact = true;
    std::int64_t integer = 0;
    double value = 0.0;
  };
  auto total = [](std::span<const std::int64_t> bins) {
    Total t;
    for (std::int64_t bin : bins)
      if (__builtin_add_overflow(t.integer, bin, &t.integer)) {
        t.exact = false;
        break;
      }
    if (t.exact) {
      t.value = static_cast<double>(t.integer);
    } else {
      for (std::int64_t bin : bins) t.value += static_cast<double>(bin);
    }
    return t;
  };
  const Total ta = total(a), tb = total(b);
  const double sa = ta.value, sb = tb.value;
  if ((ta.exact ? ta.integer < 1 : sa < 1.0) || (tb.exact ? tb.integer < 1 : sb < 1.0)) {
    const bool equal = (ta.exact && tb.exact) ? ta.integer == tb.integer : sa == sb;
    return equal ? 1.0 : 0.0;
  }

  double sum = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i)
    sum += std::sqrt(((static_cast<double>(a[i]) / sa) * static_cast<double>(b[i])) / sb);
  if (!(sum >= 0.0)) return 0.0;  // NaN from a negative bin
  return std::min(sum, 1.0);
}

}  // namespace drevalon
