#include "image/internal/renders.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <optional>
#include <cstring>
#include <thread>
#include <tuple>
#include <utility>

#include "algorithms/perceptual_hash.h"
#include "platform/cancellation.h"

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

// The rows of a frame cut into bands for a few threads: one band below a megapixel.
int bandCount(std::int64_t width, std::int64_t height) {
  return width * height < (1 << 20) ? 1 : static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

// Runs `work(band, firstRow, lastRow)` over the bands of `rows` rows, band 0 on this thread.
template <typename Work>
void overBands(int bands, int rows, Work work) {
  std::vector<std::jthread> workers;
  const int step = (rows + bands - 1) / bands;
  for (int b = 1; b < bands; ++b) {
    const int first = std::min(rows, b * step);
    const int last = std::min(rows, first + step);
    workers.emplace_back([&work, b, first, last] { work(b, first, last); });
  }
  work(0, 0, std::min(rows, step));
}

// The tokens of a compact row: a byte saying what follows and for how many pixels (its low bits
// plus one), then the pixels' data. Each pixel is coded against the one on its left (the first of
// a row against 0, 0, 0, 0).
struct TokenKind {
  std::uint8_t base;
  int most;   // pixels a token holds
  int bytes;  // data bytes per pixel
};
constexpr TokenKind kKinds[] = {
    {0x00, 64, 0},  // equal to the pixel on their left; no data
    {0x40, 64, 1},  // R and G moved by -4...3 (3 bits), B by -2...1 (2 bits), A as on the left
    {0x80, 64, 2},  // R, G, B moved by -16...15 each (5 bits), A as on the left
    {0xC0, 16, 2},  // R, G, B, A moved by -8...7 each (4 bits)
    {0xD0, 32, 3},  // R, G, B; A as on the left
    {0xF0, 16, 4},  // R, G, B, A
};
constexpr int kKindCount = 6;

// The move of a byte from `left` to `value`, -128...127.
int moveOf(std::uint8_t value, std::uint8_t left) { return static_cast<std::int8_t>(static_cast<std::uint8_t>(value - left)); }

// Whether a token of kind `kind` (an index in kKinds) can code `pixel` after `left`.
bool fits(int kind, const std::uint8_t* pixel, const std::uint8_t* left) {
  auto within = [&](int channels, int least, int most) {
    for (int c = 0; c < channels; ++c) {
      const int move = moveOf(pixel[c], left[c]);
      if (move < least || move > most) return false;
    }
    return true;
  };
  switch (kind) {
    case 0: return std::memcmp(pixel, left, 4) == 0;
    case 1: return pixel[3] == left[3] && within(2, -4, 3) && moveOf(pixel[2], left[2]) >= -2 && moveOf(pixel[2], left[2]) <= 1;
    case 2: return pixel[3] == left[3] && within(3, -16, 15);
    case 3: return within(4, -8, 7);
    case 4: return pixel[3] == left[3];
    default: return true;
  }
}

// The cheapest kind that codes `pixel` after `left` (the first that fits, in one look at the moves).
int kindOf(const std::uint8_t* pixel, const std::uint8_t* left) {
  if (std::memcmp(pixel, left, 4) == 0) return 0;
  const int r = moveOf(pixel[0], left[0]), g = moveOf(pixel[1], left[1]), b = moveOf(pixel[2], left[2]);
  const int a = moveOf(pixel[3], left[3]);
  const int largest = std::max({r, g, b}), least = std::min({r, g, b});
  if (a == 0 && std::min(r, g) >= -4 && std::max(r, g) <= 3 && b >= -2 && b <= 1) return 1;
  if (a == 0 && least >= -16 && largest <= 15) return 2;
  if (std::min(least, a) >= -8 && std::max(largest, a) <= 7) return 3;
  return a == 0 ? 4 : 5;
}

// The most bytes a row of `width` pixels takes: its form, and a token and four bytes a pixel.
std::size_t mostRowBytes(std::int64_t width) { return static_cast<std::size_t>(width * 5 + 2); }

// The forms of a coded row, its first byte.
constexpr std::uint8_t kTokenRow = 0;
constexpr std::uint8_t kRiceRow = 1;

// Codes one row in tokens at `out`; returns the end of what it wrote. `kinds` holds a kind a pixel.
std::uint8_t* codeTokens(const std::uint8_t* row, std::int64_t width, std::uint8_t* out, const std::vector<std::uint8_t>& kinds) {
  static constexpr std::uint8_t none[4] = {0, 0, 0, 0};
  auto at = [&](std::int64_t i) { return row + 4 * i; };
  std::int64_t x = 0;
  while (x < width) {
    const int kind = kinds[static_cast<std::size_t>(x)];
    const TokenKind& token = kKinds[kind];
    std::int64_t n = 1;
    // The run goes on over pixels of its kind, and over a single cheaper one it can code, so that
    // noise does not cost a token a pixel.
    while (n < token.most && x + n < width) {
      const int next = kinds[static_cast<std::size_t>(x + n)];
      const bool single = x + n + 1 >= width || kinds[static_cast<std::size_t>(x + n + 1)] > next;
      if (next != kind && !(next < kind && single && fits(kind, at(x + n), at(x + n - 1)))) break;
      ++n;
    }
    *out++ = static_cast<std::uint8_t>(token.base + n - 1);
    for (std::int64_t i = x; token.bytes > 0 && i < x + n; ++i) {
      const std::uint8_t* p = row + 4 * i;
      const std::uint8_t* l = i == 0 ? none : p - 4;
      auto bits = [&](int c, unsigned mask) { return static_cast<unsigned>(p[c] - l[c]) & mask; };
      if (kind == 1) {
        *out++ = static_cast<std::uint8_t>(bits(0, 7) | (bits(1, 7) << 3) | (bits(2, 3) << 6));
      } else if (kind == 2) {
        const unsigned v = bits(0, 31) | (bits(1, 31) << 5) | (bits(2, 31) << 10);
        *out++ = static_cast<std::uint8_t>(v & 0xFF);
        *out++ = static_cast<std::uint8_t>(v >> 8);
      } else if (kind == 3) {
        *out++ = static_cast<std::uint8_t>(bits(0, 15) | (bits(1, 15) << 4));
        *out++ = static_cast<std::uint8_t>(bits(2, 15) | (bits(3, 15) << 4));
      } else {
        std::memcpy(out, p, static_cast<std::size_t>(token.bytes));
        out += token.bytes;
      }
    }
    x += n;
  }
  return out;
}

// A grainy row is coded otherwise: its first pixel as it is, then the colour moves of the others
// from their left ones (whose opacity they all keep), in blocks of kRiceBlock pixels, with a Rice
// code: a move m becomes z = 2m (or -2m - 1 below 0), written as z >> k zero bits, a one, and the
// low k bits of z, with each block's k (4 bits) before it. Noise of a few steps a pixel then takes
// about as many bits as its spread needs, where a token takes two or three bytes a pixel.
constexpr std::int64_t kRiceBlock = 64;
constexpr int kRiceMostK = 8;  // z < 256: k = 8 writes every move in 9 bits

// Bits written least significant first.
class BitWriter {
 public:
  explicit BitWriter(std::uint8_t* out) : out_(out) {}
  void put(std::uint32_t value, int bits) {  // bits <= 32
    buffer_ |= std::uint64_t{value} << filled_;
    filled_ += bits;
    if (filled_ >= 32) {
      for (int i = 0; i < 4; ++i) *out_++ = static_cast<std::uint8_t>(buffer_ >> (8 * i));
      buffer_ >>= 32;
      filled_ -= 32;
    }
  }
  // `value` in the Rice code with `k`.
  void rice(std::uint32_t value, int k) {
    const std::uint32_t zeros = value >> k;
    const std::uint32_t tail = 1u | ((value & ((1u << k) - 1)) << 1);
    if (zeros + static_cast<std::uint32_t>(k) < 32) {
      put(tail << zeros, static_cast<int>(zeros) + k + 1);
      return;
    }
    std::uint32_t left = zeros;
    for (; left > 32; left -= 32) put(0, 32);
    put(0, static_cast<int>(left));
    put(tail, k + 1);
  }
  std::uint8_t* finish() {
    for (; filled_ > 0; filled_ -= 8, buffer_ >>= 8) *out_++ = static_cast<std::uint8_t>(buffer_);
    return out_;
  }

 private:
  std::uint8_t* out_;
  std::uint64_t buffer_ = 0;
  int filled_ = 0;
};

class BitReader {
 public:
  BitReader(const std::uint8_t* in, const std::uint8_t* end) : in_(in), end_(end) {}
  std::uint32_t get(int bits) {  // bits <= 24
    refill();
    const std::uint32_t value = static_cast<std::uint32_t>(buffer_ & ((std::uint64_t{1} << bits) - 1));
    buffer_ >>= bits;
    filled_ = std::max(0, filled_ - bits);
    return value;
  }
  // A value in the Rice code with `k`.
  std::uint32_t rice(int k) {
    refill();
    const int zeros = std::countr_zero(buffer_);
    if (zeros + 1 + k <= filled_) {  // all in hand, the usual case
      const std::uint32_t low = static_cast<std::uint32_t>(buffer_ >> (zeros + 1)) & ((1u << k) - 1);
      buffer_ >>= zeros + 1 + k;
      filled_ -= zeros + 1 + k;
      return (static_cast<std::uint32_t>(zeros) << k) | low;
    }
    const std::uint32_t high = unary();
    return (high << k) | get(k);
  }

 private:
  // Counts zero bits up to the next one, and takes them and the one.
  std::uint32_t unary() {
    std::uint32_t count = 0;
    for (;;) {
      refill();
      const int zeros = std::countr_zero(buffer_);
      if (zeros < filled_) {
        buffer_ >>= zeros + 1;
        filled_ -= zeros + 1;
        return count + static_cast<std::uint32_t>(zeros);
      }
      if (filled_ == 0) return count;  // past the row's end: only a damaged row gets here
      // The bits past `filled_` are those of the bytes not taken yet, or 0: they are read again.
      count += static_cast<std::uint32_t>(filled_);
      buffer_ = 0;
      filled_ = 0;
    }
  }
  // At least 49 bits in hand (at most 63), unless the row ends first. Eight bytes are loaded at
  // once where the row has them; the bits beyond the whole bytes taken are those of the next
  // bytes, which the next load puts at the same place again.
  void refill() {
    if constexpr (std::endian::native == std::endian::little) {
      if (end_ - in_ >= 8) {
        std::uint64_t word;
        std::memcpy(&word, in_, 8);
        buffer_ |= word << filled_;
        in_ += (63 - filled_) >> 3;
        filled_ |= 56;
        return;
      }
    }
    while (filled_ <= 48 && in_ < end_) {
      buffer_ |= std::uint64_t{*in_++} << filled_;
      filled_ += 8;
    }
  }

  const std::uint8_t* in_;
  const std::uint8_t* end_;
  std::uint64_t buffer_ = 0;
  int filled_ = 0;
};

// The Rice value of the move from `left` to `value`: 2m for a move m >= 0, -2m - 1 below 0.
inline std::uint8_t riceValue(std::uint8_t value, std::uint8_t left) {
  const auto move = static_cast<std::int8_t>(static_cast<std::uint8_t>(value - left));
  return static_cast<std::uint8_t>((static_cast<std::uint8_t>(move) << 1) ^ static_cast<std::uint8_t>(move >> 7));
}

// The k of a block whose `count` values add up to `sum`: the least with count * 2^(k+1) >= sum,
// which is the best k or costs at most a few bits more for noise of any spread.
inline int riceK(std::int64_t count, std::int64_t sum) {
  int k = 0;
  while (k < kRiceMostK && (count << (k + 1)) < sum) ++k;
  return k;
}

// The bytes of the Rice form of a row (`values`: its Rice values, three a pixel from the second
// on); `ks` receives each block's k.
std::size_t riceBytes(const std::vector<std::uint8_t>& values, std::int64_t width, std::vector<std::uint8_t>& ks) {
  std::int64_t bits = 0;
  for (std::int64_t first = 1, block = 0; first < width; first += kRiceBlock, ++block) {
    const std::uint8_t* begin = values.data() + 3 * (first - 1);
    const std::uint8_t* end = values.data() + 3 * (std::min(width, first + kRiceBlock) - 1);
    std::int64_t sum = 0;
    for (const std::uint8_t* v = begin; v != end; ++v) sum += *v;
    const int k = riceK(end - begin, sum);
    ks[static_cast<std::size_t>(block)] = static_cast<std::uint8_t>(k);
    bits += 4 + (end - begin) * (1 + k);
    for (const std::uint8_t* v = begin; v != end; ++v) bits += *v >> k;
  }
  return static_cast<std::size_t>(4 + (bits + 7) / 8);
}

// Codes one row at `out` in one of its forms; returns the end of what it wrote. `kinds`, `values`
// and `ks` are room for the work.
std::uint8_t* codeRow(const std::uint8_t* row, std::int64_t width, std::uint8_t* out, std::vector<std::uint8_t>& kinds,
                      std::vector<std::uint8_t>& values, std::vector<std::uint8_t>& ks) {
  static constexpr std::uint8_t none[4] = {0, 0, 0, 0};
  const std::uint8_t* const rowEnd = row + 4 * width;
  bool oneOpacity = true;
  for (const std::uint8_t* p = row + 4; p < rowEnd; p += 4) oneOpacity &= p[3] == p[-1];
  // A row of one opacity whose pixels after the first take a byte or more each in tokens is coded
  // in the Rice form when that is smaller than those pixels' token data alone (so surely smaller
  // than the tokens). Their data is told from the Rice values: a byte for a move within -4...3
  // (-2...1 for blue), two within -16...15, three beyond, none for no move.
  if (oneOpacity && width > 1) {
    std::size_t dataBytes = 0;
    std::uint8_t* value = values.data();
    for (const std::uint8_t* p = row + 4; p < rowEnd; p += 4, value += 3) {
      const unsigned r = riceValue(p[0], p[-4]), g = riceValue(p[1], p[-3]), b = riceValue(p[2], p[-2]);
      value[0] = static_cast<std::uint8_t>(r);
      value[1] = static_cast<std::uint8_t>(g);
      value[2] = static_cast<std::uint8_t>(b);
      dataBytes += static_cast<std::size_t>((r | g | b) != 0) + static_cast<std::size_t>((r | g) > 7 || b > 3) +
                   static_cast<std::size_t>((r | g | b) > 31);
    }
    if (dataBytes >= static_cast<std::size_t>(width - 1) && riceBytes(values, width, ks) < dataBytes) {
      *out = kRiceRow;
      std::memcpy(out + 1, row, 4);
      BitWriter writer(out + 5);
      for (std::int64_t first = 1, block = 0; first < width; first += kRiceBlock, ++block) {
        const int k = ks[static_cast<std::size_t>(block)];
        writer.put(static_cast<std::uint32_t>(k), 4);
        const std::size_t last = static_cast<std::size_t>(3 * (std::min(width, first + kRiceBlock) - 1));
        for (std::size_t i = static_cast<std::size_t>(3 * (first - 1)); i < last; ++i) writer.rice(values[i], k);
      }
      return writer.finish();
    }
  }
  for (std::int64_t i = 0; i < width; ++i) {
    kinds[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(kindOf(row + 4 * i, i == 0 ? none : row + 4 * (i - 1)));
  }
  *out = kTokenRow;
  return codeTokens(row, width, out + 1, kinds);
}

}  // namespace

CompactFrame CompactFrame::of(const PixelBuffer& frame) {
  CompactFrame out;
  out.width_ = frame.width;
  out.height_ = frame.height;
  out.rows_.resize(static_cast<std::size_t>(frame.height) + 1);
  const int bands = bandCount(frame.width, frame.height);
  struct Band {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t used = 0;
    int first = 0, last = 0;  // its rows
  };
  std::vector<Band> coded(static_cast<std::size_t>(bands));
  overBands(bands, static_cast<int>(frame.height), [&](int band, int first, int last) {
    // Room for the worst case is reserved, never filled: only the pages written take memory.
    Band& mine = coded[static_cast<std::size_t>(band)];
    mine.first = first;
    mine.last = last;
    mine.data.reset(new std::uint8_t[mostRowBytes(frame.width) * static_cast<std::size_t>(std::max(0, last - first))]);
    std::uint8_t* end = mine.data.get();
    std::vector<std::uint8_t> kinds(static_cast<std::size_t>(frame.width));
    std::vector<std::uint8_t> values(static_cast<std::size_t>(std::max<std::int64_t>(0, frame.width - 1) * 3));
    std::vector<std::uint8_t> ks(static_cast<std::size_t>(frame.width / kRiceBlock + 1));
    for (std::int64_t y = first; y < last; ++y) {
      out.rows_[static_cast<std::size_t>(y)] = static_cast<std::size_t>(end - mine.data.get());
      end = codeRow(frame.row(y), frame.width, end, kinds, values, ks);
    }
    mine.used = static_cast<std::size_t>(end - mine.data.get());
  });
  // The bands are joined into one block of the size they took, each released once copied: the
  // last page a band wrote is then not kept whole (a huge page can be 2 MiB), but for the block's.
  std::size_t total = 0;
  for (const Band& band : coded) total += band.used;
  out.data_.reset(new std::uint8_t[std::max<std::size_t>(1, total)]);
  std::size_t at = 0;
  for (Band& mine : coded) {
    if (mine.used > 0) std::memcpy(out.data_.get() + at, mine.data.get(), mine.used);
    for (int y = mine.first; y < mine.last; ++y) out.rows_[static_cast<std::size_t>(y)] += at;
    at += mine.used;
    mine.data.reset();
  }
  out.rows_.back() = total;
  return out;
}

std::size_t CompactFrame::size() const { return rows_.size() * sizeof(rows_[0]) + rows_.back(); }

void CompactFrame::row(std::int64_t y, std::uint8_t* out) const {
  const std::uint8_t* in = data_.get() + rows_[static_cast<std::size_t>(y)];
  if (*in++ == kRiceRow) {
    const std::uint8_t* end = data_.get() + rows_[static_cast<std::size_t>(y + 1)];
    std::uint8_t left[4];
    std::memcpy(left, in, 4);
    std::memcpy(out, left, 4);
    out += 4;
    BitReader reader(in + 4, end);
    for (std::int64_t first = 1; first < width_; first += kRiceBlock) {
      const int k = static_cast<int>(reader.get(4));
      for (std::int64_t x = first; x < std::min(width_, first + kRiceBlock); ++x, out += 4) {
        for (int c = 0; c < 3; ++c) {
          const std::uint32_t z = reader.rice(k);
          left[c] = static_cast<std::uint8_t>(left[c] + ((z >> 1) ^ (0u - (z & 1u))));
        }
        std::memcpy(out, left, 4);
      }
    }
    return;
  }
  std::uint8_t left[4] = {0, 0, 0, 0};
  for (std::int64_t x = 0; x < width_;) {
    const std::uint8_t token = *in++;
    int kind = kKindCount - 1;
    while (token < kKinds[kind].base) --kind;
    const std::int64_t n = token - kKinds[kind].base + 1;
    for (std::int64_t i = 0; i < n; ++i, ++x, out += 4) {
      // A move of `bits` bits, sign-extended, added to the left byte.
      auto add = [&](int c, unsigned move, unsigned bits) {
        const unsigned sign = 1u << (bits - 1);
        left[c] = static_cast<std::uint8_t>(left[c] + ((move ^ sign) - sign));
      };
      if (kind == 1) {
        add(0, in[0] & 7u, 3);
        add(1, (in[0] >> 3) & 7u, 3);
        add(2, in[0] >> 6, 2);
      } else if (kind == 2) {
        const unsigned v = in[0] | (unsigned{in[1]} << 8);
        add(0, v & 31, 5);
        add(1, (v >> 5) & 31, 5);
        add(2, (v >> 10) & 31, 5);
      } else if (kind == 3) {
        add(0, in[0] & 15u, 4);
        add(1, in[0] >> 4, 4);
        add(2, in[1] & 15u, 4);
        add(3, in[1] >> 4, 4);
      } else if (kind > 3) {
        std::memcpy(left, in, static_cast<std::size_t>(kKinds[kind].bytes));
      }
      in += kKinds[kind].bytes;
      std::memcpy(out, left, 4);
    }
  }
}

namespace {
// The side of the tiles in which the share of the picture that changed is counted.
constexpr std::int64_t kTile = 8;
}  // namespace

void CompactRows::read(std::int64_t first, std::int64_t last, std::uint8_t* out) {
  const std::size_t rowBytes = static_cast<std::size_t>(frame_.width()) * 4;
  // Unpacking is the work here: a large frame's rows are unpacked on a few threads.
  const int bands = bandCount(frame_.width(), frame_.height());
  overBands(bands, static_cast<int>(last - first), [&](int, int from, int to) {
    for (std::int64_t i = from; i < to; ++i) frame_.row(first + i, out + static_cast<std::size_t>(i) * rowBytes);
  });
}

VisibleChange compareVisibly(RowSource& a, const PixelBuffer& b, double colourDifference, int opacityDifference,
                             std::int64_t differingRows) {
  const std::int64_t width = a.width();
  const std::int64_t height = a.height();
  // Rows from `differingRows` on are the same on both sides: they are neither read nor compared,
  // but for the two below the last that may differ, which the judge looks at.
  const std::int64_t compared = std::clamp<std::int64_t>(differingRows, 0, height);
  const auto [pw, ph] = previewSize(width, height);
  VisibleChange out;
  out.previewChange.assign(static_cast<std::size_t>(pw * ph), 0.0);
  if (b.width != width || b.height != height || width == 0 || height == 0) return out;
  // The preview pixel each column and row of the frame falls in.
  std::vector<std::int64_t> column(static_cast<std::size_t>(width));
  for (std::int64_t x = 0; x < width; ++x) column[static_cast<std::size_t>(x)] = x * pw / width;

  // The Before's rows come a chunk at a time, in order, into a window that also holds the two
  // rows above the chunk and the two below it: window row i is frame row first - 2 + i. A chunk is
  // a few MiB of rows, so that what is kept of the Before is that and no frame.
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  const std::int64_t chunk = std::clamp<std::int64_t>(static_cast<std::int64_t>((std::size_t{4} << 20) / rowBytes), 1, height);
  std::vector<std::uint8_t> window((static_cast<std::size_t>(chunk) + 4) * rowBytes);
  auto windowRow = [&](std::int64_t first, std::int64_t y) { return window.data() + static_cast<std::size_t>(y - first + 2) * rowBytes; };

  // The share of the picture that changed counts each pixel that moved beyond the differences in
  // an 8 x 8 tile where some pixel moved visibly: the pixels around a visible change that moved as
  // much are part of it, though each of them alone might not be seen.
  const std::int64_t tileColumns = (width + kTile - 1) / kTile;
  const std::size_t tiles = static_cast<std::size_t>(tileColumns * ((height + kTile - 1) / kTile));
  std::vector<std::atomic<std::uint32_t>> movedInTile;
  std::vector<std::atomic<bool>> seenInTile;

  const int bands = bandCount(width, height);
  std::vector<std::int64_t> counts(static_cast<std::size_t>(bands), 0);
  std::vector<std::vector<double>> changes(static_cast<std::size_t>(bands));
  // One judge a band: each keeps its own colour conversions.
  std::vector<std::unique_ptr<VisibleMove>> rules;
  for (int band = 0; band < bands; ++band) rules.push_back(std::make_unique<VisibleMove>(colourDifference, opacityDifference));
  const std::int64_t needed = std::min(height, compared + 2);  // the rows read at most
  std::int64_t read = std::min(needed, chunk + 2);  // rows [0, read) are in the window
  a.read(0, read, windowRow(0, 0));
  for (std::int64_t first = 0; first < compared;) {
    checkCancellation();
    const std::int64_t last = std::min(compared, first + chunk);
    // Rows that are the same on both sides are skipped whole; the chunk is compared on a few
    // threads when a row of it differs.
    std::int64_t firstDiffering = last;
    for (std::int64_t y = first; y < last && firstDiffering == last; ++y) {
      if (std::memcmp(windowRow(first, y), b.row(y), rowBytes) != 0) firstDiffering = y;
    }
    if (firstDiffering < last && movedInTile.empty()) {
      movedInTile = std::vector<std::atomic<std::uint32_t>>(tiles);
      seenInTile = std::vector<std::atomic<bool>>(tiles);
    }
    if (firstDiffering < last) {
      overBands(bands, static_cast<int>(last - firstDiffering), [&](int band, int from, int to) {
        VisibleMove& rule = *rules[static_cast<std::size_t>(band)];
        // Counted here and added once: the bands' counters share a cache line, and a count of each
        // of millions of moved pixels there would pass it between the cores for each one.
        std::int64_t count = 0;
        std::vector<double>& change = changes[static_cast<std::size_t>(band)];
        if (change.empty()) change.assign(out.previewChange.size(), 0.0);
        for (std::int64_t y = firstDiffering + from; y < firstDiffering + to; ++y) {
          const std::uint8_t* p = windowRow(first, y);
          const std::uint8_t* q = b.row(y);
          if (std::memcmp(p, q, rowBytes) == 0) continue;
          // Rows y - 2 to y + 2 of each side; at the top and bottom the nearest row stands for a
          // missing one (the same pointer, which the judge relies on).
          const std::int64_t at[5] = {std::max<std::int64_t>(0, y - 2), std::max<std::int64_t>(0, y - 1), y,
                                      std::min(height - 1, y + 1), std::min(height - 1, y + 2)};
          const std::uint8_t* before[5];
          const std::uint8_t* after[5];
          for (int r = 0; r < 5; ++r) {
            before[r] = windowRow(first, at[r]);
            after[r] = b.row(at[r]);
          }
          double* previewRow = change.data() + static_cast<std::size_t>(y * ph / height * pw);
          const std::size_t tileRow = static_cast<std::size_t>(y / kTile * tileColumns);
          // The pixels that moved beyond the differences in the tile at hand, counted into it
          // when the row leaves it.
          std::int64_t tile = -1;
          std::uint32_t movedHere = 0;
          bool seenHere = false;
          auto leaveTile = [&] {
            if (tile < 0) return;
            const std::size_t i = tileRow + static_cast<std::size_t>(tile);
            if (movedHere > 0) movedInTile[i].fetch_add(movedHere, std::memory_order_relaxed);
            if (seenHere) seenInTile[i].store(true, std::memory_order_relaxed);
          };
          for (std::int64_t x = 0; x < width; ++x, p += 4, q += 4) {
            if (std::memcmp(p, q, 4) == 0) continue;
            const double moved = rule(before, after, width, x);
            if (moved == 0) continue;
            if (x / kTile != tile) {
              leaveTile();
              tile = x / kTile;
              movedHere = 0;
              seenHere = false;
            }
            ++movedHere;
            if (moved < 0) continue;
            seenHere = true;
            ++count;
            double& cell = previewRow[column[static_cast<std::size_t>(x)]];
            cell = std::max(cell, moved);
          }
          leaveTile();
        }
        counts[static_cast<std::size_t>(band)] += count;
      });
    }
    if (last == compared) break;
    // The next chunk: the chunk's last two rows and the two below it move to the window's top.
    std::memmove(window.data(), windowRow(first, last - 2), 4 * rowBytes);
    const std::int64_t next = std::min(needed, last + chunk + 2);
    if (read < next) a.read(read, next, windowRow(last, read));
    read = next;
    first = last;
  }
  for (std::size_t i = 0; i < movedInTile.size(); ++i) {
    if (seenInTile[i].load(std::memory_order_relaxed)) out.changedPixels += movedInTile[i].load(std::memory_order_relaxed);
  }
  for (int band = 0; band < bands; ++band) {
    out.visiblePixels += counts[static_cast<std::size_t>(band)];
    const std::vector<double>& change = changes[static_cast<std::size_t>(band)];
    for (std::size_t i = 0; i < change.size(); ++i) out.previewChange[i] = std::max(out.previewChange[i], change[i]);
  }
  return out;
}

VisibleChange compareVisibly(const CompactFrame& a, const PixelBuffer& b, double colourDifference, int opacityDifference) {
  CompactRows rows(a);
  return compareVisibly(rows, b, colourDifference, opacityDifference, a.height());
}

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
  const int bands = bandCount(width, height);
  std::vector<std::vector<std::vector<std::uint64_t>>> bandSums(static_cast<std::size_t>(bands));
  for (auto& s : bandSums) s = emptySums();
  overBands(bands, static_cast<int>(height), [&](int band, int first, int last) {
    accumulate(srgb, targets, alpha, first, last, bandSums[static_cast<std::size_t>(band)]);
  });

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
