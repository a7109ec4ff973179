// The image reader on pictures made in code: sizes, previews and histograms, metadata flattening,
// resolution sources, colour profiles, auxiliary layers, HEIF, and bad input.
#include "image/image_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>

#include <libheif/heif.h>

#include "core/drevalon_error.h"
#include "image/image_frame_decoder.h"
#include "image/internal/image_codecs.h"
#include "image/internal/renders.h"
#include "image/image_test_support.h"

namespace drevalon {
namespace {

using namespace image_test;

ImageDocument read(const Bytes& bytes) { return ImageReader().read(std::span<const std::uint8_t>(bytes)); }

std::string readError(const Bytes& bytes) {
  try {
    read(bytes);
  } catch (const DrevalonError& e) {
    return e.what();
  }
  return "(no error)";
}

struct PreviewCase {
  const char* name;
  std::int64_t width, height, previewWidth, previewHeight;
};

class PreviewSizeTest : public ::testing::TestWithParam<PreviewCase> {};

TEST_P(PreviewSizeTest, LongerSideAtMost256) {
  const PreviewCase& c = GetParam();
  EXPECT_EQ(image_internal::previewSize(c.width, c.height), std::make_pair(c.previewWidth, c.previewHeight));
}

INSTANTIATE_TEST_SUITE_P(Sizes, PreviewSizeTest,
                         ::testing::Values(PreviewCase{"small_kept", 100, 50, 100, 50},
                                           PreviewCase{"landscape", 1000, 500, 256, 128},
                                           PreviewCase{"portrait", 500, 1000, 128, 256},
                                           PreviewCase{"square", 1000, 1000, 256, 256},
                                           PreviewCase{"thin_raised_to_one", 1000, 3, 256, 1},
                                           PreviewCase{"just_taller", 256, 300, 218, 256},
                                           PreviewCase{"exactly_limit", 256, 256, 256, 256}),
                         [](const auto& info) { return std::string(info.param.name); });

// A frame of `width` x `height` pixels whose bytes come from `at(x, y, channel)`.
struct TestFrame {
  std::vector<std::uint8_t> bytes;
  image_internal::PixelBuffer buffer;

  TestFrame(std::int64_t width, std::int64_t height, const std::function<int(std::int64_t, std::int64_t, int)>& at) {
    // Rows a few bytes longer than their pixels, as a decoder may leave them.
    const std::int64_t stride = width * 4 + 12;
    bytes.assign(static_cast<std::size_t>(stride * height), 0xEE);
    for (std::int64_t y = 0; y < height; ++y) {
      for (std::int64_t x = 0; x < width; ++x) {
        for (int c = 0; c < 4; ++c) bytes[static_cast<std::size_t>(y * stride + x * 4 + c)] = static_cast<std::uint8_t>(at(x, y, c));
      }
    }
    buffer.width = width;
    buffer.height = height;
    buffer.bytesPerRow = stride;
    buffer.hasAlpha = true;
    buffer.pixels = bytes.data();
  }
};

struct CompactCase {
  const char* name;
  std::int64_t width, height;
  std::function<int(std::int64_t, std::int64_t, int)> at;
  double mostBytesPerPixel;  // what the compact frame may hold, per pixel (with its index of rows)
};

class CompactFrameTest : public ::testing::TestWithParam<CompactCase> {};

// Every row comes back byte for byte, and drawings and gradients take little room.
TEST_P(CompactFrameTest, GivesEveryRowBack) {
  const CompactCase& c = GetParam();
  const TestFrame frame(c.width, c.height, c.at);
  const image_internal::CompactFrame kept = image_internal::CompactFrame::of(frame.buffer);
  ASSERT_EQ(kept.width(), c.width);
  ASSERT_EQ(kept.height(), c.height);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(c.width * 4));
  // Bottom up: each row comes back on its own, whatever was read before it.
  for (std::int64_t y = c.height - 1; y >= 0; --y) {
    kept.row(y, row.data());
    ASSERT_TRUE(std::equal(row.begin(), row.end(), frame.buffer.row(y))) << "row " << y;
  }
  EXPECT_LE(static_cast<double>(kept.size()), c.mostBytesPerPixel * static_cast<double>(c.width * c.height))
      << kept.size() << " bytes";
}

int noise(std::int64_t x, std::int64_t y, int c) {
  std::uint32_t v = static_cast<std::uint32_t>(x * 73856093 ^ y * 19349663 ^ c * 83492791);
  v ^= v >> 13;
  v *= 0x5bd1e995u;
  return static_cast<int>((v ^ (v >> 15)) & 0xFF);
}

// A slope with grain of -6...6 steps, most often near 0.
int grain(std::int64_t x, std::int64_t y, int c) {
  return static_cast<int>(60 + x / 8 + y) + noise(x, y, c) % 7 + noise(x, y, c + 4) % 7 - 6;
}

INSTANTIATE_TEST_SUITE_P(
    Frames, CompactFrameTest,
    ::testing::Values(
        CompactCase{"Flat", 1500, 40, [](std::int64_t, std::int64_t, int c) { return c == 3 ? 255 : 90; }, 0.1},
        CompactCase{"GradientAcross", 1500, 40, [](std::int64_t x, std::int64_t, int c) { return c == 3 ? 255 : static_cast<int>(x * 255 / 1499); }, 1.0},
        CompactCase{"GradientDown", 300, 300, [](std::int64_t, std::int64_t y, int c) { return c == 3 ? 255 : static_cast<int>(y); }, 0.1},
        // Opaque moves of a step or two take a byte a pixel.
        CompactCase{"TinyMoves", 900, 20,
                    [](std::int64_t x, std::int64_t y, int c) { return c == 3 ? 255 : static_cast<int>(100 + (x * (c + 1) + y) % 3); }, 1.2},
        // Moves of -8...7 on every pixel, and of the wrapped byte values.
        CompactCase{"SmallMoves", 1300, 20,
                    [](std::int64_t x, std::int64_t y, int c) { return static_cast<int>((x * (c + 3) + y) % 16) * (c == 0 ? 17 : 1); }, 4.1},
        CompactCase{"Noise", 700, 30, noise, 4.1},
        // Opaque noise keeps three bytes a pixel; every other pixel repeating its left one costs
        // no token of its own.
        CompactCase{"OpaqueNoise", 700, 30, [](std::int64_t x, std::int64_t y, int c) { return c == 3 ? 255 : noise(x, y, c); }, 3.1},
        CompactCase{"NoiseRepeatedEveryOtherPixel", 700, 30,
                    [](std::int64_t x, std::int64_t y, int c) { return noise(x - x % 2, y, c); }, 4.1},
        CompactCase{"NoiseWithTransparency", 333, 17, [](std::int64_t x, std::int64_t y, int c) { return c == 3 ? noise(x, y, 9) : noise(x, y, c) / 2; }, 4.2},
        CompactCase{"OnePixelWide", 1, 50, [](std::int64_t, std::int64_t y, int c) { return static_cast<int>(y * 5 + c); }, 22.0},
        // Grain of a few steps on a slope, as a photo's: its rows are coded in the Rice form,
        // under what its moves take in tokens (2.0 and 1.8 bytes a pixel), opaque or not.
        CompactCase{"Grain", 1000, 24, [](std::int64_t x, std::int64_t y, int c) { return c == 3 ? 255 : grain(x, y, c); }, 1.7},
        CompactCase{"GrainHalfTransparent", 1000, 24, [](std::int64_t x, std::int64_t y, int c) { return c == 3 ? 128 : grain(x, y, c) / 2; }, 1.5},
        // Grain with a pixel in a hundred moved by half the range: a long Rice code, wrapped bytes
        // (2.04 bytes a pixel in tokens).
        CompactCase{"GrainWithJumps", 1000, 24,
                    [](std::int64_t x, std::int64_t y, int c) { return c == 3 ? 255 : (grain(x, y, c) + (x % 100 == 7 ? 128 : 0)) % 256; }, 1.95},
        // A grainy row whose opacity changes at one pixel keeps the tokens.
        CompactCase{"GrainWithAnOpacityStep", 1000, 24,
                    [](std::int64_t x, std::int64_t y, int c) { return c == 3 ? (x == 500 + y ? 254 : 255) : grain(x, y, c); }, 2.5},
        CompactCase{"GrainOnePixelWide", 1, 40, [](std::int64_t x, std::int64_t y, int c) { return c == 3 ? 255 : grain(x, y, c); }, 22.0},
        // Runs longer than one token holds: 300 equal pixels, 100 small moves, 100 plain pixels.
        CompactCase{"LongRuns", 500, 3,
                    [](std::int64_t x, std::int64_t y, int c) {
                      if (x < 300) return 200;
                      if (x < 400) return static_cast<int>(x % 2 + y + c);
                      return noise(x, y, c);
                    },
                    1.5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageReaderTest, ReadsSizeFormatAndPreviewOfAPNG) {
  const ImageDocument d = read(encode(pattern(1000, 500), "png"));
  EXPECT_EQ(d.pixelWidth, 1000);
  EXPECT_EQ(d.pixelHeight, 500);
  EXPECT_EQ(d.formatIdentifier, "public.png");
  EXPECT_EQ(d.grayWidth, 256);
  EXPECT_EQ(d.grayHeight, 128);
  ASSERT_EQ(d.grayPreview.size(), 256u * 128u);
  EXPECT_EQ(std::accumulate(d.histogram.begin(), d.histogram.end(), std::int64_t{0}), 256 * 128);
  EXPECT_EQ(d.pixelHash.size(), 64u);
  EXPECT_TRUE(d.metadata.empty());
  EXPECT_FALSE(d.orientation);
  EXPECT_FALSE(d.iccProfileHash);
}

TEST(ImageReaderTest, WhiteAndBlackFillTheEndBins) {
  const ImageDocument white = read(encode(filled(100, 50, Qt::white), "png"));
  EXPECT_EQ(white.histogram[63], 5000);
  for (double v : white.grayPreview) ASSERT_EQ(v, 1.0);
  const ImageDocument black = read(encode(filled(100, 50, Qt::black), "png"));
  EXPECT_EQ(black.histogram[0], 5000);
  for (double v : black.grayPreview) ASSERT_EQ(v, 0.0);
}

TEST(ImageReaderTest, ExactHashFollowsPixelsNotContainer) {
  const QImage picture = pattern(64, 48);
  const ImageDocument png = read(encode(picture, "png"));
  const ImageDocument bmp = read(encode(picture, "bmp"));
  const ImageDocument other = read(encode(pattern(64, 48, 1), "png"));
  EXPECT_EQ(bmp.formatIdentifier, "com.microsoft.bmp");
  EXPECT_EQ(png.pixelHash, bmp.pixelHash);
  EXPECT_EQ(png.dHash, bmp.dHash);
  EXPECT_NE(png.pixelHash, other.pixelHash);
}

TEST(ImageReaderTest, HalfSizeCopyKeepsTheDifferenceHashClose) {
  const ImageDocument big = read(encode(pattern(800, 400), "png"));
  const ImageDocument small = read(encode(pattern(800, 400).scaled(400, 200, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), "png"));
  EXPECT_LT(__builtin_popcountll(big.dHash ^ small.dHash), 6);
}

TEST(ImageReaderTest, FlattensExifTiffGpsAndIptc) {
  const Bytes jpeg = withMetadata(encode(pattern(64, 32), "jpeg"), [](Exiv2::Image& image) {
    Exiv2::ExifData& exif = image.exifData();
    exif["Exif.Image.Make"] = "Drevalon Camera";
    exif["Exif.Image.Orientation"] = std::uint16_t(6);
    exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 125);
    exif["Exif.Photo.FNumber"] = Exiv2::URational(28, 10);
    exif["Exif.Photo.ISOSpeedRatings"] = std::uint16_t(200);
    exif["Exif.Photo.MakerNote"] = "opaque vendor bytes";
    exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    Exiv2::URationalValue latitude;
    latitude.read("51/1 30/1 125/10");
    exif["Exif.GPSInfo.GPSLatitude"] = latitude;
    Exiv2::DataValue undefinedBytes(Exiv2::undefined);
    undefinedBytes.read("0 2 3 2");
    exif["Exif.Photo.ExifVersion"] = undefinedBytes;
    Exiv2::IptcData& iptc = image.iptcData();
    Exiv2::StringValue first("alps");
    Exiv2::StringValue second("snow");
    iptc.add(Exiv2::IptcKey("Iptc.Application2.Keywords"), &first);
    iptc.add(Exiv2::IptcKey("Iptc.Application2.Keywords"), &second);
    iptc["Iptc.Application2.City"] = "Bern";
  });
  const ImageDocument d = read(jpeg);
  EXPECT_EQ(d.metadata.at("TIFF.Make"), "Drevalon Camera");
  EXPECT_EQ(d.metadata.at("TIFF.Orientation"), "6");
  EXPECT_EQ(d.metadata.at("EXIF.ExposureTime"), "0.008");
  EXPECT_EQ(d.metadata.at("EXIF.FNumber"), "2.8");
  EXPECT_EQ(d.metadata.at("EXIF.ISOSpeedRatings"), "200");
  EXPECT_EQ(d.metadata.at("EXIF.ExifVersion"), "<4 bytes>");
  EXPECT_EQ(d.metadata.at("GPS.LatitudeRef"), "N");
  EXPECT_EQ(d.metadata.at("GPS.Latitude"), "[51, 30, 12.5]");
  EXPECT_EQ(d.metadata.at("IPTC.Keywords"), "[alps, snow]");
  EXPECT_EQ(d.metadata.at("IPTC.City"), "Bern");
  // Maker notes and IFD pointers change on every re-save: never part of the metadata.
  EXPECT_EQ(d.metadata.count("EXIF.MakerNote"), 0u);
  EXPECT_EQ(d.metadata.count("TIFF.ExifTag"), 0u);
  EXPECT_EQ(d.metadata.count("TIFF.GPSTag"), 0u);
  for (const auto& [key, value] : d.metadata) {
    EXPECT_TRUE(key.rfind("EXIF.", 0) == 0 || key.rfind("TIFF.", 0) == 0 || key.rfind("GPS.", 0) == 0 ||
                key.rfind("IPTC.", 0) == 0)
        << key;
  }
  // The orientation is reported, and the stored size is not swapped.
  EXPECT_EQ(d.orientation, 6);
  EXPECT_EQ(d.pixelWidth, 64);
  EXPECT_EQ(d.pixelHeight, 32);
}

TEST(ImageReaderTest, ResolutionComesFromExifThenJfifThenPng) {
  QImage picture = pattern(32, 32);
  picture.setDotsPerMeterX(11811);  // 300 dpi
  picture.setDotsPerMeterY(11811);
  const Bytes jpeg = encode(picture, "jpeg");
  ASSERT_TRUE(read(jpeg).dpi);
  EXPECT_NEAR(*read(jpeg).dpi, 300.0, 0.5);  // JFIF density

  const Bytes tagged = withMetadata(jpeg, [](Exiv2::Image& image) {
    image.exifData()["Exif.Image.XResolution"] = Exiv2::URational(72, 1);
    image.exifData()["Exif.Image.ResolutionUnit"] = std::uint16_t(2);
  });
  EXPECT_EQ(read(tagged).dpi, 72.0);  // Exif wins over JFIF

  const Bytes centimetres = withMetadata(jpeg, [](Exiv2::Image& image) {
    image.exifData()["Exif.Image.XResolution"] = Exiv2::URational(100, 1);
    image.exifData()["Exif.Image.ResolutionUnit"] = std::uint16_t(3);
  });
  EXPECT_DOUBLE_EQ(*read(centimetres).dpi, 254.0);

  picture.setDotsPerMeterX(2835);  // pHYs: 72.009 dpi
  EXPECT_NEAR(*read(encode(picture, "png")).dpi, 72.0, 0.01);
}

TEST(ImageReaderTest, ProfileIsHashedNamedAndAppliedToThePixels) {
  QImage picture = filled(16, 16, QColor(200, 100, 50));
  const ImageDocument untagged = read(encode(picture, "png"));
  picture.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
  const ImageDocument p3 = read(encode(picture, "png"));
  ASSERT_TRUE(p3.iccProfileHash);
  EXPECT_EQ(p3.iccProfileHash->size(), 64u);
  ASSERT_TRUE(p3.iccProfileName);
  EXPECT_FALSE(p3.iccProfileName->empty());
  EXPECT_FALSE(untagged.iccProfileHash);
  // The same stored values mean another colour in Display P3, so the sRGB rendering differs.
  EXPECT_NE(untagged.pixelHash, p3.pixelHash);
}

TEST(ImageReaderTest, FrameDecoderGivesFullSizeSRGB) {
  const Bytes png = encode(pattern(40, 30), "png");
  const QImage frame = ImageFrameDecoder::decode(std::span<const std::uint8_t>(png));
  EXPECT_EQ(frame.size(), QSize(40, 30));
  EXPECT_EQ(frame.format(), QImage::Format_RGBX8888);
  QImage translucent = pattern(8, 8).convertToFormat(QImage::Format_ARGB32);
  translucent.setPixel(0, 0, qRgba(200, 100, 50, 128));
  const Bytes png2 = encode(translucent, "png");
  const QImage withAlpha = ImageFrameDecoder::decode(std::span<const std::uint8_t>(png2));
  EXPECT_EQ(withAlpha.format(), QImage::Format_RGBA8888_Premultiplied);
  EXPECT_EQ(withAlpha.constBits()[3], 128);
  EXPECT_NEAR(withAlpha.constBits()[0], 100, 1);  // premultiplied: 200 x 128 / 255
  EXPECT_TRUE(frame.colorSpace() == QColorSpace(QColorSpace::SRgb));
}

TEST(ImageReaderTest, OpaqueAlphaChannelHashesLikeNoAlpha) {
  const QImage picture = pattern(30, 20);
  EXPECT_EQ(read(encode(picture, "png")).pixelHash,
            read(encode(picture.convertToFormat(QImage::Format_ARGB32), "png")).pixelHash);
}

TEST(ImageReaderTest, SixteenBitPNGWithAlphaIsRead) {
  QImage picture(20, 10, QImage::Format_RGBA64);
  picture.fill(QColor::fromRgba64(65535, 0, 0, 32768));
  const ImageDocument d = read(encode(picture, "png"));
  EXPECT_EQ(d.pixelWidth, 20);
  EXPECT_EQ(d.grayPreview.size(), 200u);
}

// A GIF of 2 x 1 pixels with two frames, black then white (2-colour table, LZW by hand).
Bytes twoFrameGIF() {
  Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF};
  const Bytes frame1 = {0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 2, 0x04, 0x0A, 0};
  const Bytes control = {0x21, 0xF9, 4, 0, 10, 0, 0, 0};
  const Bytes frame2 = {0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 2, 0x4C, 0x0A, 0};
  gif.insert(gif.end(), control.begin(), control.end());
  gif.insert(gif.end(), frame1.begin(), frame1.end());
  gif.insert(gif.end(), control.begin(), control.end());
  gif.insert(gif.end(), frame2.begin(), frame2.end());
  gif.push_back(0x3B);
  return gif;
}

TEST(ImageReaderTest, AnimatedGIFGivesItsFirstFrame) {
  const ImageDocument d = read(twoFrameGIF());
  EXPECT_EQ(d.formatIdentifier, "com.compuserve.gif");
  EXPECT_EQ(d.pixelWidth, 2);
  EXPECT_EQ(d.pixelHeight, 1);
  EXPECT_EQ(d.pixelHash, read(encode(filled(2, 1, Qt::black), "png")).pixelHash);
}

struct LayerCase {
  const char* name;
  std::string xmpBody;
  bool depth;
  bool gainMap;
};

class JPEGLayerTest : public ::testing::TestWithParam<LayerCase> {};

TEST_P(JPEGLayerTest, XMPMarkersOfThePrimaryImage) {
  const LayerCase& c = GetParam();
  const Bytes jpeg = withSegment(encode(pattern(16, 16), "jpeg"), 0xE1, xmpPacket(c.xmpBody));
  const ImageDocument d = read(jpeg);
  EXPECT_EQ(d.hasDepthData, c.depth);
  EXPECT_EQ(d.hasHDRGainMap, c.gainMap);
}

INSTANTIATE_TEST_SUITE_P(
    Markers, JPEGLayerTest,
    ::testing::Values(
        LayerCase{"plain", "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\"/>", false, false},
        LayerCase{"google_depth", "<rdf:Description xmlns:GDepth=\"http://ns.google.com/photos/1.0/depthmap/\"/>", true,
                  false},
        LayerCase{"ultra_hdr", "<rdf:Description xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\"/>", false, true},
        LayerCase{"container_items", "<Item:Semantic=\"Depth\"/><Item:Semantic=\"GainMap\"/>", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A primary JPEG whose MPF index lists a second JPEG appended after it, which names its layer.
Bytes withMPFSecondImage(const std::string& secondXMP) {
  const Bytes primary = encode(pattern(16, 16), "jpeg");
  const Bytes second = withSegment(encode(filled(8, 8, Qt::gray), "jpeg"), 0xE1, xmpPacket(secondXMP));
  // MPF payload: "MPF\0", little-endian TIFF header, one IFD with the MPEntry tag, two entries.
  std::string mpf("MPF\0", 4);
  auto u16 = [&](std::uint32_t v) { mpf.push_back(char(v & 0xFF)); mpf.push_back(char(v >> 8)); };
  auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
  mpf += std::string("II*\0", 4);
  u32(8);        // IFD at 8
  u16(1);        // one entry
  u16(0xB002);   // MPEntry
  u16(7);        // undefined
  u32(32);       // two entries of 16 bytes
  u32(26);       // right after the IFD (8 + 2 + 12 + 4)
  u32(0);        // no next IFD
  const std::size_t segmentStart = 2;                 // the segment goes right after SOI
  const std::size_t tiffStart = segmentStart + 4 + 4;  // marker, length, "MPF\0"
  const std::size_t total = primary.size() + 4 + 4 + 8 + 18 + 32;
  u32(0); u32(0); u32(0); u32(0);                     // entry 0: this image
  u32(0); u32(static_cast<std::uint32_t>(second.size())); u32(static_cast<std::uint32_t>(total - tiffStart)); u32(0);
  Bytes out = withSegment(primary, 0xE2, mpf);
  EXPECT_EQ(out.size(), total);
  out.insert(out.end(), second.begin(), second.end());
  return out;
}

TEST(ImageReaderTest, MPFSecondaryImagesAreSearchedForLayers) {
  const ImageDocument disparity = read(withMPFSecondImage(
      "<rdf:Description><AuxiliaryImageType>urn:com:apple:photo:2018:aux:disparity</AuxiliaryImageType></rdf:Description>"));
  EXPECT_TRUE(disparity.hasDepthData);
  EXPECT_FALSE(disparity.hasHDRGainMap);
  const ImageDocument gainMap = read(withMPFSecondImage(
      "<rdf:Description><AuxiliaryImageType>urn:com:apple:photo:2020:aux:hdrgainmap</AuxiliaryImageType></rdf:Description>"));
  EXPECT_TRUE(gainMap.hasHDRGainMap);
  EXPECT_FALSE(gainMap.hasDepthData);
}

TEST(ImageReaderTest, ExifWithALoopOfIFDOffsetsEnds) {
  // IFD0 at 8 has one entry, ExifTag pointing back at IFD0, and names itself as the next IFD.
  std::string exif("Exif\0\0", 6);
  exif += std::string("II*\0\x08\0\0\0", 8);
  exif += std::string("\x01\0", 2);                            // one entry
  exif += std::string("\x69\x87\x04\0\x01\0\0\0\x08\0\0\0", 12);  // ExifTag (LONG) -> 8
  exif += std::string("\x08\0\0\0", 4);                        // next IFD -> 8
  const ImageDocument d = read(withSegment(encode(pattern(16, 16), "jpeg"), 0xE1, exif));
  EXPECT_EQ(d.pixelWidth, 16);
}

struct BadInput {
  const char* name;
  std::function<Bytes()> make;
  std::string error;
};

class BadInputTest : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputTest, IsRefusedWithAClearError) { EXPECT_EQ(readError(GetParam().make()), GetParam().error); }

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A PNG whose header claims 65535 x 65535 pixels (with a valid checksum): refused before any
// pixel buffer exists.
Bytes hugePNGHeader() {
  Bytes png = encode(filled(1, 1, Qt::white), "png");
  png[16] = 0; png[17] = 0; png[18] = 0xFF; png[19] = 0xFF;  // width
  png[20] = 0; png[21] = 0; png[22] = 0xFF; png[23] = 0xFF;  // height
  const std::uint32_t crc = crc32(&png[12], 17);             // "IHDR" and its 13 data bytes
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  return png;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadInputTest,
    ::testing::Values(
        BadInput{"empty", [] { return Bytes{}; }, "Not a decodable image"},
        BadInput{"text", [] { const std::string t = "just some words\n"; return Bytes(t.begin(), t.end()); },
                 "Not a decodable image"},
        BadInput{"random_bytes",
                 [] {
                   std::mt19937 random(7);
                   Bytes b(4096);
                   for (auto& x : b) x = static_cast<std::uint8_t>(random());
                   return b;
                 },
                 "Not a decodable image"},
        BadInput{"png_signature_only", [] { return Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}; },
                 "Not a decodable image"},
        BadInput{"png_claiming_65535_square", hugePNGHeader,
                 "The image is too large to compare (65535\u00D765535 pixels)"},
        BadInput{"png_text_chunk_longer_than_the_file",
                 [] {
                   Bytes png = encode(filled(8, 8, Qt::white), "png");
                   png.resize(png.size() - 12);  // drop IEND, then claim a 300 MB text chunk
                   const Bytes chunk = {0x12, 0xC0, 0x00, 0x00, 't', 'E', 'X', 't', 'a', '\0', 'b'};
                   png.insert(png.end(), chunk.begin(), chunk.end());
                   return png;
                 },
                 "Not a decodable image"},
        BadInput{"jpeg_header_only", [] { Bytes j = encode(pattern(64, 64), "jpeg"); j.resize(20); return j; },
                 "Not a decodable image"},
        // Pictures cut short, whose decoders would fill the missing part with grey or black.
        BadInput{"jpeg_cut_in_half", [] { Bytes j = encode(pattern(256, 256), "jpeg"); j.resize(j.size() / 2); return j; },
                 "Not a decodable image"},
        BadInput{"gif_cut_inside_its_image_data",
                 [] {
                   Bytes g = animatedGIF(16, 16, {std::vector<std::uint8_t>(256, 1)});
                   g.resize(g.size() - 40);
                   return g;
                 },
                 "Not a decodable image"},
        BadInput{"bmp_missing_rows", [] { Bytes b = encode(pattern(64, 64), "bmp"); b.resize(b.size() - 256); return b; },
                 "Not a decodable image"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageReaderTest, HEICWithExifIsReadThroughLibheif) {
  if (!heif_have_encoder_for_format(heif_compression_HEVC)) GTEST_SKIP() << "no HEVC encoder in this libheif";
  heif_context* context = heif_context_alloc();
  heif_image* image = nullptr;
  ASSERT_EQ(heif_image_create(64, 32, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code, heif_error_Ok);
  ASSERT_EQ(heif_image_add_plane(image, heif_channel_interleaved, 64, 32, 8).code, heif_error_Ok);
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 64; ++x) {
      plane[y * stride + x * 3] = static_cast<std::uint8_t>(x * 4);
      plane[y * stride + x * 3 + 1] = static_cast<std::uint8_t>(y * 8);
      plane[y * stride + x * 3 + 2] = 128;
    }
  }
  heif_encoder* encoder = nullptr;
  ASSERT_EQ(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code, heif_error_Ok);
  heif_image_handle* handle = nullptr;
  ASSERT_EQ(heif_context_encode_image(context, image, encoder, nullptr, &handle).code, heif_error_Ok);
  // A minimal Exif block: a TIFF header and IFD0 with Make = "HEIFCam".
  const std::string tiff = std::string("II*\0\x08\0\0\0\x01\0", 10) + std::string("\x0f\x01\x02\0\x08\0\0\0\x1a\0\0\0", 12) +
                           std::string("\0\0\0\0", 4) + std::string("HEIFCam\0", 8);
  ASSERT_EQ(heif_context_add_exif_metadata(context, handle, tiff.data(), static_cast<int>(tiff.size())).code,
            heif_error_Ok);
  heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* user) {
                       auto* out = static_cast<Bytes*>(user);
                       out->insert(out->end(), static_cast<const std::uint8_t*>(data),
                                   static_cast<const std::uint8_t*>(data) + size);
                       return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                     }};
  Bytes heic;
  ASSERT_EQ(heif_context_write(context, &writer, &heic).code, heif_error_Ok);
  heif_image_handle_release(handle);
  heif_encoder_release(encoder);
  heif_image_release(image);
  heif_context_free(context);

  const ImageDocument d = read(heic);
  EXPECT_EQ(d.formatIdentifier, "public.heic");
  EXPECT_EQ(d.pixelWidth, 64);
  EXPECT_EQ(d.pixelHeight, 32);
  EXPECT_EQ(d.metadata.at("TIFF.Make"), "HEIFCam");
  EXPECT_FALSE(d.hasDepthData);
  const QImage frame = ImageFrameDecoder::decode(std::span<const std::uint8_t>(heic));
  EXPECT_EQ(frame.size(), QSize(64, 32));
}

}  // namespace
}  // namespace drevalon

namespace drevalon {
namespace {

// The programs do not link libheif, Exiv2 or lcms2: the reader opens drevalon_image_codecs.so
// beside them, and this test program reads its images the same way.
TEST(ImageCodecsBackendTest, ImagesAreReadThroughTheBackendLibrary) {
  // The weak entry is null unless the backend's code is linked into this program.
  const bool linkedIn = drevalon_image_codecs_backend != nullptr;
  EXPECT_FALSE(linkedIn) << "the codecs' code is linked into the tests";
  std::string error;
  const image_codecs::Table* table = image_codecs::loadedTable(error);
  ASSERT_NE(table, nullptr) << error;
  EXPECT_EQ(&image_codecs::table(), table);

  QImage picture = filled(8, 8, QColor(200, 100, 50));
  picture.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
  const Bytes png = encode(picture, "png");
  const image_internal::MetadataFacts facts = table->readMetadata(std::span<const std::uint8_t>(png));
  ASSERT_FALSE(facts.iccProfile.empty());
  const std::optional<std::string> name = table->profileName(facts.iccProfile);
  ASSERT_TRUE(name);
  EXPECT_EQ(read(png).iccProfileName, name);

  // Bytes that are no HEIF come back as a status, not as an exception from inside the library.
  image_internal::DecodedFrame frame;
  const Bytes junk(64, 0x42);
  EXPECT_EQ(table->decodeHEIF(std::span<const std::uint8_t>(junk), 1 << 20, frame).status,
            image_codecs::DecodeStatus::notDecodable);
}

}  // namespace
}  // namespace drevalon
