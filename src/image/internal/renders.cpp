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

struct Lab {
  double l, a, b;
};

// CIE L*a*b* (D65) of an sRGB colour given as bytes.
Lab labOfBytes(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  static const std::array<double, 256> linear = [] {
    std::array<double, 256> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
      const double c = static_cast<double>(i) / 255.0;
      table[i] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    return table;
  }();
  const double lr = linear[r], lg = linear[g], lb = linear[b];
  auto f = [](double t) {
    constexpr double delta = 6.0 / 29.0;
    return t > delta * delta * delta ? std::cbrt(t) : t / (3 * delta * delta) + 4.0 / 29.0;
  };
  const double fx = f((0.4124564 * lr + 0.3575761 * lg + 0.1804375 * lb) / 0.95047);
  const double fy = f(0.2126729 * lr + 0.7151522 * lg + 0.0721750 * lb);
  const double fz = f((0.0193339 * lr + 0.1191920 * lg + 0.9503041 * lb) / 1.08883);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// The colours met last, by a hash of their bytes: an edited area is mostly of a few colours, so
// most conversions are looked up.
class LabCache {
 public:
  // Bytes past 255 (a colour past its alpha, over white) are taken as 255: the colour held within
  // its alpha, as a premultiplied colour is.
  Lab operator()(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    r = std::min(r, 255u);
    g = std::min(g, 255u);
    b = std::min(b, 255u);
    const std::uint32_t key = (r << 16) | (g << 8) | b;
    Entry& e = entries_[((key + 1) * 2654435761u) >> (32 - kBits)];
    if (e.key != key + 1) e = {key + 1, labOfBytes(r, g, b)};
    return e.lab;
  }

 private:
  static constexpr int kBits = 12;
  struct Entry {
    std::uint32_t key = 0;  // the colour plus one; 0 for an empty entry
    Lab lab{};
  };
  std::vector<Entry> entries_ = std::vector<Entry>(std::size_t{1} << kBits);
};

// How far one pixel moved: the larger of its colour distance over black and over white (CIE76),
// and its opacity's move (a byte value). Premultiplied bytes are the colour over black; over
// white, the background adds 255 - A to each.
struct PixelMove {
  double colour;
  int opacity;
};

PixelMove pixelMove(const std::uint8_t* p, const std::uint8_t* q, LabCache& lab) {
  auto distance = [&](std::uint32_t add, std::uint32_t addQ) {
    const Lab x = lab(p[0] + add, p[1] + add, p[2] + add);
    const Lab y = lab(q[0] + addQ, q[1] + addQ, q[2] + addQ);
    return std::hypot(x.l - y.l, x.a - y.a, x.b - y.b);
  };
  double colour = distance(0, 0);
  if (p[3] != 255 || q[3] != 255) colour = std::max(colour, distance(255u - p[3], 255u - q[3]));
  return {colour, std::abs(int{p[3]} - int{q[3]})};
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

struct VisibleMove::Conversions : LabCache {};

namespace {
// The side of the tiles in which the share of the picture that changed is counted.
constexpr std::int64_t kTile = 8;
}  // namespace

VisibleMove::VisibleMove(double colourDifference, int opacityDifference)
    : colourDifference_(colourDifference), opacityDifference_(opacityDifference), lab_(std::make_unique<Conversions>()) {}

VisibleMove::~VisibleMove() = default;

namespace {
// What the eye makes of the area around a pixel: lightness (L*) and the two opponent colours (a*,
// red-green, and b*, yellow-blue) are each spread over the neighbouring pixels, the colours wider
// than the lightness, as the eye resolves fine detail in lightness better than in colour. Weights
// along one axis, from two pixels before to two after; a kernel is the product of two of them.
constexpr double kLightnessSpread[5] = {1.0 / 16, 4.0 / 16, 6.0 / 16, 4.0 / 16, 1.0 / 16};
constexpr double kColourSpread[5] = {1.0 / 8, 2.0 / 8, 2.0 / 8, 2.0 / 8, 1.0 / 8};
// An edge or a shape that moved is seen when its spread move passes this many times the limits: the
// contrast of the edge itself hides some of a move along it, more than a flat area hides a
// recolour. A line icon's round caps moved by half a pixel come to 2, a disc blurred over 4 pixels
// moved by one to 1.5, a shape moved by a pixel or a stroke made wider to 4 or more; the tips of a
// star rounded by a twentieth of a pixel come to 1.1, an edge moved by a tenth to 0.6.
constexpr double kEdgeMoveSeen = 1.25;

// Whether `point` lies within the limits of a blend of `from` with one or two of `colours` (R, G,
// B, A premultiplied), as anti-aliasing mixes an edge pixel's colour from those on either side of
// the edge, or of the edges that meet in it.
template <typename Beyond>
bool blendOf(const std::uint8_t* from, const std::uint8_t* const* colours, int count, const std::uint8_t* point, LabCache& lab,
             Beyond beyond) {
  auto near = [&](const double* at) {
    std::uint8_t nearest[4];
    for (int k = 0; k < 4; ++k) nearest[k] = static_cast<std::uint8_t>(std::lround(std::clamp(at[k], 0.0, 255.0)));
    // Kept a premultiplied colour: no byte above its opacity.
    for (int k = 0; k < 3; ++k) nearest[k] = std::min(nearest[k], nearest[3]);
    return std::memcmp(nearest, point, 4) == 0 || !beyond(pixelMove(point, nearest, lab), 1);
  };
  // The nearest point of the segment from `a` to `b`.
  auto segment = [&](const std::uint8_t* a, const std::uint8_t* b) {
    double length = 0, dot = 0;
    for (int k = 0; k < 4; ++k) {
      length += (b[k] - a[k]) * double(b[k] - a[k]);
      dot += (b[k] - a[k]) * double(point[k] - a[k]);
    }
    if (length == 0) return false;
    const double t = std::clamp(dot / length, 0.0, 1.0);
    double at[4];
    for (int k = 0; k < 4; ++k) at[k] = a[k] + t * (b[k] - a[k]);
    return near(at);
  };
  for (int i = 0; i < count; ++i) {
    if (segment(from, colours[i])) return true;
  }
  for (int i = 0; i < count; ++i) {
    for (int j = i + 1; j < count; ++j) {
      // The nearest point of the plane through `from`, colours i and j, when it lies inside their
      // triangle; otherwise the nearest point is on a side, of which the two from `from` were tried.
      double u[4], v[4], w[4];
      for (int k = 0; k < 4; ++k) {
        u[k] = colours[i][k] - from[k];
        v[k] = colours[j][k] - from[k];
        w[k] = point[k] - from[k];
      }
      double uu = 0, uv = 0, vv = 0, uw = 0, vw = 0;
      for (int k = 0; k < 4; ++k) {
        uu += u[k] * u[k];
        uv += u[k] * v[k];
        vv += v[k] * v[k];
        uw += u[k] * w[k];
        vw += v[k] * w[k];
      }
      const double det = uu * vv - uv * uv;
      if (det > 1e-6 * uu * vv) {
        const double s = (vv * uw - uv * vw) / det, t = (uu * vw - uv * uw) / det;
        if (s >= 0 && t >= 0 && s + t <= 1) {
          double at[4];
          for (int k = 0; k < 4; ++k) at[k] = from[k] + s * u[k] + t * v[k];
          if (near(at)) return true;
          continue;
        }
      }
      if (segment(colours[i], colours[j])) return true;
    }
  }
  return false;
}
}  // namespace

double VisibleMove::operator()(const std::uint8_t* const before[5], const std::uint8_t* const after[5], std::int64_t width,
                               std::int64_t x) {
  const std::uint8_t* p = before[2] + 4 * x;
  const std::uint8_t* q = after[2] + 4 * x;
  if (std::memcmp(p, q, 4) == 0) return 0;
  auto beyond = [&](const PixelMove& m, double times) {
    return m.colour > times * colourDifference_ || m.opacity > times * opacityDifference_;
  };
  const bool samePair = haveLast_ && std::memcmp(p, lastBefore_, 4) == 0 && std::memcmp(q, lastAfter_, 4) == 0;
  if (!samePair) {
    const PixelMove measured = pixelMove(p, q, *lab_);
    std::memcpy(lastBefore_, p, 4);
    std::memcpy(lastAfter_, q, 4);
    lastColour_ = measured.colour;
    lastOpacity_ = measured.opacity;
    haveLast_ = true;
  }
  const PixelMove m{lastColour_, lastOpacity_};
  if (!beyond(m, 1)) return 0;
  const double moved = std::max(m.colour / 100.0, m.opacity / 255.0);
  const std::int64_t columns[3] = {std::max<std::int64_t>(0, x - 1), x, std::min(width - 1, x + 1)};
  // The neighbours of the pixel, not the pixel itself where the border clamps a row or column onto
  // it.
  auto neighbour = [&](int r, std::int64_t c) { return !(c == x && (r == 2 || before[r] == before[2])); };

  // An area of one colour on each side, recoloured: seen at once, and by far the most common
  // pixel of a large edit, so it is told first. Along a row, a pixel whose left neighbour was such
  // an area, of the same pair of colours and in the same rows, only has its right column to show.
  const bool sameRows = std::equal(before + 1, before + 4, flatRows_) && std::equal(after + 1, after + 4, flatRows_ + 3);
  const bool followsFlat = samePair && flatX_ == x - 1 && sameRows;
  auto alike = [&](int r, std::int64_t c) {
    return std::memcmp(before[r] + 4 * c, p, 4) == 0 && std::memcmp(after[r] + 4 * c, q, 4) == 0;
  };
  bool flat = true;
  if (followsFlat) {
    flat = alike(1, columns[2]) && alike(2, columns[2]) && alike(3, columns[2]);
  } else {
    for (int r = 1; r <= 3 && flat; ++r) {
      for (const std::int64_t c : columns) flat = flat && alike(r, c);
    }
  }
  if (flat) {
    flatX_ = x;
    if (!sameRows) {
      std::copy(before + 1, before + 4, flatRows_);
      std::copy(after + 1, after + 4, flatRows_ + 3);
    }
    return moved;
  }

  // The move as the eye sees it, in multiples of the limits.
  const AreaMove area = areaMove(before, after, width, x);
  const double seen = std::max(area.colour / colourDifference_, area.opacity / opacityDifference_);
  const bool slight = !beyond(m, 2);
  // A slight move (at most twice the limits) of a pixel, or of a few together, is seen only when
  // enough of it is left once spread: a lone pixel's is not, a line's is.
  if (slight && seen <= 1.0 / 3) return -moved;

  // A move spread beyond what hides a moved edge is seen, whatever made it.
  if (seen > kEdgeMoveSeen) return moved;

  // Below that, a slight move, or any move amid re-encoding's noise, is seen only with enough
  // company beyond the limits: the moves around it within the limits are what re-encoding does and
  // say nothing of what a person sees, though they add to the spread. A lone pixel re-exported a
  // little lighter amid such noise, or a thin feature's core that moved a little, is no edit; a
  // line or a dot of such moves is, and so is a pixel that moved beyond twice the limits where
  // nothing else moved (an edit of a picture stored without loss).
  if ((slight || area.noise) &&
      std::max(area.visibleColour / colourDifference_, area.visibleOpacity / opacityDifference_) <= 1.0 / 3) {
    return -moved;
  }

  // A line or a dot one or two pixels across that was recoloured is no moved edge, though its
  // pixels are blends of its colours and those around it: nothing moved over it, its sides stayed.
  if (thinFeature(before, after, width, x, !area.noise)) return moved;

  // An edge or a shape that moved: each side's pixel is of the colours around it (within twice the
  // limits of the range of each byte over the neighbours on both sides and the other side's
  // pixel: a thin line's pixel may be lighter or darker than all around it), and the After's pixel
  // is a blend of the Before's and one or two colours around it, or the other way. Such a move is
  // seen as far as its spread says; a recoloured pixel or line, or a new colour, is not a moved edge.
  std::array<int, 4> low{255, 255, 255, 255}, high{0, 0, 0, 0};
  for (int r = 1; r <= 3; ++r) {
    for (const std::int64_t c : columns) {
      if (!neighbour(r, c)) continue;
      for (const std::uint8_t* u : {before[r] + 4 * c, after[r] + 4 * c}) {
        for (int k = 0; k < 4; ++k) {
          low[k] = std::min<int>(low[k], u[k]);
          high[k] = std::max<int>(high[k], u[k]);
        }
      }
    }
  }
  // Where the pixels around let the background through, the background is one of the colours
  // around: two shapes that meet in a pixel, each covering part of it, leave some of it uncovered.
  static constexpr std::uint8_t kTransparent[4] = {0, 0, 0, 0};
  const bool seeThrough = low[3] < 255;
  if (seeThrough) low = {0, 0, 0, 0};
  // Whether `pixel` is within twice the limits of the nearest colour of the range [low, high]
  // widened to hold `other`.
  auto withinRange = [&](const std::uint8_t* pixel, const std::uint8_t* other) {
    std::uint8_t nearest[4];
    auto nearestByte = [&](int k) { return std::clamp<int>(pixel[k], std::min<int>(low[k], other[k]), std::max<int>(high[k], other[k])); };
    nearest[3] = static_cast<std::uint8_t>(nearestByte(3));
    bool same = nearest[3] == pixel[3];
    for (int k = 0; k < 3; ++k) {
      // Kept a premultiplied colour: no byte above its opacity.
      nearest[k] = static_cast<std::uint8_t>(std::min<int>(nearestByte(k), nearest[3]));
      same = same && nearest[k] == pixel[k];
    }
    return same || !beyond(pixelMove(pixel, nearest, *lab_), 2);
  };
  bool moves = withinRange(p, q) && withinRange(q, p);
  if (moves) {
    // The colours that may explain each side's pixel: those around it on the other side (what came
    // over it was there), and those around it on its own side but for those within the limits of
    // it, which would explain it by itself; each once.
    const std::uint8_t* aroundQ[17];
    const std::uint8_t* aroundP[17];
    int countQ = 0, countP = 0;
    auto add = [&](const std::uint8_t** around, int& count, const std::uint8_t* colour, const std::uint8_t* pixel, bool own) {
      for (int i = 0; i < count; ++i) {
        if (std::memcmp(around[i], colour, 4) == 0) return;
      }
      if (own && withinLimits(colour, pixel)) return;
      around[count++] = colour;
    };
    for (int r = 1; r <= 3; ++r) {
      for (const std::int64_t c : columns) {
        if (!neighbour(r, c)) continue;
        add(aroundQ, countQ, before[r] + 4 * c, q, false);
        add(aroundQ, countQ, after[r] + 4 * c, q, true);
        add(aroundP, countP, after[r] + 4 * c, p, false);
        add(aroundP, countP, before[r] + 4 * c, p, true);
      }
    }
    if (seeThrough) {
      add(aroundQ, countQ, kTransparent, q, false);
      add(aroundP, countP, kTransparent, p, false);
    }
    moves = blendOf(p, aroundQ, countQ, q, *lab_, beyond) || blendOf(q, aroundP, countP, p, *lab_, beyond);
  }
  return moves ? -moved : moved;
}

bool VisibleMove::withinLimits(const std::uint8_t* u, const std::uint8_t* v) {
  if (std::memcmp(u, v, 4) == 0) return true;
  const PixelMove m = pixelMove(u, v, *lab_);
  return m.colour <= colourDifference_ && m.opacity <= opacityDifference_;
}

bool VisibleMove::thinFeature(const std::uint8_t* const before[5], const std::uint8_t* const after[5], std::int64_t width,
                              std::int64_t x, bool quiet) {
  auto within = [this](const std::uint8_t* u, const std::uint8_t* v) { return withinLimits(u, v); };
  const std::uint8_t* p = before[2] + 4 * x;
  const std::uint8_t* q = after[2] + 4 * x;
  // Whether the pixel u -> v moved beyond the limits the same way as the pixel: the two moves in
  // L*a*b* (and opacity) point the same way, as a recoloured line's pixels do and a shifted one's,
  // one darker and the next lighter, do not.
  const Lab pl = (*lab_)(p[0], p[1], p[2]), ql = (*lab_)(q[0], q[1], q[2]);
  auto sameWay = [&](const std::uint8_t* u, const std::uint8_t* v) {
    if (within(u, v)) return false;
    const Lab ul = (*lab_)(u[0], u[1], u[2]), vl = (*lab_)(v[0], v[1], v[2]);
    const double dot = (ql.l - pl.l) * (vl.l - ul.l) + (ql.a - pl.a) * (vl.a - ul.a) + (ql.b - pl.b) * (vl.b - ul.b) +
                       (double(q[3]) - p[3]) * (double(v[3]) - u[3]);
    return dot > 0;
  };
  using Pair = std::pair<const std::uint8_t*, const std::uint8_t*>;
  auto inRow = [&](int k) -> Pair {
    const std::int64_t c = x + k;
    if (c < 0 || c >= width) return {nullptr, nullptr};
    return {before[2] + 4 * c, after[2] + 4 * c};
  };
  // A row that stands for a missing one (the border) is no row.
  const bool real[5] = {before[0] != before[1] && before[1] != before[2], before[1] != before[2], true,
                        before[3] != before[2], before[4] != before[3] && before[3] != before[2]};
  auto inColumn = [&](int k) -> Pair {
    const int r = 2 + k;
    if (!real[r]) return {nullptr, nullptr};
    return {before[r] + 4 * x, after[r] + 4 * x};
  };
  // Across one axis: the pixel, and at most one pixel beside it that moved the same way, between
  // two ends that stayed within the limits, alike on each side, and unlike the pixel on one side
  // at least (past the picture's border nothing bounds it). Along the other axis each neighbour is
  // of the same line (moved the same way) or of what lies around it (stayed, like the ends): a
  // lone pixel, a line or its end, never the tip of a shape whose other pixels stayed. Amid
  // re-encoding's noise a dot alone is not enough: a neighbour along it must have moved as the
  // pixel did (within the limits of its Before and its After), as a recoloured line's do and a
  // redrawn emblem's short strokes, whose pixels shift their blend each its own way, do not.
  auto across = [&](auto at, auto along) {
    for (int lead = 0; lead <= 1; ++lead) {
      for (int trail = 0; trail + lead <= 1; ++trail) {
        const auto [e1, f1] = at(-1 - lead);
        const auto [e2, f2] = at(1 + trail);
        if (e1 == nullptr || e2 == nullptr) continue;
        if (lead == 1 && !std::apply(sameWay, at(-1))) continue;
        if (trail == 1 && !std::apply(sameWay, at(1))) continue;
        if (!within(e1, f1) || !within(e2, f2) || !within(e1, e2) || !within(f1, f2)) continue;
        if (within(p, e1) && within(q, f1)) continue;
        bool lineOrAround = true;
        int ofTheLine = 0;
        for (const int k : {-1, 1}) {
          const auto [u, v] = along(k);
          if (u == nullptr) continue;
          const bool same = sameWay(u, v);
          ofTheLine += same && within(u, p) && within(v, q) ? 1 : 0;
          lineOrAround = lineOrAround && (same || (within(u, v) && within(u, e1) && within(v, f1)));
        }
        if (lineOrAround && (ofTheLine > 0 || quiet)) return true;
      }
    }
    return false;
  };
  return across(inRow, inColumn) || across(inColumn, inRow);
}

VisibleMove::AreaMove VisibleMove::areaMove(const std::uint8_t* const before[5], const std::uint8_t* const after[5],
                                            std::int64_t width, std::int64_t x) {
  // The moves of the area's pixels in L*a*b* (each with its sign), over black and over white, and
  // of their opacity, each spread by its kernel. Past the picture's border nothing moved (what
  // lies beyond is the same on both sides), so a pixel on the border is seen as one inside. The
  // same sums are kept apart for the pixels that moved beyond the limits.
  struct Sums {
    double black[3] = {0, 0, 0}, white[3] = {0, 0, 0};
    double opacity = 0;
  };
  Sums all, visible;
  bool transparent = false;
  bool noise = false;
  for (int r = 0; r < 5; ++r) {
    // A row that stands for a missing one is the row nearer the middle again.
    if ((r < 2 && before[r] == before[r + 1]) || (r > 2 && before[r] == before[r - 1])) continue;
    Sums row, visibleRow;
    for (std::int64_t c = std::max<std::int64_t>(0, x - 2); c <= std::min(width - 1, x + 2); ++c) {
      const std::uint8_t* u = before[r] + 4 * c;
      const std::uint8_t* v = after[r] + 4 * c;
      if (std::memcmp(u, v, 4) == 0) continue;
      const std::size_t i = static_cast<std::size_t>(c - x + 2);
      const Lab a = (*lab_)(u[0], u[1], u[2]);
      const Lab b = (*lab_)(v[0], v[1], v[2]);
      const double d[3] = {kLightnessSpread[i] * (b.l - a.l), kColourSpread[i] * (b.a - a.a), kColourSpread[i] * (b.b - a.b)};
      double dw[3] = {d[0], d[1], d[2]};  // over white: the same where both sides are opaque
      const int opacityMove = int{v[3]} - int{u[3]};
      // The pixel's own move, as pixelMove measures it.
      double own = std::hypot(b.l - a.l, b.a - a.a, b.b - a.b);
      if (u[3] != 255 || v[3] != 255) {
        transparent = true;
        const std::uint32_t addA = 255u - u[3], addB = 255u - v[3];
        const Lab aw = (*lab_)(u[0] + addA, u[1] + addA, u[2] + addA);
        const Lab bw = (*lab_)(v[0] + addB, v[1] + addB, v[2] + addB);
        dw[0] = kLightnessSpread[i] * (bw.l - aw.l);
        dw[1] = kColourSpread[i] * (bw.a - aw.a);
        dw[2] = kColourSpread[i] * (bw.b - aw.b);
        own = std::max(own, std::hypot(bw.l - aw.l, bw.a - aw.a, bw.b - aw.b));
      }
      const bool beyondLimits = own > colourDifference_ || std::abs(opacityMove) > opacityDifference_;
      noise = noise || !beyondLimits;
      auto add = [&](Sums& sums) {
        for (int k = 0; k < 3; ++k) {
          sums.black[k] += d[k];
          sums.white[k] += dw[k];
        }
        sums.opacity += kLightnessSpread[i] * opacityMove;
      };
      add(row);
      if (beyondLimits) add(visibleRow);
    }
    const double spread[3] = {kLightnessSpread[r], kColourSpread[r], kColourSpread[r]};
    auto fold = [&](Sums& total, const Sums& part) {
      for (int k = 0; k < 3; ++k) {
        total.black[k] += spread[k] * part.black[k];
        total.white[k] += spread[k] * part.white[k];
      }
      total.opacity += kLightnessSpread[r] * part.opacity;
    };
    fold(all, row);
    fold(visible, visibleRow);
  }
  auto colourOf = [&](const Sums& sums) {
    const double overBlack = std::hypot(sums.black[0], sums.black[1], sums.black[2]);
    return transparent ? std::max(overBlack, std::hypot(sums.white[0], sums.white[1], sums.white[2])) : overBlack;
  };
  return {colourOf(all), std::abs(all.opacity), colourOf(visible), std::abs(visible.opacity), noise};
}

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
