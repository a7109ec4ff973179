// The plain mappings of the movie reader: codec texts, media types, common metadata keys, image
// orientation and the 9×8 grid.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/display.h>
}

#include "av/internal/av_media.h"

namespace drevalon::av_internal {
namespace {

// Packs four characters into a codec tag with the first character in the lowest byte, which is how
// the tests expect codecText to read it back; for example tag('a','v','c','1') gives 0x31637661.
// Each char is cast through uint8_t first, so a byte above 127 such as '\xA9' fills only its own
// byte instead of sign-extending across the upper ones.
constexpr std::uint32_t tag(char a, char b, char c, char d) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) | (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 8) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 16) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(d)) << 24);
}

// One row of the codecText table. The name becomes the gtest test name through the instantiation's
// naming lambda, so it must be a unique identifier with no spaces.
struct CodecCase {
  std::string name;
  std::uint32_t codecTag;
  int codecID;
  bool hasParameters;
  std::string expected;
};
// Lets gtest print a failing row by its name instead of dumping the struct's bytes.
void PrintTo(const CodecCase& c, std::ostream* os) { *os << c.name; }

class CodecTextTest : public ::testing::TestWithParam<CodecCase> {};

TEST_P(CodecTextTest, Maps) {
  // The three arguments are the stored tag, the FFmpeg codec ID and whether the stream has codec
  // parameters at all.
  EXPECT_EQ(codecText(GetParam().codecTag, GetParam().codecID, GetParam().hasParameters), GetParam().expected);
}

// The rows cover each path codecText can take. A tag of four printable characters is used as
// written and wins over the codec ID. A tag with a byte above 127 becomes its decimal value, read
// with the first character most significant. A zero or numeric tag falls back to the usual code
// for the codec ID. A codec with no usual code uses its own name. Without parameters the result is
// "?" whatever the tag is.
INSTANTIATE_TEST_SUITE_P(
    Cases, CodecTextTest,
    ::testing::Values(
        CodecCase{"SampleEntryCodeFirstCharacterInLowByte", tag('a', 'v', 'c', '1'), AV_CODEC_ID_H264, true, "avc1"},
        CodecCase{"CodeWinsOverCodecID", tag('h', 'e', 'v', '1'), AV_CODEC_ID_HEVC, true, "hev1"},
        // 0xA9 'x' 'y' 'z' read first character most significant.
        CodecCase{"ByteAbove127IsDecimal", tag('\xA9', 'x', 'y', 'z'), AV_CODEC_ID_NONE, true,
                  std::to_string((0xA9u << 24) | ('x' << 16) | ('y' << 8) | 'z')},
        CodecCase{"NoTagUsesTheUsualCode", 0, AV_CODEC_ID_VP9, true, "vp09"},
        CodecCase{"NumericFormatTagUsesTheUsualCode", 0x55, AV_CODEC_ID_MP3, true, ".mp3"},
        CodecCase{"UnmappedCodecUsesItsName", 0, AV_CODEC_ID_SPEEX, true, "speex"},
        CodecCase{"NoParametersIsQuestionMark", tag('a', 'v', 'c', '1'), AV_CODEC_ID_H264, false, "?"}),
    [](const ::testing::TestParamInfo<CodecCase>& info) { return info.param.name; });

// Video and audio map straight to "vide" and "soun". For subtitles the codec ID picks the
// identifier. A data stream uses its own tag when that tag is non-zero, as with "tmcd", and
// otherwise "meta".
TEST(MediaTypeTest, FourCharacterIdentifiers) {
  EXPECT_EQ(mediaTypeIdentifier(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264, 0), "vide");
  EXPECT_EQ(mediaTypeIdentifier(AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AAC, 0), "soun");
  EXPECT_EQ(mediaTypeIdentifier(AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_MOV_TEXT, 0), "sbtl");
  EXPECT_EQ(mediaTypeIdentifier(AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_TEXT, 0), "text");
  EXPECT_EQ(mediaTypeIdentifier(AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_EIA_608, 0), "clcp");
  EXPECT_EQ(mediaTypeIdentifier(AVMEDIA_TYPE_DATA, AV_CODEC_ID_NONE, tag('t', 'm', 'c', 'd')), "tmcd");
  EXPECT_EQ(mediaTypeIdentifier(AVMEDIA_TYPE_DATA, AV_CODEC_ID_NONE, 0), "meta");
}

TEST(CommonMetadataTest, MapsCommonTagsAndDropsBookkeeping) {
  const auto m = commonMetadata({{"major_brand", "isom"},
                                 {"minor_version", "512"},
                                 {"compatible_brands", "isomiso2avc1mp41"},
                                 {"handler_name", "VideoHandler"},
                                 {"encoder", "Lavf59.27.100"},
                                 {"creation_time", "2024-01-01T00:00:00.000000Z"},
                                 {"TITLE", "Holiday"},
                                 {"album", "Summer"},
                                 {"copyright", "Us"},
                                 {"com.apple.quicktime.make", "Acme"}});
  EXPECT_EQ(m, (std::map<std::string, std::string>{
                   {"title", "Holiday"}, {"albumName", "Summer"}, {"copyrights", "Us"}, {"make", "Acme"}}));
}

// "comment" and "description" both map to the common key "description". When two input tags land
// on one key, the later tag in input order replaces the earlier one.
TEST(CommonMetadataTest, LaterTagOfTheSameCommonKeyWins) {
  const auto m = commonMetadata({{"comment", "first"}, {"description", "second"}});
  EXPECT_EQ(m, (std::map<std::string, std::string>{{"description", "second"}}));
}

// Builds a GrayImage from row-major pixels, one byte per pixel.
GrayImage image(int w, int h, std::vector<std::uint8_t> pixels) { return GrayImage{w, h, std::move(pixels)}; }

TEST(OrientTest, QuarterTurnsAndMirror) {
  // 1 2 3
  // 4 5 6
  const GrayImage source = image(3, 2, {1, 2, 3, 4, 5, 6});
  // Turn counts are clockwise quarter turns. With zero turns and no mirror the pixels come back
  // unchanged.
  EXPECT_EQ(orient(source, 0, false).pixels, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
  const GrayImage clockwise = orient(source, 1, false);
  EXPECT_EQ(clockwise.width, 2);
  EXPECT_EQ(clockwise.height, 3);
  // A clockwise turn of the 3×2 image gives a 2×3 image. Each output row reads one source column
  // from the bottom up, so column 1 4 becomes row 4 1.
  EXPECT_EQ(clockwise.pixels, (std::vector<std::uint8_t>{4, 1, 5, 2, 6, 3}));
  EXPECT_EQ(orient(source, 2, false).pixels, (std::vector<std::uint8_t>{6, 5, 4, 3, 2, 1}));
  // Three clockwise turns equal one counterclockwise turn. The first output row is the rightmost
  // source column read from the top down (3 6).
  EXPECT_EQ(orient(source, 3, false).pixels, (std::vector<std::uint8_t>{3, 6, 2, 5, 1, 4}));
  // The mirror flips left to right, and orient applies it after the turn.
  EXPECT_EQ(orient(source, 0, true).pixels, (std::vector<std::uint8_t>{3, 2, 1, 6, 5, 4}));
  // Turned clockwise (4 1 / 5 2 / 6 3), then mirrored.
  EXPECT_EQ(orient(source, 1, true).pixels, (std::vector<std::uint8_t>{1, 4, 2, 5, 3, 6}));
}

TEST(OrientTest, DisplayMatrixGivesClockwiseTurns) {
  std::int32_t matrix[9];
  av_display_rotation_set(matrix, 90);  // clockwise
  // displayOrientation reports clockwise quarter turns plus a mirror flag, so the -90 setting
  // comes back as 3 turns rather than -1.
  EXPECT_EQ(displayOrientation(matrix), std::make_pair(1, false));
  av_display_rotation_set(matrix, -90);
  EXPECT_EQ(displayOrientation(matrix), std::make_pair(3, false));
  av_display_rotation_set(matrix, 180);
  EXPECT_EQ(displayOrientation(matrix), std::make_pair(2, false));
  av_display_rotation_set(matrix, 0);
  // A horizontal flip with no rotation reports no turn and mirrored set to true.
  av_display_matrix_flip(matrix, 1, 0);
  EXPECT_EQ(displayOrientation(matrix), std::make_pair(0, true));
  av_display_rotation_set(matrix, 90);
  av_display_matrix_flip(matrix, 1, 0);
  // After a rotation and a flip, the turn count is kept and the mirror flag is also set.
  EXPECT_EQ(displayOrientation(matrix), std::make_pair(1, true));
  const std::int32_t zero[9] = {};
  // A degenerate all-zero matrix falls back to no turn and no mirror.
  EXPECT_EQ(displayOrientation(zero), std::make_pair(0, false));
}

// gray9x8 splits the image into 9 columns by 8 rows and averages each cell, scaling from 0–255 to
// 0–1. Here 18/9 = 2 pixels per cell, so every cell holds one 0 and one 255, and (0 + 255) / 2 /
// 255 = 0.5.
TEST(Gray9x8Test, AveragesAreasAndScalesToUnit) {
  // 18 × 8: each cell averages a 2 × 1 pair of 0 and 255.
  std::vector<std::uint8_t> pixels;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 18; ++x) pixels.push_back(x % 2 == 0 ? 0 : 255);
  }
  const auto grid = gray9x8(image(18, 8, pixels));
  ASSERT_TRUE(grid);
  for (double v : *grid) EXPECT_DOUBLE_EQ(v, 0.5);
}

// A 1×2 image is stretched over the grid. The top-left cell, index 0, samples the top pixel (0 →
// 0.0). The bottom-right cell, index 71 = 9·8 − 1, samples the bottom pixel (255 → 1.0).
TEST(Gray9x8Test, SmallerImagesAreStretched) {
  const auto grid = gray9x8(image(1, 2, {0, 255}));
  ASSERT_TRUE(grid);
  EXPECT_DOUBLE_EQ((*grid)[0], 0.0);
  EXPECT_DOUBLE_EQ((*grid)[71], 1.0);
  // An empty image gives no grid, and so does a pixel buffer shorter than width × height (1 byte
  // for a 2×2 image).
  EXPECT_FALSE(gray9x8(image(0, 0, {})));
  EXPECT_FALSE(gray9x8(image(2, 2, {1})));
}

}  // namespace
}  // namespace drevalon::av_internal
