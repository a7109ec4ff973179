/*
 * Checks the two image hashes, their Hamming distance and a histogram similarity. dHash reads 8
 * rows of 9 values in row-major order, and pHash reads a 32 x 32 grid. pHash is compared with
 * plainDCTHash, a direct transform written out here, on seeded random grids. Both hashes are also
 * checked for brightness and mirror behaviour, wrong sizes and NaN input. The histogram tests
 * cover empty, zero-total, negative and overflowing bins.
 */
#include "algorithms/perceptual_hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace drevalon {
namespace {

std::vector<double> grid9x8(double (*value)(int row, int column)) {
  std::vector<double> g;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 9; ++c) g.push_back(value(r, c));
  return g;
}

// Together the cases fix the bit layout: bit 8 * row + c is set when column c + 1 is strictly less
// than column c. So row 0 alone gives bits 0 to 7 (255), and row 7 alone gives bits 56 to 63.
TEST(PerceptualHash, DifferenceHashOfTypicalGrids) {
  struct Case {
    const char* name;
    double (*value)(int, int);
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"constant rows", [](int r, int) { return r * 0.1; }, 0},
      {"strictly decreasing rows", [](int r, int c) { return 10.0 - c + r; }, ~std::uint64_t{0}},
      {"strictly increasing rows", [](int r, int c) { return c * 2.0 + r; }, 0},
      {"only row 0 decreasing", [](int r, int c) { return r == 0 ? 9.0 - c : 0.5; }, 255},
      {"only row 7 decreasing", [](int r, int c) { return r == 7 ? 9.0 - c : 0.5; }, 0xFFull << 56},
      // Row 3: a single drop between columns 5 and 6 sets bit 8 * 3 + 5.
      {"one drop", [](int r, int c) { return (r == 3 && c >= 6) ? 0.0 : 1.0; }, std::uint64_t{1} << 29},
      // Equal neighbours never set a bit: the test is strictly "less than".
      {"plateau then rise", [](int, int c) { return c < 4 ? 0.3 : 0.7; }, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(PerceptualHash::dHash(grid9x8(c.value)), c.expected) << c.name;
}

// The DCT hash written out plainly: the full 32 x 32 transform, a full sort, the median at 31.
std::uint64_t plainDCTHash(const std::vector<double>& g) {
  // R holds the transform along each row as R[y][u], and C then transforms R down each column into
  // C[v][u]. 0.03125 is 1 / 32, so the angle is (x + 0.5) * pi * u / 32.
  const double pi = 3.141592653589793;
  std::vector<std::vector<double>> R(32, std::vector<double>(32)), C(32, std::vector<double>(32));
  for (int y = 0; y < 32; ++y)
    for (int u = 0; u < 32; ++u) {
      double s = 0.0;
      for (int x = 0; x < 32; ++x) s += g[32 * y + x] * std::cos(((x + 0.5) * pi) * u * 0.03125);
      R[y][u] = s;
    }
  for (int u = 0; u < 32; ++u)
    for (int v = 0; v < 32; ++v) {
      double s = 0.0;
      for (int y = 0; y < 32; ++y) s += std::cos(((y + 0.5) * pi) * v * 0.03125) * R[y][u];
      C[v][u] = s;
    }
  // The low-frequency 8 x 8 corner without C[0][0] leaves 63 values in row-major order. So (v, u)
  // = (0, 1) becomes bit 0, (1, 0) becomes bit 7 and (7, 7) becomes bit 62, and bit 63 is never
  // set.
  std::vector<double> values;
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u)
      if (v || u) values.push_back(C[v][u]);
  std::vector<double> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  std::uint64_t h = 0;
  for (std::size_t i = 0; i < values.size(); ++i)
    if (values[i] > sorted[31]) h |= std::uint64_t{1} << i;
  return h;
}

std::vector<double> randomGrid(std::mt19937& rng, int levels) {
  std::uniform_int_distribution<int> level(0, levels - 1);
  std::vector<double> g(1024);
  for (double& v : g) v = level(rng) / static_cast<double>(levels - 1);
  return g;
}

TEST(PerceptualHash, DCTHashMatchesThePlainTransform) {
  std::mt19937 rng(42);
  for (int round = 0; round < 50; ++round) {
    // Odd rounds use 256 levels and even rounds use 4, whose only values are 0, 1/3, 2/3 and 1.
    // This checks coarse grids with many repeated pixels beside fine ones.
    const auto g = randomGrid(rng, round % 2 ? 256 : 4);
    EXPECT_EQ(PerceptualHash::pHash(g), plainDCTHash(g)) << round;
  }
}

TEST(PerceptualHash, DCTHashSetsThirtyOneBitsAndNeverBit63) {
  std::mt19937 rng(5);
  for (int round = 0; round < 50; ++round) {
    const std::uint64_t h = PerceptualHash::pHash(randomGrid(rng, 256));
    EXPECT_EQ(h >> 63, 0u);
    // Random grids give 63 distinct coefficients: 31 lie above the 32nd smallest.
    EXPECT_EQ(std::popcount(h), 31) << round;
  }
}

TEST(PerceptualHash, DCTHashSeesStructureNotBrightness) {
  std::mt19937 rng(8);
  const auto g = randomGrid(rng, 256);
  auto brighter = g;
  for (double& v : brighter) v = v * 0.5 + 0.25;  // positive scale and offset keep every sign and order
  // The offset reaches only C[0][0], which the hash leaves out, because each cosine row with u > 0
  // sums to zero over its 32 samples.
  EXPECT_EQ(PerceptualHash::pHash(g), PerceptualHash::pHash(brighter));
  auto mirrored = g;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) mirrored[32 * y + x] = g[32 * y + 31 - x];
  // Reversing each row flips the sign of every odd-u coefficient, so many bits must change.
  EXPECT_GT(PerceptualHash::hammingDistance(PerceptualHash::pHash(g), PerceptualHash::pHash(mirrored)), 10);
}

TEST(PerceptualHash, WrongLengthsAreRefused) {
  // Each hash takes only its own length, 72 for dHash and 1024 for pHash. So each refuses the
  // other's size, empty input and lengths one off.
  for (std::size_t n : {0u, 71u, 73u, 1024u}) EXPECT_THROW(PerceptualHash::dHash(std::vector<double>(n)), std::invalid_argument) << n;
  for (std::size_t n : {0u, 72u, 1023u, 1025u}) EXPECT_THROW(PerceptualHash::pHash(std::vector<double>(n)), std::invalid_argument) << n;
}

TEST(PerceptualHash, NaNValuesDoNotFail) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(PerceptualHash::dHash(std::vector<double>(72, nan)), 0u);
  EXPECT_EQ(PerceptualHash::pHash(std::vector<double>(1024, nan)), 0u);  // nothing is above a NaN median
  std::mt19937 rng(1);
  auto g = randomGrid(rng, 256);
  g[100] = nan;  // poisons one row's coefficients, which then never count as above the median
  // For a single NaN only bounds are asserted: bit 63 stays clear, and no more bits are set than
  // the 31 of the NaN-free case.
  const std::uint64_t h = PerceptualHash::pHash(g);
  EXPECT_EQ(h >> 63, 0u);
  EXPECT_LE(std::popcount(h), 31);
}

TEST(PerceptualHash, HammingDistanceCountsDifferingBits) {
  EXPECT_EQ(PerceptualHash::hammingDistance(0x1234, 0x1234), 0);
  EXPECT_EQ(PerceptualHash::hammingDistance(0, ~std::uint64_t{0}), 64);
  // 0b1011 XOR 0b0110 is 0b1101, which has three set bits; the last case checks that bit 63 is
  // counted.
  EXPECT_EQ(PerceptualHash::hammingDistance(0b1011, 0b0110), 3);
  EXPECT_EQ(PerceptualHash::hammingDistance(std::uint64_t{1} << 63, 1), 2);
}

TEST(HistogramMetric, BhattacharyyaCoefficientCases) {
  struct Case {
    std::vector<std::int64_t> a, b;
    double expected;
  };
  // Each histogram is compared by its shape relative to its own total. So {1, 1} against {1, 0}
  // compares (0.5, 0.5) with (1, 0), giving sqrt(0.5 * 1). Two zero totals count as identical, and
  // a zero total against a nonzero one counts as disjoint.
  const Case cases[] = {
      {{}, {}, 1.0},
      {{0, 0}, {0, 0}, 1.0},
      {{0, 0}, {1, 0}, 0.0},
      {{1, 0}, {0, 1}, 0.0},
      {{1, 1}, {1, 0}, std::sqrt(0.5)},
      {{-1, 1}, {0, 0}, 1.0},   // both sums 0: equal
      {{-3, 1}, {0, 0}, 0.0},   // sums -2 and 0: not equal
      {{2, 2}, {5, 5}, 1.0},    // same shape, different totals
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(HistogramMetric::bhattacharyyaCoefficient(c.a, c.b), c.expected)
        << ::testing::PrintToString(c.a) << " vs " << ::testing::PrintToString(c.b);
}

TEST(HistogramMetric, SelfSimilarityIsOneAndNeverAbove) {
  std::mt19937 rng(17);
  std::uniform_int_distribution<std::int64_t> bin(0, 1000);
  for (int round = 0; round < 200; ++round) {
    std::vector<std::int64_t> h(1 + round % 256);
    for (auto& v : h) v = bin(rng);
    h[0] += 1;  // at least one count
    const double c = HistogramMetric::bhattacharyyaCoefficient(h, h);
    EXPECT_LE(c, 1.0);
    // EXPECT_LE above is the strict check: rounding in the sums must never carry the
    // self-similarity past 1.
    EXPECT_NEAR(c, 1.0, 1e-12);
  }
}

TEST(HistogramMetric, BadInputIsRefusedOrBounded) {
  EXPECT_THROW(HistogramMetric::bhattacharyyaCoefficient(std::vector<std::int64_t>{1, 2}, std::vector<std::int64_t>{1}),
               std::invalid_argument);
  // A negative bin under a positive total makes a square root undefined: the result stays in [0, 1].
  const double c = HistogramMetric::bhattacharyyaCoefficient(std::vector<std::int64_t>{3, -1}, std::vector<std::int64_t>{0, 2});
  EXPECT_GE(c, 0.0);
  EXPECT_LE(c, 1.0);
  // Totals past the 64-bit range do not overflow.
  const std::int64_t big = std::numeric_limits<std::int64_t>::max();
  // Each total is 2 * INT64_MAX, which does not fit in std::int64_t, yet the equal histograms must
  // still score 1.
  const double d = HistogramMetric::bhattacharyyaCoefficient(std::vector<std::int64_t>{big, big}, std::vector<std::int64_t>{big, big});
  EXPECT_NEAR(d, 1.0, 1e-12);
}

}  // namespace
}  // namespace drevalon
