#include "image/internal/png_rows.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/drevalon_error.h"
#include "image/internal/frame_source.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace drevalon::image_internal {

namespace {

std::uint32_t pngBigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

constexpr std::string_view kPNGSignature("\x89PNG\r\n\x1A\n", 8);
// The longest chunk the format allows.
constexpr std::uint32_t kMostChunkBytes = 0x7FFFFFFF;

// Chunks that give the stored colours another meaning than their sRGB bytes.
bool colourChunk(std::string_view type) {
  return type == "gAMA" || type == "cHRM" || type == "sRGB" || type == "iCCP" || type == "cICP";
}

// The Paeth predictor of a byte from its left (a), upper (b) and upper-left (c) neighbours.
inline std::uint8_t paeth(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

#if defined(__SSE2__)
inline __m128i absolute16(__m128i x) {
  const __m128i negative = _mm_cmplt_epi16(x, _mm_setzero_si128());
  return _mm_sub_epi16(_mm_xor_si128(x, negative), negative);
}
inline __m128i select16(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}
#endif

#if defined(__SSE2__)
// The Paeth filter undone for pixels of kBytes (3 or 4) bytes, the pixel's bytes side by side in
// one register (a fixed size, so that each load and store is one move).
template <std::size_t kBytes>
void undoPaethPixels(std::uint8_t* row, const std::uint8_t* up, std::size_t stored) {
  const __m128i zero = _mm_setzero_si128();
  auto load = [&](const std::uint8_t* p) {
    std::uint32_t v = 0;
    std::memcpy(&v, p, kBytes);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(v)), zero);
  };
  __m128i a = zero, b = zero, c = zero;  // left, upper, upper left, 16 bits a byte
  for (std::size_t i = 0; i < stored; i += kBytes) {
    c = b;
    b = load(up + i);
    const __m128i x = load(row + i);
    __m128i pa = _mm_sub_epi16(b, c);
    __m128i pb = _mm_sub_epi16(a, c);
    __m128i pc = _mm_add_epi16(pa, pb);
    pa = absolute16(pa);
    pb = absolute16(pb);
    pc = absolute16(pc);
    const __m128i least = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
    const __m128i predicted = select16(_mm_cmpeq_epi16(least, pa), a, select16(_mm_cmpeq_epi16(least, pb), b, c));
    a = _mm_add_epi8(x, predicted);  // the high byte of each lane stays 0
    const auto bytes = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(a, a)));
    std::memcpy(row + i, &bytes, kBytes);
  }
}
#endif

// The Paeth filter undone on a row of `stored` bytes, `bpp` a pixel, below `up`. Each pixel needs
// the one on its left, so a photo's rows (most of them filtered so) are undone a pixel at a time.
void undoPaeth(std::uint8_t* row, const std::uint8_t* up, std::size_t stored, std::size_t bpp) {
#if defined(__SSE2__)
  if (bpp == 3) return undoPaethPixels<3>(row, up, stored);
  if (bpp == 4) return undoPaethPixels<4>(row, up, stored);
#endif
  for (std::size_t i = 0; i < bpp && i < stored; ++i) row[i] = static_cast<std::uint8_t>(row[i] + up[i]);
  for (std::size_t i = bpp; i < stored; ++i) row[i] = static_cast<std::uint8_t>(row[i] + paeth(row[i - bpp], up[i], up[i - bpp]));
}

// A row's filter (0...4) undone, against the row above (zeros above the first).
void undoFilter(int filter, std::uint8_t* row, const std::uint8_t* up, std::size_t stored, std::size_t bpp) {
  switch (filter) {
    case 0: break;
    case 1:
      for (std::size_t i = bpp; i < stored; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - bpp]);
      break;
    case 2: {
      std::size_t i = 0;
#if defined(__SSE2__)
      // Each byte on its own: sixteen at a time.
      for (; i + 16 <= stored; i += 16) {
        const __m128i sum = _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(up + i)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), sum);
      }
#endif
      for (; i < stored; ++i) row[i] = static_cast<std::uint8_t>(row[i] + up[i]);
      break;
    }
    case 3:
      for (std::size_t i = 0; i < bpp && i < stored; ++i) row[i] = static_cast<std::uint8_t>(row[i] + (up[i] >> 1));
      for (std::size_t i = bpp; i < stored; ++i) row[i] = static_cast<std::uint8_t>(row[i] + ((row[i - bpp] + up[i]) >> 1));
      break;
    default: undoPaeth(row, up, stored, bpp); break;
  }
}

// The fourth byte of a pixel's bytes read as one word, set to 255: the alpha of an opaque pixel.
constexpr std::uint32_t kOpaque = std::endian::native == std::endian::little ? 0xFF000000u : 0x000000FFu;
// A grey level times this, as one word: the level in a pixel's first three bytes.
constexpr std::uint32_t kGreyBytes = std::endian::native == std::endian::little ? 0x010101u : 0x01010100u;

// A pixel's colours premultiplied by its alpha as the reader's decoder does: c * a / 255,
// rounded, in integers.
inline void premultiply(std::uint8_t* q) {
  const unsigned a = q[3];
  if (a == 255) return;
  for (int c = 0; c < 3; ++c) {
    const unsigned t = q[c] * a;
    q[c] = static_cast<std::uint8_t>((t + (t >> 8) + 0x80) >> 8);
  }
}

}  // namespace

struct PNGRows::State {
  ByteSource& source;
  z_stream z{};
  bool inflating = false;
  bool streamEnded = false;
  std::uint32_t chunkLeft = 0;   // bytes of the current image data chunk not yet taken
  std::vector<std::uint8_t> input = std::vector<std::uint8_t>(std::size_t{64} << 10);
  int colourType = 0;
  int channels = 0;              // bytes a pixel as stored
  std::array<std::uint8_t, 256 * 4> palette{};  // R, G, B, A per entry; entries not given are black
  std::size_t paletteSize = 0;
  std::vector<std::uint8_t> previous, current;  // stored rows with their filter byte
  std::vector<std::uint8_t> rebuilt;            // a stored row told by its pixels (takeRowsFrom)
  // A palette's entries by the pixel each gives (R, G, B, A in one word, as its bytes lie), in
  // order; -1 for a pixel that two entries give.
  std::vector<std::pair<std::uint32_t, int>> entryOfPixel;

  explicit State(ByteSource& s) : source(s) {}
  ~State() {
    if (inflating) inflateEnd(&z);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // Exactly `length` bytes from the source, or the file is cut short.
  void take(std::uint8_t* out, std::size_t length) {
    if (source.fill(std::span<std::uint8_t>(out, length)) != length) throwNotDecodable();
  }
  void skip(std::uint64_t length) {
    std::array<std::uint8_t, 4096> scrap{};
    while (length > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, scrap.size()));
      take(scrap.data(), n);
      length -= n;
    }
  }
  // A chunk's length and type.
  std::pair<std::uint32_t, std::string> header() {
    std::uint8_t bytes[8];
    take(bytes, 8);
    const std::uint32_t length = pngBigEndian32(bytes);
    if (length > kMostChunkBytes) throwNotDecodable();
    return {length, std::string(reinterpret_cast<const char*>(bytes + 4), 4)};
  }

  void tellPaletteEntries(bool premultiplied) {
    entryOfPixel.clear();
    for (std::size_t i = 0; i < paletteSize; ++i) {
      std::uint8_t q[4];
      std::memcpy(q, &palette[4 * i], 4);
      if (premultiplied) premultiply(q);
      std::uint32_t pixel = 0;
      std::memcpy(&pixel, q, 4);
      entryOfPixel.emplace_back(pixel, static_cast<int>(i));
    }
    std::sort(entryOfPixel.begin(), entryOfPixel.end());
    for (std::size_t i = 1; i < entryOfPixel.size(); ++i) {
      if (entryOfPixel[i].first == entryOfPixel[i - 1].first) entryOfPixel[i].second = entryOfPixel[i - 1].second = -1;
    }
  }

  // The stored bytes of a row (without its filter byte) from its `width` pixels as read gives
  // them, when these tell them: false when a pixel could have been stored otherwise too.
  bool rebuild(const std::uint8_t* pixels, std::size_t width, std::uint8_t* out) const {
    for (std::size_t x = 0; x < width; ++x, pixels += 4) {
      const std::uint8_t* p = pixels;
      switch (colourType) {
        case 0:
          if (p[3] != 255 || p[1] != p[0] || p[2] != p[0]) return false;
          out[x] = p[0];
          break;
        case 2:
          if (p[3] != 255) return false;
          std::memcpy(out + 3 * x, p, 3);
          break;
        case 4:
          if (p[3] != 255 || p[1] != p[0] || p[2] != p[0]) return false;
          out[2 * x] = p[0];
          out[2 * x + 1] = 255;
          break;
        case 6:
          if (p[3] != 255) return false;
          std::memcpy(out + 4 * x, p, 4);
          break;
        default: {
          std::uint32_t pixel = 0;
          std::memcpy(&pixel, p, 4);
          const auto at = std::lower_bound(entryOfPixel.begin(), entryOfPixel.end(), std::pair<std::uint32_t, int>(pixel, -1));
          if (at == entryOfPixel.end() || at->first != pixel || at->second < 0) return false;
          out[x] = static_cast<std::uint8_t>(at->second);
          break;
        }
      }
    }
    return true;
  }

  // Fills `out` with the next `length` bytes of the decompressed image data.
  void inflateInto(std::uint8_t* out, std::size_t length) {
    z.next_out = out;
    z.avail_out = static_cast<uInt>(length);
    while (z.avail_out > 0) {
      if (streamEnded) throwNotDecodable();
      if (z.avail_in == 0) {
        // The image data goes on in the next chunk, which must be image data too.
        while (chunkLeft == 0) {
          skip(4);  // the CRC: every row is checked against its digest instead
          const auto [length, type] = header();
          if (type != "IDAT") throwNotDecodable();
          chunkLeft = length;
        }
        const std::size_t n = std::min<std::size_t>(chunkLeft, input.size());
        take(input.data(), n);
        chunkLeft -= static_cast<std::uint32_t>(n);
        z.next_in = input.data();
        z.avail_in = static_cast<uInt>(n);
      }
      const int status = ::inflate(&z, Z_NO_FLUSH);
      if (status == Z_STREAM_END) {
        streamEnded = true;
      } else if (status != Z_OK && !(status == Z_BUF_ERROR && z.avail_in == 0)) {
        throwNotDecodable();
      }
    }
  }
};

bool PNGRows::readsAlike(std::span<const std::uint8_t> file) {
  if (file.size() < 8 + 25 || std::memcmp(file.data(), kPNGSignature.data(), 8) != 0) return false;
  const std::uint8_t* ihdr = file.data() + 8;
  if (pngBigEndian32(ihdr) != 13 || std::memcmp(ihdr + 4, "IHDR", 4) != 0) return false;
  const std::uint8_t depth = ihdr[16], colourType = ihdr[17], interlace = ihdr[20];
  if (depth != 8 || interlace != 0 || ihdr[18] != 0 || ihdr[19] != 0) return false;
  if (colourType != 0 && colourType != 2 && colourType != 3 && colourType != 4 && colourType != 6) return false;
  for (std::size_t pos = 8; pos + 12 <= file.size();) {
    const std::size_t length = pngBigEndian32(file.data() + pos);
    if (length > file.size() - pos - 12) return false;
    const std::string_view type(reinterpret_cast<const char*>(file.data() + pos + 4), 4);
    if (type == "IDAT") return true;
    if (type == "IEND" || colourChunk(type)) return false;
    if (type == "tRNS" && colourType != 3) return false;
    pos += 12 + length;
  }
  return false;
}

PNGRows::PNGRows(ByteSource& source, std::int64_t maximumPixelCount) : state_(std::make_unique<State>(source)) {
  State& s = *state_;
  std::uint8_t signature[8];
  s.take(signature, 8);
  if (std::memcmp(signature, kPNGSignature.data(), 8) != 0) throwNotDecodable();
  {
    const auto [length, type] = s.header();
    if (type != "IHDR" || length != 13) throwNotDecodable();
    std::uint8_t ihdr[13];
    s.take(ihdr, 13);
    s.skip(4);
    const std::uint32_t width = pngBigEndian32(ihdr), height = pngBigEndian32(ihdr + 4);
    if (width == 0 || height == 0 || width > kMostChunkBytes || height > kMostChunkBytes) throwNotDecodable();
    if (std::int64_t{width} * std::int64_t{height} > maximumPixelCount) throwTooLarge(width, height);
    const int depth = ihdr[8];
    s.colourType = ihdr[9];
    s.channels = s.colourType == 0 ? 1 : s.colourType == 2 ? 3 : s.colourType == 3 ? 1 : s.colourType == 4 ? 2 : s.colourType == 6 ? 4 : 0;
    if (depth != 8 || s.channels == 0 || ihdr[10] != 0 || ihdr[11] != 0 || ihdr[12] != 0) throwNotDecodable();
    width_ = width;
    height_ = height;
  }
  for (std::size_t i = 0; i < 256; ++i) s.palette[4 * i + 3] = 255;
  bool transparentEntries = false;
  for (;;) {
    const auto [length, type] = s.header();
    if (type == "IDAT") {
      s.chunkLeft = length;
      break;
    }
    if (type == "IEND" || colourChunk(type)) throwNotDecodable();
    if (type == "PLTE") {
      if (length % 3 != 0 || length == 0 || length > 768) throwNotDecodable();
      std::uint8_t entries[768];
      s.take(entries, length);
      s.paletteSize = length / 3;
      for (std::size_t i = 0; i < s.paletteSize; ++i) std::memcpy(&s.palette[4 * i], entries + 3 * i, 3);
    } else if (type == "tRNS") {
      if (s.colourType != 3 || length > 256) throwNotDecodable();
      std::uint8_t alpha[256];
      s.take(alpha, length);
      for (std::size_t i = 0; i < length; ++i) s.palette[4 * i + 3] = alpha[i];
      transparentEntries = length > 0;
    } else {
      s.skip(length);
    }
    s.skip(4);  // CRC
  }
  if (s.colourType == 3 && s.paletteSize == 0) throwNotDecodable();
  premultiply_ = s.colourType == 4 || s.colourType == 6 || (s.colourType == 3 && transparentEntries);
  if (inflateInit(&s.z) != Z_OK) throwNotDecodable();
  s.inflating = true;
  // The stream's own checksum is not worked out either: the digests check what it gives.
  inflateValidate(&s.z, 0);
  const std::size_t stored = static_cast<std::size_t>(width_) * static_cast<std::size_t>(s.channels) + 1;
  s.previous.assign(stored, 0);
  s.current.assign(stored, 0);
}

PNGRows::~PNGRows() = default;

void PNGRows::takeRowsFrom(const PixelBuffer& frame, std::int64_t count) {
  if (next_ != 0 || frame.width != width_ || count < 0 || count > std::min(height_, frame.height)) throwNotDecodable();
  State& s = *state_;
  known_ = &frame;
  knownRows_ = count;
  restart_ = -1;
  if (s.colourType == 3) s.tellPaletteEntries(premultiply_);
  // The lowest known row whose pixels tell its stored bytes: the filters of the rows above it need
  // not be undone. Rows that do not tell them (some pixel of a row with alpha not opaque, a colour
  // two entries share) stop the rebuilding at that pixel.
  s.rebuilt.resize(s.current.size() - 1);
  for (std::int64_t y = count - 1; y >= 0; --y) {
    if (s.rebuild(frame.row(y), static_cast<std::size_t>(width_), s.rebuilt.data())) {
      restart_ = y;
      break;
    }
  }
}

void PNGRows::read(std::int64_t first, std::int64_t last, std::uint8_t* out) {
  if (first != next_ || last < first || last > height_) throwNotDecodable();
  State& s = *state_;
  const std::size_t rowBytes = static_cast<std::size_t>(width_) * 4;
  const std::size_t bpp = static_cast<std::size_t>(s.channels);
  const std::size_t stored = s.current.size() - 1;
  for (std::int64_t y = first; y < last; ++y, out += rowBytes) {
    s.inflateInto(s.current.data(), s.current.size());
    std::uint8_t* row = s.current.data() + 1;
    const std::uint8_t* up = s.previous.data() + 1;
    const int filter = s.current[0];
    if (filter > 4) throwNotDecodable();
    if (y < knownRows_) {
      // A row known from the frame: its stored bytes are needed only from the row they were told
      // by on, as the row above the next.
      if (y == restart_) {
        std::memcpy(row, s.rebuilt.data(), stored);
      } else if (y > restart_) {
        undoFilter(filter, row, up, stored, bpp);
      }
      std::memcpy(out, known_->row(y), rowBytes);
      std::swap(s.previous, s.current);
      ++next_;
      continue;
    }
    // The row's filter undone, against the row above (zeros above the first).
    undoFilter(filter, row, up, stored, bpp);
    // Into bytes R, G, B, A.
    std::uint8_t* p = out;
    switch (s.colourType) {
      case 0:
        for (std::size_t x = 0; x < stored; ++x, p += 4) {
          const std::uint32_t pixel = kOpaque | (std::uint32_t{row[x]} * kGreyBytes);
          std::memcpy(p, &pixel, 4);
        }
        break;
      case 2: {
        // A pixel's three bytes and the next one read as one word, whose fourth byte is then made
        // opaque; the last pixel, with no byte after it in the row, alone.
        std::size_t i = 0;
        for (; i + 4 <= stored; i += 3, p += 4) {
          std::uint32_t pixel;
          std::memcpy(&pixel, row + i, 4);
          pixel |= kOpaque;
          std::memcpy(p, &pixel, 4);
        }
        for (; i < stored; i += 3, p += 4) p[0] = row[i], p[1] = row[i + 1], p[2] = row[i + 2], p[3] = 255;
        break;
      }
      case 3:
        for (std::size_t x = 0; x < stored; ++x, p += 4) std::memcpy(p, &s.palette[4 * std::size_t{row[x]}], 4);
        break;
      case 4:
        for (std::size_t i = 0; i < stored; i += 2, p += 4) p[0] = p[1] = p[2] = row[i], p[3] = row[i + 1];
        break;
      default: std::memcpy(out, row, rowBytes); break;
    }
    std::swap(s.previous, s.current);
    ++next_;
    if (!premultiply_) continue;
    for (std::uint8_t* q = out; q != out + rowBytes; q += 4) premultiply(q);
  }
}

}  // namespace drevalon::image_internal
