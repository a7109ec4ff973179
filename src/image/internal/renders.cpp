#include "image/internal/renders.h"

#include <algorithm>
#include <thread>

#include "algorithms/perceptual_hash.h"

namespace drevalon::image_internal {

namespace {

// Area-average weights along one axis from `source` pixels to `target` cells. In units where
// a source pixel is `target` long and a cell `source` long, source pixel x covers
// [x * target, (x + 1) * target) and cell i covers [i * source, (i + 1) * source); the weight of
// x in i is the integer length of their overlap, and the weights of each cell add up to `source`.
struct AxisWeights {
  std::vector<std::uint32_t> first;    // per source pixel: index of its first entry (plus an end marker)
  std::vector<std::uint32_t> cell;     // entries: target cell
  std::vector<std::uint64_t> weight;   // entries: overlap length

  AxisWeights(std::int64_t source, std::int64_t target) {
    first.reserve(static_cast<std::size_t>(source) + 1);
    for (std::int64_t x = 0; x < source; ++x) {
      first.push_back(static_cast<std::uint32_t>(cell.size()));
      const std::int64_t begin = x * target;
      const std::int64_t end = begin + target;
      for (std::int64_t i = begin / source; i < target && i * source < end; ++i) {
        const std::int64_t overlap = std::min(end, (i + 1) * source) - std::max(begin, i * source);
        if (overlap > 0) {
          cell.push_back(static_cast<std::uint32_t>(i));
          weight.push_back(static_cast<std::uint64_t>(overlap));
        }
      }
    }
    first.push_back(static_cast<std::uint32_t>(cell.size()));
  }
};

struct Target {
  std::int64_t width;
  std::int64_t height;
  AxisWeights columns;
  AxisWeights rows;

  Target(std::int64_t sourceWidth, std::int64_t sourceHeight, std::int64_t w, std::int64_t h)
      : width(w), height(h), columns(sourceWidth, w), rows(sourceHeight, h) {}
};

// The colour-difference values of one pixel in 8-bit fixed point (x 256), centred on 128 x 256:
// 0.5 B - 0.169 R - 0.331 G and 0.5 R - 0.419 G - 0.081 B (the weights of each add up to 0, so any
// grey gives the centre). Both lie in [128, 65408].
inline std::uint64_t blueDifference(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(32768 + 128 * int{p[2]} - 43 * int{p[0]} - 85 * int{p[1]});
}
inline std::uint64_t redDifference(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(32768 + 128 * int{p[0]} - 107 * int{p[1]} - 21 * int{p[2]});
}

// The targets' sums are luma x column weight x row weight per cell; the last target (the preview)
// also sums the two colour differences, in sums[targets.size()] and sums[targets.size() + 1]. With
// `alpha`, sums[targets.size() + 2 + t] hold each target's transparency (255 - A, on the luma's
// scale of 256): what a light background adds to the luma where the picture lets it through.
// The largest sum is 65408 x width x height < 2^44 for a capped frame, well inside 64 bits.
void accumulate(const PixelBuffer& image, const std::vector<Target>& targets, bool alpha, int firstRow, int lastRow,
                std::vector<std::vector<std::uint64_t>>& sums) {
  const std::int64_t width = image.width;
  const std::size_t colour = targets.size() - 1;
  const std::size_t transparency = targets.size() + 2;
  // The target each sum belongs to.
  auto targetOf = [&](std::size_t t) -> const Target& {
    return t < transparency ? targets[std::min(t, colour)] : targets[t - transparency];
  };
  std::vector<std::vector<std::uint64_t>> rowSums(sums.size());
  for (std::size_t t = 0; t < rowSums.size(); ++t) rowSums[t].assign(static_cast<std::size_t>(targetOf(t).width), 0);
  const AxisWeights& colourColumns = targets[colour].columns;
  for (int y = firstRow; y < lastRow; ++y) {
    for (auto& r : rowSums) std::fill(r.begin(), r.end(), 0);
    const std::uint8_t* p = image.row(y);
    for (std::int64_t x = 0; x < width; ++x, p += 4) {
      const std::uint64_t luma = 77u * p[0] + 150u * p[1] + 29u * p[2];
      const std::uint64_t clear = alpha ? 256u * (255u - p[3]) : 0u;
      for (std::size_t t = 0; t < targets.size(); ++t) {
        const AxisWeights& c = targets[t].columns;
        for (std::uint32_t e = c.first[static_cast<std::size_t>(x)]; e < c.first[static_cast<std::size_t>(x) + 1]; ++e) {
          rowSums[t][c.cell[e]] += luma * c.weight[e];
          if (alpha) rowSums[transparency + t][c.cell[e]] += clear * c.weight[e];
        }
      }
      const std::uint64_t blue = blueDifference(p);
      const std::uint64_t red = redDifference(p);
      for (std::uint32_t e = colourColumns.first[static_cast<std::size_t>(x)];
           e < colourColumns.first[static_cast<std::size_t>(x) + 1]; ++e) {
        rowSums[colour + 1][colourColumns.cell[e]] += blue * colourColumns.weight[e];
        rowSums[colour + 2][colourColumns.cell[e]] += red * colourColumns.weight[e];
      }
    }
    for (std::size_t t = 0; t < rowSums.size(); ++t) {
      const AxisWeights& r = targetOf(t).rows;
      const std::size_t w = static_cast<std::size_t>(targetOf(t).width);
      for (std::uint32_t e = r.first[static_cast<std::size_t>(y)]; e < r.first[static_cast<std::size_t>(y) + 1]; ++e) {
        std::uint64_t* out = sums[t].data() + static_cast<std::size_t>(r.cell[e]) * w;
        const std::uint64_t weight = r.weight[e];
        for (std::size_t i = 0; i < w; ++i) out[i] += rowSums[t][i] * weight;
      }
    }
  }
}

// Whether some pixel lets the background through.
bool hasTransparency(const PixelBuffer& image) {
  for (std::int64_t y = 0; y < image.height; ++y) {
    const std::uint8_t* p = image.row(y);
    for (std::int64_t x = 0; x < image.width; ++x) {
      if (p[4 * x + 3] != 255) return true;
    }
  }
  return false;
}

}  // namespace

std::pair<std::int64_t, std::int64_t> previewSize(std::int64_t width, std::int64_t height) {
  constexpr std::int64_t limit = 256;
  if (std::max(width, height) <= limit) return {width, height};
  if (width >= height) return {limit, std::max<std::int64_t>(1, height * limit / width)};
  return {std::max<std::int64_t>(1, width * limit / height), limit};
}

GrayRenders renderGray(const PixelBuffer& srgb) {
  const std::int64_t width = srgb.width;
  const std::int64_t height = srgb.height;
  const auto [pw, ph] = previewSize(width, height);
  std::vector<Target> targets;
  targets.emplace_back(width, height, 9, 8);
  targets.emplace_back(width, height, 32, 32);
  targets.emplace_back(width, height, pw, ph);

  // A picture that lets the background through anywhere is also seen over a light background.
  const bool alpha = srgb.hasAlpha && hasTransparency(srgb);
  auto emptySums = [&] {
    std::vector<std::vector<std::uint64_t>> sums;
    for (const Target& t : targets) sums.emplace_back(static_cast<std::size_t>(t.width * t.height), 0);
    for (int colourSum = 0; colourSum < 2; ++colourSum) sums.emplace_back(static_cast<std::size_t>(pw * ph), 0);
    if (alpha) {
      for (const Target& t : targets) sums.emplace_back(static_cast<std::size_t>(t.width * t.height), 0);
    }
    return sums;
  };
  // Bands of rows on a few threads, each with sums of its own, added up in band order.
  const int rows = static_cast<int>(height);
  const int bands = width * height < (1 << 20) ? 1 : static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
  std::vector<std::vector<std::vector<std::uint64_t>>> bandSums(static_cast<std::size_t>(bands));
  for (auto& s : bandSums) s = emptySums();
  {
    std::vector<std::jthread> workers;
    const int step = (rows + bands - 1) / bands;
    for (int b = 1; b < bands; ++b) {
      const int first = std::min(rows, b * step);
      const int last = std::min(rows, first + step);
      workers.emplace_back([&, b, first, last] { accumulate(srgb, targets, alpha, first, last, bandSums[static_cast<std::size_t>(b)]); });
    }
    accumulate(srgb, targets, alpha, 0, std::min(rows, step), bandSums[0]);
  }

  // Each cell's weights add up to 256 (luma scale) x width x height.
  const std::uint64_t area = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 256u;
  auto total = [&](std::size_t t, std::size_t i) {
    std::uint64_t sum = 0;
    for (const auto& band : bandSums) sum += band[t][i];
    return sum;
  };
  auto value = [&](std::uint64_t sum) { return static_cast<double>(std::min<std::uint64_t>(255, (sum + area / 2) / area)) / 255.0; };
  std::vector<std::vector<double>> grays;
  for (std::size_t t = 0; t < targets.size() + 2; ++t) {
    std::vector<double> values(bandSums[0][t].size());
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = value(total(t, i));
    grays.push_back(std::move(values));
  }
  // Over white: the luma and the transparency together.
  std::vector<std::vector<double>> overWhite;
  if (alpha) {
    for (std::size_t t = 0; t < targets.size(); ++t) {
      std::vector<double> values(bandSums[0][t].size());
      for (std::size_t i = 0; i < values.size(); ++i) values[i] = value(total(t, i) + total(targets.size() + 2 + t, i));
      overWhite.push_back(std::move(values));
    }
  }

  GrayRenders out;
  out.dHash = PerceptualHash::dHash(grays[0]);
  out.pHash = PerceptualHash::pHash(grays[1]);
  out.width = pw;
  out.height = ph;
  out.preview = std::move(grays[2]);
  out.previewBlue = std::move(grays[3]);
  out.previewRed = std::move(grays[4]);
  if (alpha) {
    out.dHashOverWhite = PerceptualHash::dHash(overWhite[0]);
    out.pHashOverWhite = PerceptualHash::pHash(overWhite[1]);
    out.previewOverWhite = std::move(overWhite[2]);
  } else {
    out.dHashOverWhite = out.dHash;
    out.pHashOverWhite = out.pHash;
  }
  for (double v : out.preview) out.histogram[static_cast<std::size_t>(std::min(static_cast<int>(v * 64.0), 63))] += 1;
  return out;
}

}  // namespace drevalon::image_internal
