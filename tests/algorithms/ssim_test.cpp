/*
 * Tests SSIM::compute, which cuts two equal-sized grey images into non-overlapping square tiles.
 * It returns a similarity map and a mean-difference map per tile, the tile grid size, the mean
 * similarity and changedFraction. Along each axis the expected tile count is the size divided by
 * the window, rounded down but never below one, so a side shorter than the window forms a single
 * tile. Pixels past the last whole tile are not read. changedFraction counts a tile whose
 * similarity is below its first threshold or whose mean difference is above its second.
 */
#include "algorithms/ssim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace drevalon {
namespace {

// Row-major order: pixel (x, y) sits at index y * width + x.
std::vector<double> image(int width, int height, double (*value)(int x, int y)) {
  std::vector<double> v;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) v.push_back(value(x, y));
  return v;
}

std::vector<double> noise(int width, int height, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> d(0.0, 1.0);
  std::vector<double> v(static_cast<std::size_t>(width * height));
  for (double& x : v) x = d(rng);
  return v;
}

// 64 / 8 and 40 / 8 give a grid of 8 columns and 5 rows, 40 tiles in all.
TEST(SSIM, IdenticalImagesAreUnchanged) {
  const auto a = noise(64, 40, 1);
  const SSIM::Result r = SSIM::compute(a, a, 64, 40, 8);
  EXPECT_EQ(r.windowColumns(), 8);
  EXPECT_EQ(r.windowRows(), 5);
  ASSERT_EQ(r.map().size(), 40u);
  for (std::size_t i = 0; i < r.map().size(); ++i) {
    EXPECT_NEAR(r.map()[i], 1.0, 1e-12);
    EXPECT_EQ(r.meanDiffMap()[i], 0.0);
  }
  EXPECT_NEAR(r.mean(), 1.0, 1e-12);
  EXPECT_EQ(r.changedFraction(0.9, 0.08), 0.0);
}

TEST(SSIM, TileGridAndIgnoredEdges) {
  struct Case {
    int width, height, window;
    std::int64_t columns, rows;
  };
  // For 16 x 3 with window 8, the height 3 is shorter than the window yet still yields one row. 17
  // x 8 gives 2 columns, and column 16 is left over.
  const Case cases[] = {{10, 10, 8, 1, 1}, {4, 4, 8, 1, 1}, {17, 8, 8, 2, 1}, {16, 3, 8, 2, 1},
                        {256, 128, 8, 32, 16}, {5, 7, 1, 5, 7}};
  for (const Case& c : cases) {
    const auto a = noise(c.width, c.height, 2);
    const SSIM::Result r = SSIM::compute(a, a, c.width, c.height, c.window);
    EXPECT_EQ(r.windowColumns(), c.columns) << c.width << "x" << c.height;
    EXPECT_EQ(r.windowRows(), c.rows) << c.width << "x" << c.height;
    EXPECT_EQ(r.map().size(), static_cast<std::size_t>(c.columns * c.rows));
    EXPECT_EQ(r.meanDiffMap().size(), r.map().size());
  }
}

TEST(SSIM, PixelsPastTheLastWholeTileAreNotRead) {
  // 10 x 10 with window 8: only the top-left 8 x 8 counts.
  const auto a = noise(10, 10, 3);
  auto b = a;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x)
      if (x >= 8 || y >= 8) b[static_cast<std::size_t>(y * 10 + x)] = 1.0 - b[static_cast<std::size_t>(y * 10 + x)];
  const SSIM::Result r = SSIM::compute(a, b, 10, 10, 8);
  EXPECT_NEAR(r.map()[0], 1.0, 1e-12);
  EXPECT_EQ(r.meanDiffMap()[0], 0.0);

  // 17 x 8: column 16 is ignored; a change in column 8 reaches the second tile only.
  auto c = noise(17, 8, 4), d = c;
  for (int y = 0; y < 8; ++y) d[static_cast<std::size_t>(y * 17 + 16)] += 0.5;
  // With a brightness threshold of 0, an untouched tile has a mean difference of exactly 0 and
  // must not count. So the brightness test is a strict greater-than.
  EXPECT_EQ(SSIM::compute(c, d, 17, 8, 8).changedFraction(0.9999, 0.0), 0.0);
  // Column 8 is the first column of the second tile.
  for (int y = 0; y < 8; ++y) d[static_cast<std::size_t>(y * 17 + 8)] += 0.5;
  const SSIM::Result e = SSIM::compute(c, d, 17, 8, 8);
  EXPECT_NEAR(e.map()[0], 1.0, 1e-12);
  EXPECT_LT(e.map()[1], 0.9999);

  // 4 x 4 with window 8: one tile of all 16 pixels; a change anywhere shows.
  const auto f = noise(4, 4, 5);
  auto g = f;
  g[15] += 0.3;
  EXPECT_GT(SSIM::compute(f, g, 4, 4, 8).meanDiffMap()[0], 0.0);
}

TEST(SSIM, UniformGreyTiles) {
  const auto a = image(8, 8, [](int, int) { return 0.2; });
  const auto b = image(8, 8, [](int, int) { return 0.3; });
  const SSIM::Result r = SSIM::compute(a, b, 8, 8, 8);
  // Flat tiles have no variance or covariance, so only the brightness term is left. It works out
  // to (0.12 + 0.0001) / (0.04 + 0.09 + 0.0001) = 0.1201 / 0.1301, about 0.92314.
  EXPECT_NEAR(r.map()[0], (2 * 0.2 * 0.3 + 0.0001) / (0.2 * 0.2 + 0.3 * 0.3 + 0.0001), 1e-9);
  EXPECT_NEAR(r.map()[0], 0.92314, 1e-5);
  EXPECT_NEAR(r.meanDiffMap()[0], 0.1, 1e-12);
  // Similar enough, but the brightness test alone marks the tile as changed.
  EXPECT_EQ(r.changedFraction(0.9, 1.0), 0.0);
  EXPECT_EQ(r.changedFraction(0.9, 0.08), 1.0);

  const auto black = image(8, 8, [](int, int) { return 0.0; });
  // Both means are 0, leaving 0.0001 / 0.0001, so the constant keeps a black tile from dividing
  // zero by zero.
  EXPECT_EQ(SSIM::compute(black, black, 8, 8, 8).map()[0], 1.0);
}

TEST(SSIM, ChangedFractionCountsEitherTest) {
  // Tile 0: uniform 0.2 -> 0.3 (changed by brightness only). Tile 1: a checkerboard turned into its
  // inverse (same mean, similarity far below 0.9). Tile 2: untouched.
  auto a = image(24, 8, [](int x, int y) { return x < 8 ? 0.2 : x < 16 ? ((x + y) % 2 ? 0.4 : 0.6) : 0.5; });
  auto b = image(24, 8, [](int x, int y) { return x < 8 ? 0.3 : x < 16 ? ((x + y) % 2 ? 0.6 : 0.4) : 0.5; });
  const SSIM::Result r = SSIM::compute(a, b, 24, 8, 8);
  ASSERT_EQ(r.map().size(), 3u);
  EXPECT_GT(r.map()[0], 0.9);
  // The inverted checkerboard keeps its mean of 0.5, but every pixel moves against the original.
  // The covariance turns negative and the similarity falls.
  EXPECT_LT(r.map()[1], 0.9);
  EXPECT_NEAR(r.meanDiffMap()[1], 0.0, 1e-12);
  EXPECT_EQ(r.map()[2], 1.0);
  // Tile 0 counts by brightness and tile 1 by similarity, so 2 of the 3 tiles count.
  EXPECT_DOUBLE_EQ(r.changedFraction(0.9, 0.08), 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(r.mean(), (r.map()[0] + r.map()[1] + r.map()[2]) / 3.0);
}

TEST(SSIM, BadSizesAreRefused) {
  const std::vector<double> sixteen(16, 0.5), fifteen(15, 0.5), none;
  EXPECT_THROW(SSIM::compute(none, none, 0, 0, 8), std::invalid_argument);
  EXPECT_THROW(SSIM::compute(none, none, 0, 4, 8), std::invalid_argument);
  EXPECT_THROW(SSIM::compute(none, none, 4, 0, 8), std::invalid_argument);
  EXPECT_THROW(SSIM::compute(sixteen, sixteen, -4, -4, 8), std::invalid_argument);
  EXPECT_THROW(SSIM::compute(sixteen, sixteen, 4, 4, 0), std::invalid_argument);
  EXPECT_THROW(SSIM::compute(fifteen, fifteen, 4, 4, 8), std::invalid_argument);
  EXPECT_THROW(SSIM::compute(sixteen, fifteen, 4, 4, 8), std::invalid_argument);
  // A width x height that overflows is a mismatch, not a huge read.
  EXPECT_THROW(SSIM::compute(sixteen, sixteen, std::int64_t{1} << 40, std::int64_t{1} << 40, 8), std::invalid_argument);
}

TEST(SSIM, NaNValuesDoNotFail) {
  auto a = noise(16, 8, 6), b = a;
  b[3] = std::numeric_limits<double>::quiet_NaN();
  const SSIM::Result r = SSIM::compute(a, b, 16, 8, 8);
  // b[3] is pixel (3, 0), which lies in tile 0 only, so tile 1 still compares identical pixels.
  EXPECT_TRUE(std::isnan(r.map()[0]));
  EXPECT_NEAR(r.map()[1], 1.0, 1e-12);
  // A NaN tile is neither below nor above a threshold, so it does not count as changed.
  EXPECT_EQ(r.changedFraction(0.9, 0.08), 0.0);
}

}  // namespace
}  // namespace drevalon
