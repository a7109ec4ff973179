// The frame handed to the views shares the decoder's buffer: these tests pin down that it behaves
// like any picture of its own (copies, changes, lifetime) and holds the pixels of the source.
#include <gtest/gtest.h>

#include <cstdint>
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

TEST(ImageFrameDecoderTest, UndecodableBytesThrow) {
  const Bytes junk(64, 0x42);
  EXPECT_THROW(ImageFrameDecoder::decode(std::span<const std::uint8_t>(junk)), DrevalonError);
  Bytes truncated = encode(pattern(16, 16), "png");
  truncated.resize(truncated.size() / 2);
  EXPECT_THROW(ImageFrameDecoder::decode(std::span<const std::uint8_t>(truncated)), DrevalonError);
}

}  // namespace
}  // namespace drevalon
