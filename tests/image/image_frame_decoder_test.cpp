// The frame handed to the views shares the decoder's buffer: these tests pin down that it behaves
// like any picture of its own (copies, changes, lifetime) and holds the pixels of the source.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <utility>

#include <QColor>
#include <QImage>

#include "core/drevalon_error.h"
#include "image/image_frame_decoder.h"
#include "image/image_test_support.h"

namespace drevalon {
namespace {

using image_test::Bytes;
using image_test::encode;
using image_test::pattern;

TEST(ImageFrameDecoderTest, FrameHoldsTheSourcePixels) {
  const QImage source = pattern(37, 23, 1);  // an odd width: rows are not a multiple of 16 bytes
  const Bytes png = encode(source, "png");
  const QImage frame = ImageFrameDecoder::decode(std::span<const std::uint8_t>(png));
  ASSERT_EQ(frame.size(), source.size());
  for (int y = 0; y < source.height(); ++y) {
    for (int x = 0; x < source.width(); ++x) {
      ASSERT_EQ(frame.pixel(x, y), source.pixel(x, y)) << x << "," << y;
    }
  }
}

TEST(ImageFrameDecoderTest, ChangingACopyLeavesTheFrameAlone) {
  const Bytes png = encode(pattern(16, 16), "png");
  const QImage frame = ImageFrameDecoder::decode(std::span<const std::uint8_t>(png));
  const QRgb before = frame.pixel(3, 4);
  QImage copy = frame;
  copy.setPixel(3, 4, qRgb(1, 2, 3));
  copy.fill(Qt::white);
  EXPECT_EQ(frame.pixel(3, 4), before);
  EXPECT_EQ(copy.pixel(3, 4), qRgb(255, 255, 255));
  // A change in place of the frame itself works too (on its own copy of the pixels).
  QImage changed = ImageFrameDecoder::decode(std::span<const std::uint8_t>(png));
  changed.setPixel(0, 0, qRgb(9, 8, 7));
  EXPECT_EQ(changed.pixel(0, 0), qRgb(9, 8, 7));
}

TEST(ImageFrameDecoderTest, FrameOutlivesEverythingOfTheDecode) {
  QImage kept;
  {
    Bytes png = encode(pattern(24, 12, 2), "png");
    kept = ImageFrameDecoder::decode(std::span<const std::uint8_t>(png));
    png.assign(png.size(), 0);  // the file's bytes are gone too
  }
  QImage moved = std::move(kept);
  EXPECT_EQ(moved.size(), QSize(24, 12));
  EXPECT_EQ(moved.pixel(23, 11), pattern(24, 12, 2).pixel(23, 11));
  // A converted copy is a picture of its own.
  const QImage converted = moved.convertToFormat(QImage::Format_ARGB32);
  moved = QImage();
  EXPECT_EQ(converted.pixel(0, 0), pattern(24, 12, 2).pixel(0, 0));
}

// A TIFF of one page of 16-bit grey 40 % with an unassociated alpha and `samples` - 2 further alpha
// samples after it (3 or 4 samples in all), uncompressed in one strip: its left half fully
// transparent in the first alpha, the further ones opaque everywhere; `format` as its SampleFormat
// (1 unsigned, 2 signed).
Bytes greyWithFurtherAlphas(std::uint32_t width, std::uint32_t height, std::uint32_t format, std::uint32_t samples) {
  auto put = [](Bytes& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  const std::uint32_t top = format == 2 ? 32767 : 65535;
  // BitsPerSample, ExtraSamples and SampleFormat, 8 bytes each, follow the directory.
  constexpr std::uint32_t kEntries = 11, kArrays = 8 + 2 + kEntries * 12 + 4, kData = kArrays + 24;
  const std::uint32_t dataBytes = width * height * 2 * samples;
  Bytes out{'I', 'I', 42, 0};
  put(out, 8, 4);
  put(out, kEntries, 2);
  for (const auto& [tag, type, count, value] : std::initializer_list<std::array<std::uint32_t, 4>>{
           {256, 4, 1, width}, {257, 4, 1, height}, {258, 3, samples, kArrays}, {259, 3, 1, 1}, {262, 3, 1, 1},
           {273, 4, 1, kData}, {277, 3, 1, samples}, {278, 4, 1, height}, {279, 4, 1, dataBytes},
           {338, 3, samples - 1, samples == 3 ? 2 | (2 << 16) : kArrays + 8}, {339, 3, samples, kArrays + 16}}) {
    put(out, tag, 2);
    put(out, type, 2);
    put(out, count, 4);
    put(out, value, 4);
  }
  put(out, 0, 4);
  for (std::uint32_t i = 0; i < 4; ++i) put(out, 16, 2);
  for (std::uint32_t i = 0; i < 4; ++i) put(out, 2, 2);
  for (std::uint32_t i = 0; i < 4; ++i) put(out, format, 2);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      put(out, top * 2 / 5, 2);
      put(out, x < width / 2 ? 0 : top, 2);
      for (std::uint32_t i = 2; i < samples; ++i) put(out, top, 2);
    }
  }
  return out;
}

// The view shows such a page with its alpha, the samples after it left out; of signed samples it
// is no picture, rather than its grey alone.
TEST(ImageFrameDecoderTest, GreyWithFurtherAlphasShowsItsFirstAlpha) {
  for (const std::uint32_t samples : {3u, 4u}) {
    const Bytes tiff = greyWithFurtherAlphas(6, 3, 1, samples);
    const QImage frame = ImageFrameDecoder::decode(std::span<const std::uint8_t>(tiff));
    ASSERT_EQ(frame.size(), QSize(6, 3)) << samples;
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 6; ++x) {
        const QColor c = frame.pixelColor(x, y);
        EXPECT_EQ(c.alpha(), x < 3 ? 0 : 255) << samples << " samples, " << x << "," << y;
        if (x >= 3) {
          EXPECT_NEAR(c.red(), 102, 1) << samples << " samples, " << x << "," << y;
        }
      }
    }
    const Bytes signedSamples = greyWithFurtherAlphas(6, 3, 2, samples);
    EXPECT_THROW(ImageFrameDecoder::decode(std::span<const std::uint8_t>(signedSamples)), DrevalonError) << samples;
  }
}

TEST(ImageFrameDecoderTest, UndecodableBytesThrow) {
  const Bytes junk(64, 0x42);
  EXPECT_THROW(ImageFrameDecoder::decode(std::span<const std::uint8_t>(junk)), DrevalonError);
  Bytes truncated = encode(pattern(16, 16), "png");
  truncated.resize(truncated.size() / 2);
  EXPECT_THROW(ImageFrameDecoder::decode(std::span<const std::uint8_t>(truncated)), DrevalonError);
}

}  // namespace
}  // namespace drevalon
