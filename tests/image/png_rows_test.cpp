// The Before read again a few rows at a time: PNGRows gives the reader's rows for every PNG it
// accepts, refuses what it cannot read so, and fails clearly on hostile files; CheckedRows catches
// a row that differs; the chunked comparison counts what the whole-frame one counted.
#include "image/internal/png_rows.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "core/drevalon_error.h"
#include "image/image_reader.h"
#include "image/internal/decoding.h"
#include "image/internal/renders.h"
#include "image/internal/row_supply.h"
#include "image/image_test_support.h"

namespace drevalon {
namespace {

using image_test::Bytes;

struct PNGColour {
  std::uint8_t red, green, blue;
};

struct PNGSpec {
  int colourType = 6;  // 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGB with alpha
  int depth = 8;
  bool interlaced = false;         // said in the header only
  int filter = -1;                 // each row's filter, 0...4; -1: row y takes y % 5
  std::vector<PNGColour> palette;  // for a palette
  std::vector<std::uint8_t> paletteAlpha;  // its tRNS
};

void appendBigEndian32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void appendChunk(Bytes& out, const char* type, const Bytes& data) {
  appendBigEndian32(out, static_cast<std::uint32_t>(data.size()));
  Bytes typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  out.insert(out.end(), typed.begin(), typed.end());
  appendBigEndian32(out, test_support::crc32(typed));
}

int paethOf(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// A PNG of `width` x `height`, its samples (channels of the colour type, or palette indices) from
// `at(x, y, channel)`, each row filtered with every filter in turn (or `spec.filter`), its image
// data compressed by zlib and cut into chunks of 1000 bytes.
Bytes writePNG(int width, int height, const PNGSpec& spec, const std::function<int(int, int, int)>& at) {
  const int channels = spec.colourType == 6 ? 4 : spec.colourType == 2 ? 3 : spec.colourType == 4 ? 2 : 1;
  const int bytes = spec.depth == 16 ? 2 : 1;
  const std::size_t bpp = static_cast<std::size_t>(channels * bytes);
  const std::size_t stride = static_cast<std::size_t>(width) * bpp;
  Bytes raw, previous(stride, 0), row(stride);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        for (int b = 0; b < bytes; ++b) {
          row[static_cast<std::size_t>((x * channels + c) * bytes + b)] = static_cast<std::uint8_t>(at(x, y, c) * (b + 1));
        }
      }
    }
    const int filter = spec.filter >= 0 ? spec.filter : y % 5;
    raw.push_back(static_cast<std::uint8_t>(filter));
    for (std::size_t i = 0; i < stride; ++i) {
      const int a = i >= bpp ? row[i - bpp] : 0, b = previous[i], c = i >= bpp ? previous[i - bpp] : 0;
      const int predicted = filter == 1 ? a : filter == 2 ? b : filter == 3 ? (a + b) / 2 : filter == 4 ? paethOf(a, b, c) : 0;
      raw.push_back(static_cast<std::uint8_t>(row[i] - predicted));
    }
    previous = row;
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  Bytes packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) {
    throw std::runtime_error("zlib could not compress the fixture");
  }
  packed.resize(packedSize);

  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  appendBigEndian32(header, static_cast<std::uint32_t>(width));
  appendBigEndian32(header, static_cast<std::uint32_t>(height));
  header.push_back(static_cast<std::uint8_t>(spec.depth));
  header.push_back(static_cast<std::uint8_t>(spec.colourType));
  header.push_back(0);
  header.push_back(0);
  header.push_back(spec.interlaced ? 1 : 0);
  appendChunk(out, "IHDR", header);
  if (!spec.palette.empty()) {
    Bytes entries;
    for (const PNGColour& colour : spec.palette) entries.insert(entries.end(), {colour.red, colour.green, colour.blue});
    appendChunk(out, "PLTE", entries);
  }
  if (!spec.paletteAlpha.empty()) appendChunk(out, "tRNS", spec.paletteAlpha);
  for (std::size_t at = 0; at < packed.size(); at += 1000) {
    appendChunk(out, "IDAT", Bytes(packed.begin() + static_cast<std::ptrdiff_t>(at),
                                   packed.begin() + static_cast<std::ptrdiff_t>(std::min(packed.size(), at + 1000))));
  }
  appendChunk(out, "IEND", {});
  return out;
}

// The frame the reader gives for `bytes` (sRGB, premultiplied), copied.
struct ReaderFrame {
  image_internal::PixelBuffer frame;
  ImageDocument document;
};
ReaderFrame readerFrame(const Bytes& bytes) {
  ReaderFrame out;
  out.document = image_internal::readImageDocument(bytes, ImageReader::kMaximumPixelCount, &out.frame);
  return out;
}

int mix(int x, int y, int c) {
  std::uint32_t v = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u ^ static_cast<std::uint32_t>(c) * 83492791u;
  v ^= v >> 13;
  v *= 0x5bd1e995u;
  return static_cast<int>((v ^ (v >> 15)) & 0xFF);
}

std::vector<PNGColour> somePalette(int count) {
  std::vector<PNGColour> palette;
  for (int i = 0; i < count; ++i) {
    palette.push_back({static_cast<std::uint8_t>(mix(i, 1, 0)), static_cast<std::uint8_t>(mix(i, 2, 1)), static_cast<std::uint8_t>(mix(i, 3, 2))});
  }
  return palette;
}

struct AlikeCase {
  const char* name;
  int width, height;
  PNGSpec spec;
  std::function<int(int, int, int)> at;
  std::function<Bytes()> make = {};  // the file otherwise: one Qt's encoder wrote
};

class PNGRowsAlikeTest : public ::testing::TestWithParam<AlikeCase> {};

// Every row PNGRows gives is the reader's row, byte for byte, read a few rows at a time.
TEST_P(PNGRowsAlikeTest, GivesTheReadersRows) {
  const AlikeCase& c = GetParam();
  const Bytes png = c.make ? c.make() : writePNG(c.width, c.height, c.spec, c.at);
  ASSERT_TRUE(image_internal::PNGRows::readsAlike(png));
  const ReaderFrame reader = readerFrame(png);
  ASSERT_FALSE(reader.frame.isNull());
  MemoryByteSource source(png);
  image_internal::PNGRows rows(source, ImageReader::kMaximumPixelCount);
  ASSERT_EQ(rows.width(), c.width);
  ASSERT_EQ(rows.height(), c.height);
  const std::size_t rowBytes = static_cast<std::size_t>(c.width) * 4;
  Bytes got(rowBytes * 7);
  for (std::int64_t first = 0; first < c.height; first += 7) {
    const std::int64_t last = std::min<std::int64_t>(c.height, first + 7);
    rows.read(first, last, got.data());
    for (std::int64_t y = first; y < last; ++y) {
      const std::uint8_t* mine = got.data() + static_cast<std::size_t>(y - first) * rowBytes;
      for (std::size_t i = 0; i < rowBytes; ++i) {
        ASSERT_EQ(int{mine[i]}, int{reader.frame.row(y)[i]}) << "row " << y << ", pixel " << i / 4 << ", byte " << i % 4;
      }
    }
  }
}

PNGSpec of(int colourType) {
  PNGSpec spec;
  spec.colourType = colourType;
  return spec;
}

PNGSpec paletted(int count, std::vector<std::uint8_t> alpha) {
  PNGSpec spec = of(3);
  spec.palette = somePalette(count);
  spec.paletteAlpha = std::move(alpha);
  return spec;
}

std::vector<std::uint8_t> someAlpha(int count) {
  std::vector<std::uint8_t> alpha;
  for (int i = 0; i < count; ++i) alpha.push_back(static_cast<std::uint8_t>(i * 37 % 256));
  return alpha;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PNGRowsAlikeTest,
    ::testing::Values(
        // Every colour value under every opacity: x is the colour, y the opacity.
        AlikeCase{"EveryColourUnderEveryOpacity", 256, 256, of(6),
                  [](int x, int y, int c) { return c == 3 ? y : c == 0 ? x : c == 1 ? 255 - x : (x * 7) % 256; }},
        AlikeCase{"RGBAWithNoise", 97, 61, of(6), mix},
        AlikeCase{"RGB", 130, 40, of(2), mix},
        AlikeCase{"Grey", 77, 33, of(0), mix},
        AlikeCase{"GreyUnderEveryOpacity", 256, 256, of(4), [](int x, int y, int c) { return c == 1 ? y : x; }},
        AlikeCase{"Palette", 90, 30, paletted(200, {}), [](int x, int y, int) { return mix(x, y, 0) % 200; }},
        AlikeCase{"PaletteWithTransparency", 90, 30, paletted(256, someAlpha(180)), [](int x, int y, int) { return mix(x, y, 0); }},
        AlikeCase{"OnePixelWide", 1, 50, of(6), mix},
        AlikeCase{"WrittenByQt", 97, 61, {}, {}, [] { return image_test::encode(image_test::pattern(97, 61), "png"); }},
        AlikeCase{"WrittenByQtWithAlpha", 80, 60, {}, {},
                  [] {
                    QImage image(80, 60, QImage::Format_ARGB32);
                    for (int y = 0; y < 60; ++y) {
                      for (int x = 0; x < 80; ++x) image.setPixel(x, y, qRgba(mix(x, y, 0), mix(x, y, 1), x * 3, y * 4));
                    }
                    return image_test::encode(image, "png");
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

struct NotAlikeCase {
  const char* name;
  std::function<Bytes()> make;
};

class PNGRowsNotAlikeTest : public ::testing::TestWithParam<NotAlikeCase> {};

// What PNGRows does not read as the reader does is left to the frame kept compact; a file that
// says it is such a PNG anyway is refused by PNGRows itself.
TEST_P(PNGRowsNotAlikeTest, IsNotReadSo) {
  const Bytes bytes = GetParam().make();
  EXPECT_FALSE(image_internal::PNGRows::readsAlike(bytes));
}

Bytes smallRGBA() { return writePNG(20, 10, of(6), mix); }

INSTANTIATE_TEST_SUITE_P(
    Kinds, PNGRowsNotAlikeTest,
    ::testing::Values(
        NotAlikeCase{"SixteenBits", [] {
                       PNGSpec spec = of(2);
                       spec.depth = 16;
                       return writePNG(20, 10, spec, mix);
                     }},
        NotAlikeCase{"Interlaced", [] {
                       PNGSpec spec = of(2);
                       spec.interlaced = true;
                       return writePNG(20, 10, spec, mix);
                     }},
        NotAlikeCase{"FourBitPalette", [] {
                       PNGSpec spec = paletted(16, {});
                       spec.depth = 4;
                       return writePNG(20, 10, spec, [](int x, int, int) { return x % 16; });
                     }},
        NotAlikeCase{"Gamma", [] { return image_test::withPNGChunk(smallRGBA(), "gAMA", {0, 0, 0xB1, 0x8F}); }},
        NotAlikeCase{"SRGBIntent", [] { return image_test::withPNGChunk(smallRGBA(), "sRGB", {0}); }},
        NotAlikeCase{"TransparentColourOfRGB",
                     [] { return image_test::withPNGChunk(writePNG(20, 10, of(2), mix), "tRNS", {0, 1, 0, 2, 0, 3}); }},
        NotAlikeCase{"CutBeforeItsImageData", [] {
                       Bytes png = smallRGBA();
                       png.resize(40);
                       return png;
                     }},
        NotAlikeCase{"NotAPNG", [] { return image_test::encode(image_test::pattern(20, 10), "bmp"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Reads every row of `bytes` with PNGRows; the error's kind and text, or "(no error)".
std::string readAllError(const Bytes& bytes) {
  try {
    MemoryByteSource source(bytes);
    image_internal::PNGRows rows(source, ImageReader::kMaximumPixelCount);
    Bytes row(static_cast<std::size_t>(rows.width()) * 4);
    for (std::int64_t y = 0; y < rows.height(); ++y) rows.read(y, y + 1, row.data());
  } catch (const DrevalonError& e) {
    return std::string(e.kind() == DrevalonError::Kind::unreadableItem ? "unreadable: " : "other: ") + e.what();
  }
  return "(no error)";
}

// A big enough picture that its compressed data spans many reads.
Bytes largerRGBA() { return writePNG(300, 200, of(6), mix); }

std::uint32_t pngCRC(const Bytes& typed) { return test_support::crc32(typed); }

// An IHDR of `width` x `height`, RGBA, followed by the rest of `png` after its own IHDR.
Bytes withSize(const Bytes& png, std::uint32_t width, std::uint32_t height) {
  Bytes out(png);
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  put(16, width);
  put(20, height);
  const Bytes typed(out.begin() + 12, out.begin() + 12 + 17);
  put(29, pngCRC(typed));
  return out;
}

struct HostileCase {
  const char* name;
  std::function<Bytes()> make;
  const char* expected;  // the start of the error
};

class PNGRowsHostileTest : public ::testing::TestWithParam<HostileCase> {};

// A damaged or hostile file ends in a clear error, never in rows made up.
TEST_P(PNGRowsHostileTest, FailsClearly) {
  const HostileCase& c = GetParam();
  EXPECT_EQ(readAllError(c.make()).rfind(c.expected, 0), 0u) << readAllError(c.make());
}

INSTANTIATE_TEST_SUITE_P(
    Files, PNGRowsHostileTest,
    ::testing::Values(
        HostileCase{"CutInItsImageData", [] {
                      Bytes png = largerRGBA();
                      png.resize(png.size() * 2 / 3);
                      return png;
                    }, "unreadable: Not a decodable image"},
        HostileCase{"CutAfterItsHeader", [] {
                      Bytes png = largerRGBA();
                      png.resize(33);
                      return png;
                    }, "unreadable: Not a decodable image"},
        HostileCase{"HugeSidesInTheHeader", [] { return withSize(largerRGBA(), 100000, 100000); },
                    "unreadable: The image is too large to compare (100000\u00D7100000 pixels)"},
        HostileCase{"WiderThanItsData", [] { return withSize(largerRGBA(), 3000, 200); }, "unreadable: Not a decodable image"},
        HostileCase{"ZeroWidth", [] { return withSize(largerRGBA(), 0, 200); }, "unreadable: Not a decodable image"},
        HostileCase{"Interlaced", [] {
                      PNGSpec spec = of(2);
                      spec.interlaced = true;
                      return writePNG(20, 10, spec, mix);
                    }, "unreadable: Not a decodable image"},
        HostileCase{"Empty", [] { return Bytes{}; }, "unreadable: Not a decodable image"}),
    [](const auto& info) { return std::string(info.param.name); });

// A source whose reads fail after `good` bytes, as a file on a failing disk does.
class FailingSource final : public ByteSource {
 public:
  FailingSource(const Bytes& bytes, std::size_t good) : bytes_(bytes), good_(good) {}
  std::size_t fill(std::span<std::uint8_t> buffer) override {
    if (at_ + buffer.size() > good_) throw std::runtime_error("the disk failed");
    std::memcpy(buffer.data(), bytes_.data() + at_, buffer.size());
    at_ += buffer.size();
    return buffer.size();
  }
  std::size_t sizeHint() const override { return bytes_.size(); }

 private:
  const Bytes& bytes_;
  std::size_t good_;
  std::size_t at_ = 0;
};

TEST(PNGRowsTest, TheSourcesErrorIsThrownAsItIs) {
  const Bytes png = largerRGBA();
  FailingSource source(png, png.size() / 2);
  try {
    image_internal::PNGRows rows(source, ImageReader::kMaximumPixelCount);
    Bytes row(static_cast<std::size_t>(rows.width()) * 4);
    for (std::int64_t y = 0; y < rows.height(); ++y) rows.read(y, y + 1, row.data());
    FAIL() << "read every row";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "the disk failed");
  }
}

// Damaged image data (its CRCs are not checked again) either cannot be read or gives rows that
// are not the rows first read: never the rows first read, and never a crash.
TEST(PNGRowsTest, DamagedImageDataIsNeverTakenForTheRowsFirstRead) {
  const Bytes png = largerRGBA();
  const ReaderFrame reader = readerFrame(png);
  const std::vector<std::uint64_t> digests = image_internal::rowDigests(reader.frame);
  for (std::size_t at = 100; at + 16 < png.size() - 12; at += png.size() / 9) {
    Bytes damaged = png;
    for (std::size_t i = at; i < at + 16; ++i) damaged[i] ^= 0x5A;
    std::string outcome = "read alike";
    try {
      MemoryByteSource source(damaged);
      image_internal::PNGRows rows(source, ImageReader::kMaximumPixelCount);
      image_internal::CheckedRows checked(rows, digests);
      Bytes row(static_cast<std::size_t>(rows.width()) * 4);
      for (std::int64_t y = 0; y < rows.height(); ++y) checked.read(y, y + 1, row.data());
    } catch (const DrevalonError& e) {
      outcome = e.kind() == DrevalonError::Kind::unreadableItem ? "unreadable" : "other error";
    } catch (const image_internal::CheckedRows::RowsDiffer&) {
      outcome = "rows differ";
    }
    EXPECT_TRUE(outcome == "unreadable" || outcome == "rows differ") << "damage at " << at << ": " << outcome;
  }
}

TEST(PNGRowsTest, RowsAreAskedForInOrder) {
  const Bytes png = largerRGBA();
  MemoryByteSource source(png);
  image_internal::PNGRows rows(source, ImageReader::kMaximumPixelCount);
  Bytes row(static_cast<std::size_t>(rows.width()) * 4);
  EXPECT_THROW(rows.read(5, 6, row.data()), DrevalonError);
}

// A row that is not the one the reader gave is caught, where it is.
TEST(CheckedRowsTest, ARowThatDiffersIsCaught) {
  const Bytes png = largerRGBA();
  const ReaderFrame reader = readerFrame(png);
  std::vector<std::uint64_t> digests = image_internal::rowDigests(reader.frame);
  ASSERT_EQ(digests.size(), 200u);
  {
    image_internal::FrameRows frame(reader.frame);
    image_internal::CheckedRows checked(frame, digests);
    Bytes rows(static_cast<std::size_t>(300 * 4 * 200));
    EXPECT_NO_THROW(checked.read(0, 200, rows.data()));
  }
  // One byte of row 123 otherwise.
  Bytes copy(reader.frame.row(0), reader.frame.row(0) + reader.frame.bytesPerRow * 200);
  copy[static_cast<std::size_t>(reader.frame.bytesPerRow * 123 + 17)] ^= 1;
  image_internal::PixelBuffer changed = reader.frame;
  changed.pixels = copy.data();
  changed.owner.reset();
  image_internal::FrameRows frame(changed);
  image_internal::CheckedRows checked(frame, digests);
  Bytes rows(static_cast<std::size_t>(300 * 4 * 100));
  EXPECT_NO_THROW(checked.read(0, 100, rows.data()));
  try {
    checked.read(100, 200, rows.data());
    FAIL() << "the changed row was not caught";
  } catch (const image_internal::CheckedRows::RowsDiffer& e) {
    EXPECT_EQ(e.row, 123);
  }
}

// Every width from 1 to 140 and a few heights, in each colour type: the rows read again are the
// reader's, their digests take every byte into account (a row's bytes past its last 16 are 4, 8 or
// 12 by the width), and a row that differs in its last byte is caught.
TEST(PNGRowsTest, EveryWidthIsReadAgainAndDigestedWhole) {
  const std::vector<std::pair<const char*, PNGSpec>> kinds = {
      {"RGBA", of(6)}, {"RGB", of(2)}, {"grey", of(0)}, {"grey with alpha", of(4)}, {"palette", paletted(256, someAlpha(100))}};
  for (const auto& [kind, spec] : kinds) {
    for (int height : {1, 2, 3, 7}) {
      for (int width = 1; width <= 140; ++width) {
        SCOPED_TRACE(::testing::Message() << kind << " " << width << " x " << height);
        const Bytes png = writePNG(width, height, spec, mix);
        ASSERT_TRUE(image_internal::PNGRows::readsAlike(png));
        const ReaderFrame reader = readerFrame(png);
        ASSERT_FALSE(reader.frame.isNull());
        const std::vector<std::uint64_t> digests = image_internal::rowDigests(reader.frame);
        ASSERT_EQ(digests.size(), static_cast<std::size_t>(height));
        MemoryByteSource source(png);
        image_internal::PNGRows rows(source, ImageReader::kMaximumPixelCount);
        image_internal::CheckedRows checked(rows, digests);
        const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
        Bytes got(rowBytes * static_cast<std::size_t>(height));
        ASSERT_NO_THROW(checked.read(0, height, got.data()));
        ASSERT_EQ(0, std::memcmp(got.data(), reader.frame.row(0), rowBytes)) << "first row";
        // The last byte of the last row otherwise.
        Bytes last(reader.frame.row(height - 1), reader.frame.row(height - 1) + rowBytes);
        last.back() ^= 0x40;
        EXPECT_NE(image_internal::rowDigest(last.data(), width), digests.back());
      }
    }
  }
}

// The kinds of picture whose rows are taken from another frame: some rows tell their stored bytes
// by their pixels, some do not (a pixel with alpha not opaque, a colour two palette entries give).
std::vector<std::pair<const char*, PNGSpec>> kindsTakenFromAFrame() {
  PNGSpec twoEntriesAlike = paletted(200, someAlpha(120));
  twoEntriesAlike.palette[1] = twoEntriesAlike.palette[0];
  twoEntriesAlike.paletteAlpha[1] = twoEntriesAlike.paletteAlpha[0];
  return {{"RGBA", of(6)},
          {"RGB", of(2)},
          {"grey", of(0)},
          {"grey with alpha", of(4)},
          {"palette", paletted(256, someAlpha(100))},
          {"palette with two entries alike", twoEntriesAlike},
          {"opaque palette", paletted(256, {})}};
}

// Pixels whose odd rows are opaque (or, in a palette, leave the two first entries out) and whose
// even rows are not, so that some rows tell their stored bytes and some do not.
int everyOtherRowOpaque(int x, int y, int c) {
  if (c == 3 || c == 1) return y % 2 == 1 ? 255 : mix(x, y, c);
  return mix(x, y, c);
}
int paletteEveryOtherRow(int x, int y, int) { return y % 2 == 1 ? 2 + mix(x, y, 0) % 198 : mix(x, y, 0) % 200; }

// Every width from 1 to 140, a few heights, each colour type and every count of rows taken from the
// reader's frame: the rows below them, their filters undone from a row told by its pixels or from
// the file's first row, are the reader's.
TEST(PNGRowsTest, RowsBelowThoseTakenFromAFrameAreTheReaders) {
  for (const auto& [kind, spec] : kindsTakenFromAFrame()) {
    const bool alpha = spec.colourType == 4 || spec.colourType == 6;
    const std::function<int(int, int, int)> at =
        spec.colourType == 3 ? paletteEveryOtherRow : alpha ? everyOtherRowOpaque : mix;
    for (int height : {1, 2, 3, 7}) {
      for (int width = 1; width <= 140; ++width) {
        const Bytes png = writePNG(width, height, spec, at);
        ASSERT_TRUE(image_internal::PNGRows::readsAlike(png));
        const ReaderFrame reader = readerFrame(png);
        ASSERT_FALSE(reader.frame.isNull());
        const std::vector<std::uint64_t> digests = image_internal::rowDigests(reader.frame);
        const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
        for (int taken = 0; taken <= height; ++taken) {
          SCOPED_TRACE(::testing::Message() << kind << " " << width << " x " << height << ", " << taken << " rows taken");
          MemoryByteSource source(png);
          image_internal::PNGRows rows(source, ImageReader::kMaximumPixelCount);
          rows.takeRowsFrom(reader.frame, taken);
          image_internal::CheckedRows checked(rows, digests, taken);
          Bytes got(rowBytes * 2);
          for (std::int64_t first = 0; first < height; first += 2) {
            const std::int64_t last = std::min<std::int64_t>(height, first + 2);
            ASSERT_NO_THROW(checked.read(first, last, got.data()));
            ASSERT_EQ(0, std::memcmp(got.data(), reader.frame.row(first), rowBytes * static_cast<std::size_t>(last - first)))
                << "rows from " << first;
          }
        }
      }
    }
  }
}

// The row below those taken from a frame is undone against the frame's last row where that row
// tells its stored bytes (its own filter byte and the frame's row, not the file's row above), and
// against the file's row where it does not. Were the file's rows another picture's, the digest of
// the row read is what catches it.
TEST(PNGRowsTest, TheRowBelowIsUndoneAgainstTheFramesRowWhereThatTellsIt) {
  struct Case {
    const char* name;
    PNGSpec spec;
    std::function<int(int, int, int)> other;  // the frame's picture; the file's is `mix`
    bool toldByTheFrame;
  };
  PNGSpec up = of(2);
  up.filter = 2;
  PNGSpec upWithAlpha = of(6);
  upWithAlpha.filter = 2;
  PNGSpec averageGrey = of(0);
  averageGrey.filter = 3;
  PNGSpec paethPalette = paletted(256, {});
  paethPalette.filter = 4;
  auto shifted = [](int x, int y, int c) { return mix(x + 3, y + 5, c); };
  auto shiftedTranslucent = [](int x, int y, int c) { return c == 3 ? 128 : mix(x + 3, y + 5, c); };
  const std::vector<Case> cases = {
      {"RGB, up", up, shifted, true},
      {"opaque RGBA, up", upWithAlpha, [](int x, int y, int c) { return c == 3 ? 255 : mix(x + 3, y + 5, c); }, true},
      {"translucent RGBA, up", upWithAlpha, shiftedTranslucent, false},
      {"grey, average", averageGrey, shifted, true},
      {"palette, Paeth", paethPalette, shifted, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int width = 37, height = 4;
    auto fileAt = [&](int x, int y, int ch) { return ch == 3 && c.spec.colourType == 6 ? 255 : mix(x, y, ch); };
    const Bytes file = writePNG(width, height, c.spec, fileAt);
    const ReaderFrame fileFrame = readerFrame(file);
    const ReaderFrame other = readerFrame(writePNG(width, height, c.spec, c.other));
    ASSERT_FALSE(fileFrame.frame.isNull());
    ASSERT_FALSE(other.frame.isNull());
    MemoryByteSource source(file);
    image_internal::PNGRows rows(source, ImageReader::kMaximumPixelCount);
    rows.takeRowsFrom(other.frame, 2);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    Bytes got(rowBytes * 3);
    rows.read(0, 3, got.data());
    EXPECT_EQ(0, std::memcmp(got.data(), other.frame.row(0), rowBytes * 2)) << "the rows taken are the frame's";
    const bool asTheFile = std::memcmp(got.data() + 2 * rowBytes, fileFrame.frame.row(2), rowBytes) == 0;
    EXPECT_EQ(asTheFile, !c.toldByTheFrame);
    // The file's digests catch a row read otherwise than the file's.
    const std::vector<std::uint64_t> digests = image_internal::rowDigests(fileFrame.frame);
    MemoryByteSource again(file);
    image_internal::PNGRows rowsAgain(again, ImageReader::kMaximumPixelCount);
    rowsAgain.takeRowsFrom(other.frame, 2);
    image_internal::CheckedRows checked(rowsAgain, digests, 2);
    if (c.toldByTheFrame) {
      try {
        checked.read(0, height, Bytes(rowBytes * height).data());
        FAIL() << "a row undone against another picture's row was not caught";
      } catch (const image_internal::CheckedRows::RowsDiffer& e) {
        EXPECT_EQ(e.row, 2);
      }
    } else {
      Bytes all(rowBytes * height);
      EXPECT_NO_THROW(checked.read(0, height, all.data()));
    }
  }
}

// Rows are taken from a frame of the file's width only, never more than the file has, and only
// before the first read; a known row's filter byte must still be one the format has.
TEST(PNGRowsTest, RowsTakenFromAFrameAreBounded) {
  const Bytes png = largerRGBA();
  const ReaderFrame reader = readerFrame(png);
  const ReaderFrame narrower = readerFrame(writePNG(299, 200, of(6), mix));
  auto refused = [&](const std::function<void(image_internal::PNGRows&)>& take) {
    MemoryByteSource source(png);
    image_internal::PNGRows rows(source, ImageReader::kMaximumPixelCount);
    try {
      take(rows);
    } catch (const DrevalonError& e) {
      return e.kind() == DrevalonError::Kind::unreadableItem;
    }
    return false;
  };
  EXPECT_TRUE(refused([&](auto& rows) { rows.takeRowsFrom(narrower.frame, 10); }));
  EXPECT_TRUE(refused([&](auto& rows) { rows.takeRowsFrom(reader.frame, 201); }));
  EXPECT_TRUE(refused([&](auto& rows) { rows.takeRowsFrom(reader.frame, -1); }));
  EXPECT_TRUE(refused([&](auto& rows) {
    Bytes row(300 * 4);
    rows.read(0, 1, row.data());
    rows.takeRowsFrom(reader.frame, 10);
  }));
  {
    PNGSpec unknownFilter = of(6);
    unknownFilter.filter = 7;
    const Bytes bad = writePNG(300, 200, unknownFilter, mix);
    MemoryByteSource source(bad);
    image_internal::PNGRows rows(source, ImageReader::kMaximumPixelCount);
    rows.takeRowsFrom(reader.frame, 200);
    Bytes row(300 * 4);
    EXPECT_THROW(rows.read(0, 1, row.data()), DrevalonError);
  }
  EXPECT_FALSE(refused([&](auto& rows) {
    rows.takeRowsFrom(reader.frame, 200);
    Bytes all(300 * 4 * 200);
    rows.read(0, 200, all.data());
  }));
}

// The comparison over rows read a chunk at a time finds what it finds over the whole frames: a
// frame of several chunks with changes on the rows where chunks meet, and at its first and last.
TEST(ChunkedComparisonTest, CountsEveryChangedPixelAcrossChunks) {
  const int width = 2048, height = 1300;  // 8 KiB rows: 512 rows a chunk
  auto before = [](int x, int y, int c) { return c == 3 ? 255 : (x / 3 + y / 5 + c * 40) % 256; };
  const Bytes a = writePNG(width, height, of(6), before);
  const std::vector<std::pair<int, int>> edits = {{0, 0}, {5, 511}, {6, 512}, {7, 513}, {2047, 1023}, {100, 1024}, {2047, 1299}};
  const Bytes b = writePNG(width, height, of(6), [&](int x, int y, int c) {
    for (const auto& [ex, ey] : edits) {
      if (x == ex && y == ey) return c == 3 ? 255 : 255 - before(x, y, c) / 4;
    }
    return before(x, y, c);
  });
  const ReaderFrame frameA = readerFrame(a);
  const ReaderFrame frameB = readerFrame(b);
  MemoryByteSource source(a);
  image_internal::PNGRows png(source, ImageReader::kMaximumPixelCount);
  const std::vector<std::uint64_t> digests = image_internal::rowDigests(frameA.frame);
  image_internal::CheckedRows rows(png, digests);
  const image_internal::VisibleChange streamed = image_internal::compareVisibly(rows, frameB.frame, 5.0, 25);
  EXPECT_EQ(streamed.visiblePixels, static_cast<std::int64_t>(edits.size()));
  const image_internal::VisibleChange compact =
      image_internal::compareVisibly(image_internal::CompactFrame::of(frameA.frame), frameB.frame, 5.0, 25);
  EXPECT_EQ(compact.visiblePixels, static_cast<std::int64_t>(edits.size()));
  EXPECT_EQ(streamed.previewChange, compact.previewChange);
  const auto [pw, ph] = image_internal::previewSize(width, height);
  for (const auto& [x, y] : edits) {
    EXPECT_GT(streamed.previewChange[static_cast<std::size_t>(y * ph / height * pw + x * pw / width)], 0.0) << x << ", " << y;
  }
}

}  // namespace
}  // namespace drevalon
