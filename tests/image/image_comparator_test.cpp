// The image comparator and module through a real CompareService, on pictures made in code.
#include "image/image_comparator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <QPainter>

#include "core/compare_service.h"
#include "core/localization.h"
#include "image/image_change.h"
#include "image/image_module.h"
#include "image/image_test_support.h"
#include "image/internal/container_facts.h"
#include "image/internal/frame_source.h"
#include "image/internal/renders.h"
#include "image/internal/row_supply.h"
#include "platform/logger.h"
#include "test_support/temp_dir.h"

namespace drevalon {
namespace {

using namespace image_test;

class ImageComparatorTest : public ::testing::Test {
 protected:
  void SetUp() override { DrevalonLocale::setCurrent(Locale("en")); }
  void TearDown() override { DrevalonLocale::resetForTesting(); }

  // A picture file one byte past the size limit, sparse: nothing is written.
  ComparisonItem hugeFile() {
    const auto huge = dir.path() / "huge.png";
    std::ofstream(huge).close();
    std::filesystem::resize_file(huge, (std::uintmax_t{1} << 30) + 1);
    return ComparisonItem::fromURL(huge);
  }

  ComparisonItem file(const std::string& name, const Bytes& content) {
    const auto path = dir.path() / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    return ComparisonItem::fromURL(path);
  }

  struct Run {
    std::vector<std::string> events;
    std::optional<std::vector<AnyChange>> partial;
    std::optional<Verdict> verdict;
    std::optional<std::string> error;

    const std::vector<AnyChange>& changes() const { return verdict->result.changes; }
    const ImageDiffPayload& payload() const { return *verdict->result.payloadAs<ImageDiffPayload>(); }
    std::vector<std::string> kinds() const {
      std::vector<std::string> out;
      for (const auto& c : changes()) out.push_back(c.kind().rawValue());
      return out;
    }
    std::string headline() const { return drevalonLocalized(verdict->headline); }
  };

  Run run(const Bytes& before, const Bytes& after, const std::string& beforeName = "a.png",
          const std::string& afterName = "b.png") {
    return run(file(beforeName, before), file(afterName, after));
  }

  Run run(const ComparisonItem& before, const ComparisonItem& after) {
    ComparatorRegistry registry;
    ExplanationRuleBook rules = ExplanationRuleBook::core();
    ImageModule::registerInto(registry, rules);
    const CompareService service(std::move(registry), std::move(rules), std::make_shared<ComparisonCache>(1 << 20));
    Run r;
    auto stream = service.compare(before, after, ComparisonOptions{});
    try {
      while (auto event = stream.next()) {
        if (const auto* p = event->progress()) r.events.push_back("progress:" + p->stage.key);
        if (const auto* p = event->partialChanges()) {
          r.events.push_back("partial:" + std::to_string(p->size()));
          r.partial = *p;
        }
        if (const auto* v = event->verdict()) {
          r.events.push_back("verdict");
          r.verdict = *v;
        }
      }
    } catch (const std::exception& e) {
      r.error = e.what();
    }
    return r;
  }

  test_support::TempDir dir;
};

TEST_F(ImageComparatorTest, SamePixelsNewMetadataIsMetadataOnly) {
  const Bytes base = encode(pattern(320, 200), "jpeg");
  const Bytes before = withMetadata(base, [](Exiv2::Image& image) {
    image.exifData()["Exif.Image.Make"] = "Old Camera";
    image.exifData()["Exif.Photo.ISOSpeedRatings"] = std::uint16_t(100);
  });
  const Bytes after = withMetadata(base, [](Exiv2::Image& image) {
    image.exifData()["Exif.Image.Make"] = "New Camera";
    image.exifData()["Exif.Photo.ISOSpeedRatings"] = std::uint16_t(200);
    image.exifData()["Exif.GPSInfo.GPSLatitudeRef"] = "N";
  });
  const Run r = run(before, after, "a.jpg", "b.jpg");
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  EXPECT_EQ(r.kinds(), (std::vector<std::string>{"image.exif", "image.exif", "image.exif", "image.recompressed"}));
  // Keys in ascending order: EXIF before GPS before TIFF.
  std::vector<std::string> fields;
  for (const auto& c : changesOf<EXIFChanged>(r.changes())) fields.push_back(c.field());
  EXPECT_EQ(fields, (std::vector<std::string>{"EXIF.ISOSpeedRatings", "GPS.LatitudeRef", "TIFF.Make"}));
  EXPECT_TRUE(r.changes().back().as<Recompressed>()->exactPixels());
  EXPECT_FALSE(r.payload().hasChangeMap());
  EXPECT_EQ(r.payload().meanSSIM(), 1.0);
  EXPECT_EQ(r.verdict->headline.key, "image.verdict.exifOnly");
  EXPECT_EQ(r.headline(), "Only the photo's metadata changed \u2014 the image itself is untouched.");
}

TEST_F(ImageComparatorTest, OrientationFlagAloneKeepsThePixels) {
  const Bytes base = encode(pattern(64, 32), "jpeg");
  const Bytes rotated = withMetadata(base, [](Exiv2::Image& image) {
    image.exifData()["Exif.Image.Orientation"] = std::uint16_t(6);
  });
  const Run r = run(rotated, base, "a.jpg", "b.jpg");
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  EXPECT_EQ(r.kinds(), (std::vector<std::string>{"image.orientation", "image.exif", "image.recompressed"}));
  const OrientationChanged* orientation = r.changes()[0].as<OrientationChanged>();
  EXPECT_EQ(orientation->old(), 6);
  EXPECT_EQ(orientation->new_(), 1);
  EXPECT_TRUE(r.changes().back().as<Recompressed>()->exactPixels());
  EXPECT_EQ(r.verdict->headline.key, "image.verdict.exifOnly");
}

TEST_F(ImageComparatorTest, DownscaleGivesDimensionsThenPixelsWithAFullMap) {
  const QImage big = pattern(2000, 1000);
  const Bytes before = encode(big, "png");
  const Bytes after = encode(big.scaled(1000, 500, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), "png");
  const Run r = run(before, after);
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  EXPECT_EQ(r.kinds(), (std::vector<std::string>{"image.dimensions", "image.pixels"}));
  EXPECT_EQ(r.payload().windowColumns(), 64);
  EXPECT_EQ(r.payload().windowRows(), 32);
  EXPECT_EQ(r.payload().ssimMap().size(), 2048u);
  EXPECT_TRUE(r.payload().sameAspect());
  EXPECT_EQ(r.payload().oldWidth(), 2000);
  EXPECT_EQ(r.payload().newWidth(), 1000);
  EXPECT_EQ(r.headline(), "The image was resized from 2000\u00D71000 to 1000\u00D7500.");
}

TEST_F(ImageComparatorTest, PreviewsOfDifferentSizeHaveNoMap) {
  const Run r = run(encode(pattern(100, 50), "png"), encode(pattern(100, 60), "png"));
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  EXPECT_EQ(r.kinds()[0], "image.dimensions");
  EXPECT_FALSE(r.payload().hasChangeMap());
  EXPECT_EQ(r.payload().windowColumns(), 0);
  EXPECT_EQ(r.payload().meanSSIM(), 0.0);
  if (const PixelsChanged* pixels = r.changes().back().as<PixelsChanged>()) EXPECT_EQ(pixels->ssim(), 0.0);
  else EXPECT_FALSE(r.changes().back().as<Recompressed>()->exactPixels());
}

struct DPICase {
  const char* name;
  int dotsPerMetreBefore;
  int dotsPerMetreAfter;
  bool reported;
};

class ImageDPITest : public ImageComparatorTest, public ::testing::WithParamInterface<DPICase> {};

TEST_P(ImageDPITest, ReportedBeyondHalfADot) {
  QImage before = pattern(40, 40);
  before.setDotsPerMeterX(GetParam().dotsPerMetreBefore);
  QImage after = pattern(40, 40);
  after.setDotsPerMeterX(GetParam().dotsPerMetreAfter);
  const Run r = run(encode(before, "png"), encode(after, "png"));
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  EXPECT_EQ(!changesOf<DPIChanged>(r.changes()).empty(), GetParam().reported);
}

INSTANTIATE_TEST_SUITE_P(Resolutions, ImageDPITest,
                         ::testing::Values(DPICase{"dpi72_against_72_4", 2835, 2850, false},
                                           DPICase{"dpi72_against_73", 2835, 2874, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImageComparatorTest, EventsComeInTheirOrderAndTheMapIsTopFirst) {
  const QImage before = pattern(256, 256);
  QImage after = before;
  {
    QPainter painter(&after);
    painter.fillRect(0, 0, 64, 64, Qt::white);  // the top-left corner only
  }
  const Run r = run(encode(before, "png"), encode(after, "png"));
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  EXPECT_EQ(r.events, (std::vector<std::string>{"progress:image.progress.decoding", "partial:0",
                                                "progress:image.progress.pixels", "verdict"}));
  EXPECT_EQ(r.kinds(), (std::vector<std::string>{"image.pixels"}));
  const auto& map = r.payload().ssimMap();
  ASSERT_EQ(map.size(), 64u * 64u);
  EXPECT_LT(map[0], 0.9);             // row 0 is the top of the picture
  EXPECT_GT(map[63 * 64 + 63], 0.99);  // the bottom-right corner is untouched
  const PixelsChanged* pixels = r.changes()[0].as<PixelsChanged>();
  EXPECT_NEAR(pixels->changedFraction(), 64.0 * 64.0 / (256.0 * 256.0), 0.01);
  EXPECT_EQ(r.verdict->headline.key, "image.verdict.pixelStory");
}

TEST_F(ImageComparatorTest, UnreadableAfterFailsWithoutPartialReport) {
  const std::string text = "not a picture";
  const Run r = run(encode(pattern(32, 32), "png"), Bytes(text.begin(), text.end()));
  EXPECT_EQ(r.error, "Not a decodable image: b.png (After)");
  EXPECT_FALSE(r.verdict);
  EXPECT_EQ(r.events, (std::vector<std::string>{"progress:image.progress.decoding"}));
}

TEST_F(ImageComparatorTest, SamePictureAsPNGAndJPEG) {
  const QImage picture = scene(320, 240);
  const Run r = run(encode(picture, "png"), encode(picture, "jpeg", 98), "a.png", "b.jpg");
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  ASSERT_GE(r.changes().size(), 2u);
  const ImageFormatChanged* format = r.changes()[0].as<ImageFormatChanged>();
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->old(), "PNG");
  EXPECT_EQ(format->new_(), "JPEG");
  const Recompressed* resaved = r.changes().back().as<Recompressed>();
  ASSERT_NE(resaved, nullptr);  // a high-quality JPEG looks the same
  EXPECT_FALSE(resaved->exactPixels());
  EXPECT_TRUE(r.payload().hasChangeMap());
  EXPECT_EQ(r.verdict->headline.key, "image.verdict.resavedLikely");
}

TEST_F(ImageComparatorTest, RemovedProfileIsReportedByName) {
  QImage tagged = filled(32, 32, QColor(200, 100, 50));
  tagged.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
  const Run r = run(encode(tagged, "png"), encode(filled(32, 32, QColor(200, 100, 50)), "png"));
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  const auto profiles = changesOf<ICCProfileChanged>(r.changes());
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_TRUE(profiles[0].old());
  EXPECT_FALSE(profiles[0].new_());
}

// ---- What a person would see ---------------------------------------------------------------------

struct PictureCase {
  const char* name;
  std::function<Bytes()> before;
  std::function<Bytes()> after;
  std::string headlineKey;
  std::vector<std::string> kinds;
};

void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

class ImagePictureTest : public ImageComparatorTest, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(ImagePictureTest, TheVerdictSaysWhatChanged) {
  const Run r = run(GetParam().before(), GetParam().after());
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  EXPECT_EQ(r.kinds(), GetParam().kinds);
  EXPECT_EQ(r.verdict->headline.key, GetParam().headlineKey) << r.headline();
}

QImage withSquare(QImage image, QRect square, QColor colour) {
  QPainter painter(&image);
  painter.fillRect(square, colour);
  return image;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImagePictureTest,
    ::testing::Values(
        // The hashes of the whole picture barely move; the change map marks the square.
        PictureCase{"SmallBrightSquare", [] { return encode(scene(640, 480), "png"); },
                    [] { return encode(withSquare(scene(640, 480), QRect(540, 380, 60, 60), Qt::white), "png"); },
                    "image.verdict.pixelStory", {"image.pixels"}},
        PictureCase{"RectangleOverSixPercent", [] { return encode(scene(640, 480), "png"); },
                    [] { return encode(withSquare(scene(640, 480), QRect(60, 40, 200, 90), QColor(250, 250, 250)), "png"); },
                    "image.verdict.pixelStory", {"image.pixels"}},
        // Red and green of the same brightness: the grey renders are the same.
        PictureCase{"RedTurnsGreen", [] { return encode(filled(64, 64, QColor(255, 0, 0)), "png"); },
                    [] { return encode(filled(64, 64, QColor(0, 131, 0)), "png"); }, "image.verdict.pixelStory",
                    {"image.pixels"}},
        PictureCase{"JPEGQuality70", [] { return encode(scene(640, 480), "png"); },
                    [] { return encode(scene(640, 480), "jpeg", 70); }, "image.verdict.resavedLikely",
                    {"image.format", "image.recompressed"}},
        PictureCase{"WebP", [] { return encode(scene(640, 480), "png"); },
                    [] { return encode(scene(640, 480), "webp", 80); }, "image.verdict.resavedLikely",
                    {"image.format", "image.recompressed"}},
        // Saved again uncompressed and with LZW: compression and strip tags are not photo metadata.
        PictureCase{"TIFFCompressionOnly",
                    [] {
                      QByteArray data;
                      QBuffer buffer(&data);
                      buffer.open(QIODevice::WriteOnly);
                      QImageWriter writer(&buffer, "tiff");
                      writer.setCompression(0);
                      writer.write(scene(96, 64));
                      return Bytes(data.begin(), data.end());
                    },
                    [] {
                      QByteArray data;
                      QBuffer buffer(&data);
                      buffer.open(QIODevice::WriteOnly);
                      QImageWriter writer(&buffer, "tiff");
                      writer.setCompression(1);
                      writer.write(scene(96, 64));
                      return Bytes(data.begin(), data.end());
                    },
                    "image.verdict.resavedExact", {"image.recompressed"}},
        // A second frame of another colour, and a third frame added.
        PictureCase{"AnimationSecondFrame", [] { return animatedGIF(4, 4, {std::vector<std::uint8_t>(16, 1), std::vector<std::uint8_t>(16, 2)}); },
                    [] { return animatedGIF(4, 4, {std::vector<std::uint8_t>(16, 1), std::vector<std::uint8_t>(16, 3)}); },
                    "image.change.frames.one", {"image.recompressed", "image.frames"}},
        PictureCase{"AnimationFrameAdded", [] { return animatedGIF(4, 4, {std::vector<std::uint8_t>(16, 1), std::vector<std::uint8_t>(16, 2)}); },
                    [] {
                      return animatedGIF(4, 4, {std::vector<std::uint8_t>(16, 1), std::vector<std::uint8_t>(16, 2),
                                                std::vector<std::uint8_t>(16, 3)});
                    },
                    "image.change.frameCount", {"image.recompressed", "image.frames"}},
        PictureCase{"AnimationResaved", [] { return animatedGIF(4, 4, {std::vector<std::uint8_t>(16, 1), std::vector<std::uint8_t>(16, 2)}); },
                    [] {
                      Bytes b = animatedGIF(4, 4, {std::vector<std::uint8_t>(16, 1), std::vector<std::uint8_t>(16, 2)});
                      b[13 + 12 + 4] = 0x14;  // the first frame shown for 0.2 s instead of 0.1 s
                      return b;
                    },
                    "image.verdict.resavedExact", {"image.recompressed"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImageComparatorTest, TheAnimationHeadlineCountsFrames) {
  const Run r = run(animatedGIF(4, 4, {std::vector<std::uint8_t>(16, 1), std::vector<std::uint8_t>(16, 2)}),
                    animatedGIF(4, 4, {std::vector<std::uint8_t>(16, 1), std::vector<std::uint8_t>(16, 3)}), "a.gif",
                    "b.gif");
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  EXPECT_EQ(r.headline(), "1 of the animation's 2 frames changed.");
}

TEST_F(ImageComparatorTest, AJPEGCutShortIsNotDecodableAndItsWarningGoesToTheLog) {
  Bytes cut = encode(scene(320, 240), "jpeg", 90);
  cut.resize(cut.size() * 95 / 100);
  CaptureLogSink capture;
  const Run r = run(encode(scene(320, 240), "jpeg", 90), cut, "a.jpg", "cut.jpg");
  EXPECT_FALSE(r.verdict);
  EXPECT_EQ(r.error, "Not a decodable image: cut.jpg (After)");
  bool logged = false;
  for (const LogRecord& record : capture.records()) {
    // libjpeg's "Premature end of JPEG file" or "... premature end of data segment".
    logged = logged || (record.category == "decoder" && record.message.find("remature end") != std::string::npos);
  }
  EXPECT_TRUE(logged);
}

TEST_F(ImageComparatorTest, SVGPicturesAreDrawnAndCompared) {
  auto svg = [](const std::string& circleFill, const std::string& extra = "") {
    return textBytes("<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
                     "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"64\" height=\"48\">" + extra +
                     "<rect width=\"64\" height=\"48\" fill=\"#336699\"/>"
                     "<circle cx=\"32\" cy=\"24\" r=\"16\" fill=\"" + circleFill + "\"/></svg>\n");
  };
  const Run changed = run(svg("#ffcc00"), svg("#cc2200"), "a.svg", "b.svg");
  ASSERT_TRUE(changed.verdict) << changed.error.value_or("");
  EXPECT_EQ(changed.kinds(), (std::vector<std::string>{"image.pixels"}));
  EXPECT_EQ(changed.payload().oldWidth(), 64);
  EXPECT_EQ(changed.payload().oldHeight(), 48);

  const Run rewritten = run(svg("#ffcc00"), svg("#ffcc00", "<!-- reformatted -->\n  "), "a.svg", "b.svg");
  ASSERT_TRUE(rewritten.verdict) << rewritten.error.value_or("");
  EXPECT_EQ(rewritten.verdict->headline.key, "image.verdict.resavedExact");

  // A picture the SVG names by path is never drawn: both files draw the same.
  const auto elsewhere = dir.path() / "elsewhere.png";
  const Bytes red = encode(filled(64, 48, Qt::red), "png");
  std::ofstream(elsewhere, std::ios::binary).write(reinterpret_cast<const char*>(red.data()), static_cast<std::streamsize>(red.size()));
  const std::string reference = "<image x=\"0\" y=\"0\" width=\"64\" height=\"48\" xlink:href=\"" +
                                elsewhere.string() + "\"/><image x=\"0\" y=\"0\" width=\"64\" height=\"48\" href=\"file://" +
                                elsewhere.string() + "\"/>";
  const Bytes plain = svg("#ffcc00");
  const std::string withoutEnd(plain.begin(), plain.end() - 7);  // without "</svg>\n"
  const Run referencing = run(plain, textBytes(withoutEnd + reference + "</svg>\n"), "a.svg", "b.svg");
  ASSERT_TRUE(referencing.verdict) << referencing.error.value_or("");
  EXPECT_EQ(referencing.verdict->headline.key, "image.verdict.resavedExact");
}

TEST_F(ImageComparatorTest, FailuresNameTheFileAndTheSide) {
  const Run broken = run(textBytes("not a picture"), encode(pattern(8, 8), "png"), "notes.png", "b.png");
  EXPECT_EQ(broken.error, "Not a decodable image: notes.png (Before)");
  // A file past the limit is refused before it is read (a sparse file: nothing is written).
  EXPECT_EQ(run(file("small.png", encode(pattern(8, 8), "png")), hugeFile()).error,
            "The image file is too large to compare (more than 1 GiB): huge.png (After)");
}

// A comparison's failure is written in its language, the side included; so is the refusal of a
// file past the size limit.
TEST_F(ImageComparatorTest, FailuresAreWrittenInTheComparisonsLanguage) {
  std::mt19937 generator(20261216);
  Bytes noise(4096);
  for (std::uint8_t& byte : noise) byte = static_cast<std::uint8_t>(generator());
  ASSERT_FALSE(image_internal::sniffContainer(noise));
  DrevalonLocale::setCurrent(Locale("de"));
  EXPECT_EQ(run(noise, encode(pattern(8, 8), "png"), "noise.png", "b.png").error,
            "Kein dekodierbares Bild: noise.png (Vorher)");
  EXPECT_EQ(run(encode(pattern(8, 8), "png"), noise, "a.png", "noise.png").error,
            "Kein dekodierbares Bild: noise.png (Nachher)");
  EXPECT_EQ(run(hugeFile(), file("small.png", encode(pattern(8, 8), "png"))).error,
            "Die Bilddatei ist zu gro\u00DF f\u00FCr einen Vergleich (mehr als 1 GiB): huge.png (Vorher)");
}

TEST_F(ImageComparatorTest, TextsSayWhatIsTrue) {
  // Orientation 1 written against none: the flag appears, the picture is turned no differently.
  const Bytes plain = encode(pattern(64, 32), "jpeg");
  const Bytes upright = withMetadata(plain, [](Exiv2::Image& image) {
    image.exifData()["Exif.Image.Orientation"] = std::uint16_t(1);
  });
  const Run orientation = run(plain, upright, "a.jpg", "b.jpg");
  ASSERT_TRUE(orientation.verdict) << orientation.error.value_or("");
  EXPECT_EQ(orientation.kinds(), (std::vector<std::string>{"image.exif", "image.recompressed"}));

  // Gamma and chromaticity chunks are not a colour profile.
  const Bytes png = encode(scene(64, 48), "png");
  const Bytes gamma = withPNGChunk(withPNGChunk(png, "gAMA", {0x00, 0x00, 0xB1, 0x8F}), "cHRM",
                                   {0, 0, 0x7A, 0x26, 0, 0, 0x80, 0x84, 0, 0, 0xFA, 0, 0, 0, 0x80, 0xE8,
                                    0, 0, 0x75, 0x30, 0, 0, 0xEA, 0x60, 0, 0, 0x3A, 0x98, 0, 0, 0x17, 0x70});
  const Run profile = run(png, gamma);
  ASSERT_TRUE(profile.verdict) << profile.error.value_or("");
  EXPECT_TRUE(changesOf<ICCProfileChanged>(profile.changes()).empty());

  // PNG at 72 dpi against a JPEG at quality 70 and 96 dpi: re-encoded, not "only metadata".
  QImage at72 = scene(320, 240);
  at72.setDotsPerMeterX(2835);
  at72.setDotsPerMeterY(2835);
  QImage at96 = scene(320, 240);
  at96.setDotsPerMeterX(3780);
  at96.setDotsPerMeterY(3780);
  const Run converted = run(encode(at72, "png"), encode(at96, "jpeg", 70), "a.png", "b.jpg");
  ASSERT_TRUE(converted.verdict) << converted.error.value_or("");
  EXPECT_EQ(converted.kinds(), (std::vector<std::string>{"image.format", "image.dpi", "image.recompressed"}));
  EXPECT_EQ(converted.verdict->headline.key, "image.verdict.resavedLikely");
}

// ---- Transparency, small pictures, the changed share, local edits, animations ---------------------

// A black shape on a transparent background: a circle or a square, edge `size`.
QImage blackShape(int size, bool circle) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::black);
  const QRectF inner(size / 8.0, size / 8.0, size * 0.75, size * 0.75);
  if (circle) painter.drawEllipse(inner);
  else painter.drawRect(inner);
  return image;
}

Bytes shapeSVG(bool circle) {
  return textBytes(std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\">") +
                   (circle ? "<circle cx=\"32\" cy=\"32\" r=\"24\" fill=\"black\"/>"
                           : "<rect x=\"8\" y=\"8\" width=\"48\" height=\"48\" fill=\"black\"/>") +
                   "</svg>\n");
}

// A 16 x 16 GIF of palette indices, colour 3 transparent: a black circle-ish blob or a square.
Bytes shapeGIF(bool circle) {
  std::vector<std::uint8_t> pixels(256, 3);
  for (int y = 2; y < 14; ++y) {
    for (int x = 2; x < 14; ++x) {
      const int dx = 2 * x - 15, dy = 2 * y - 15;
      if (!circle || dx * dx + dy * dy <= 144) pixels[static_cast<std::size_t>(y * 16 + x)] = 0;
    }
  }
  return animatedGIF(16, 16, {pixels}, 3);
}

// An uncompressed TIFF of grey and alpha samples (what ImageMagick writes for a grey picture with
// transparency): `picture`'s alpha, and its grey where it is opaque.
Bytes greyAlphaTIFF(const QImage& picture) {
  const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
  const auto width = static_cast<std::uint32_t>(argb.width());
  const auto height = static_cast<std::uint32_t>(argb.height());
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t value;  // SHORT values sit in the low half, as in a little-endian file
  };
  const std::uint32_t entryCount = 10;
  const std::uint32_t dataAt = 8 + 2 + entryCount * 12 + 4;
  const std::vector<Entry> entries{{256, 4, width},  {257, 4, height}, {258, 3, 8 | (8u << 16)}, {259, 3, 1},
                                   {262, 3, 1},      {273, 4, dataAt}, {277, 3, 2},               {278, 4, height},
                                   {279, 4, width * height * 2},        {338, 3, 2}};
  Bytes out{'I', 'I', 42, 0, 8, 0, 0, 0};
  auto le = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  le(entryCount, 2);
  for (const Entry& e : entries) {
    le(e.tag, 2);
    le(e.type, 2);
    le(e.tag == 258 ? 2 : 1, 4);
    le(e.value, 4);
  }
  le(0, 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const QRgb p = argb.pixel(static_cast<int>(x), static_cast<int>(y));
      out.push_back(static_cast<std::uint8_t>(qGray(p)));
      out.push_back(static_cast<std::uint8_t>(qAlpha(p)));
    }
  }
  return out;
}

struct TransparencyCase {
  const char* name;
  std::function<Bytes(bool circle)> make;
  const char* extension;
};

void PrintTo(const TransparencyCase& c, std::ostream* os) { *os << c.name; }

class ImageTransparencyTest : public ImageComparatorTest, public ::testing::WithParamInterface<TransparencyCase> {};

// Black on transparent: over black both pictures are black all over; a person sees a circle and a
// square.
TEST_P(ImageTransparencyTest, BlackShapesOnTransparencyDiffer) {
  const std::string ext = GetParam().extension;
  const Run r = run(GetParam().make(true), GetParam().make(false), "circle." + ext, "square." + ext);
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  EXPECT_EQ(r.kinds(), (std::vector<std::string>{"image.pixels"}));
  EXPECT_EQ(r.verdict->headline.key, "image.verdict.pixelStory") << r.headline();
  const PixelsChanged* pixels = r.changes().back().as<PixelsChanged>();
  ASSERT_NE(pixels, nullptr);
  // The corners of the square: about 0.5625 x (1 - pi / 4) of the picture, 12 %.
  EXPECT_GT(pixels->changedFraction(), 0.06);
  EXPECT_LT(pixels->changedFraction(), 0.2);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ImageTransparencyTest,
    ::testing::Values(TransparencyCase{"PNG", [](bool c) { return encode(blackShape(64, c), "png"); }, "png"},
                      TransparencyCase{"WebP", [](bool c) { return encode(blackShape(64, c), "webp", 100); }, "webp"},
                      TransparencyCase{"TIFF", [](bool c) { return encode(blackShape(64, c), "tiff"); }, "tif"},
                      TransparencyCase{"GreyTIFF", [](bool c) { return greyAlphaTIFF(blackShape(64, c)); }, "tif"},
                      TransparencyCase{"GIF", [](bool c) { return shapeGIF(c); }, "gif"},
                      TransparencyCase{"SVG", [](bool c) { return shapeSVG(c); }, "svg"}),
    [](const auto& info) { return std::string(info.param.name); });

// A logo with soft (antialiased) transparency saved again: as a lossless WebP the pixels are the
// same; as a PNG of another compression too.
TEST_F(ImageComparatorTest, ATransparentLogoSavedAgainIsNoChange) {
  QImage logo(96, 48, QImage::Format_ARGB32);
  logo.fill(Qt::transparent);
  {
    QPainter painter(&logo);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(20, 60, 160));
    painter.drawEllipse(QRectF(4, 4, 40, 40));
    painter.setBrush(QColor(0, 0, 0, 160));
    painter.drawRoundedRect(QRectF(48, 12, 44, 24), 6, 6);
  }
  const Run webp = run(encode(logo, "png"), encode(logo, "webp", 100), "logo.png", "logo.webp");
  ASSERT_TRUE(webp.verdict) << webp.error.value_or("");
  EXPECT_EQ(webp.kinds(), (std::vector<std::string>{"image.format", "image.recompressed"}));
  EXPECT_EQ(webp.verdict->headline.key, "image.verdict.resavedExact") << webp.headline();

  // Qt's PNG writer takes the quality for the compression level: 0 compresses most.
  const Run png = run(encode(logo, "png"), encode(logo, "png", 0), "logo.png", "logo-small.png");
  ASSERT_TRUE(png.verdict) << png.error.value_or("");
  EXPECT_EQ(png.verdict->headline.key, "image.verdict.resavedExact") << png.headline();
}

QImage withPixels(QImage image, const std::vector<QPoint>& points, QColor colour) {
  for (const QPoint& p : points) image.setPixelColor(p, colour);
  return image;
}

// A 4 x 8 icon with six white pixels.
QImage smallIcon() {
  return withPixels(filled(4, 8, QColor(48, 96, 192)), {{1, 1}, {2, 1}, {1, 2}, {2, 2}, {1, 3}, {2, 3}}, Qt::white);
}

// A 16 x 16 favicon: a disc on a light square.
QImage favicon() {
  QImage image = filled(16, 16, QColor(240, 240, 240));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(30, 110, 200));
  painter.drawEllipse(QRectF(2, 2, 12, 12));
  return image;
}

struct SmallCase {
  const char* name;
  std::function<QImage()> before;
  std::function<QImage()> after;
  std::string headlineKey;
  double fraction;  // the changed share reported, when the pixels changed
};

void PrintTo(const SmallCase& c, std::ostream* os) { *os << c.name; }

class ImageSmallPictureTest : public ImageComparatorTest, public ::testing::WithParamInterface<SmallCase> {};

// Pictures smaller than the hash grids are compared pixel by pixel, and the share is that of the
// pixels. The After file is compressed differently, so that the files always differ.
TEST_P(ImageSmallPictureTest, PixelsAreComparedThemselves) {
  const Run r = run(encode(GetParam().before(), "png"), encode(GetParam().after(), "png", 0));
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  EXPECT_EQ(r.verdict->headline.key, GetParam().headlineKey) << r.headline();
  if (const PixelsChanged* pixels = r.changes().back().as<PixelsChanged>()) {
    EXPECT_NEAR(pixels->changedFraction(), GetParam().fraction, 0.005);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageSmallPictureTest,
    ::testing::Values(
        SmallCase{"IconWhiteTurnsOrange", smallIcon,
                  [] { return withPixels(smallIcon(), {{1, 1}, {2, 1}, {1, 2}, {2, 2}, {1, 3}, {2, 3}}, QColor(0xFF, 0x94, 0x31)); },
                  "image.verdict.pixelStory", 6.0 / 32.0},
        SmallCase{"IconScaledFourTimes", [] { return smallIcon().scaled(16, 32); },
                  [] {
                    return withPixels(smallIcon(), {{1, 1}, {2, 1}, {1, 2}, {2, 2}, {1, 3}, {2, 3}}, QColor(0xFF, 0x94, 0x31))
                        .scaled(16, 32);
                  },
                  "image.verdict.pixelStory", 6.0 / 32.0},
        SmallCase{"FaviconTwoPixels", favicon, [] { return withPixels(favicon(), {{7, 7}, {8, 7}}, QColor(230, 40, 40)); },
                  "image.verdict.pixelStory", 2.0 / 256.0},
        SmallCase{"FaviconUnchanged", favicon, favicon, "image.verdict.resavedExact", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The share is that of the changed pixels, and the map marks exactly the cells that changed.
TEST_F(ImageComparatorTest, TheShareAndTheMapAreThoseOfTheChangedPixels) {
  const QImage before = scene(64, 64);
  const QRect edit(20, 30, 10, 12);
  const Run r = run(encode(before, "png"), encode(withSquare(before, edit, QColor(255, 0, 255)), "png"));
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  const PixelsChanged* pixels = r.changes().back().as<PixelsChanged>();
  ASSERT_NE(pixels, nullptr);
  EXPECT_NEAR(pixels->changedFraction(), 120.0 / 4096.0, 0.001);
  EXPECT_EQ(r.headline(), "The image content changed \u2014 about 3% of the picture differs.");
  ASSERT_EQ(r.payload().windowColumns(), 64);
  ASSERT_EQ(r.payload().windowRows(), 64);
  const auto& map = r.payload().ssimMap();
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      EXPECT_EQ(map[static_cast<std::size_t>(y * 64 + x)] < 0.95, edit.contains(x, y)) << x << "," << y;
    }
  }
}

// A photo-like picture: a scene with fine grain, so that a re-encoding changes every part a little.
QImage grainyPhoto(int width, int height) {
  QImage image = scene(width, height);
  std::uint32_t state = 12345;
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      const int grain = static_cast<int>(state >> 27) - 16;
      auto clamp = [&](int v) { return std::clamp(v + grain, 0, 255); };
      row[x] = qRgb(clamp(qRed(row[x])), clamp(qGreen(row[x])), clamp(qBlue(row[x])));
    }
  }
  return image;
}

// A patch of 0.05 % of a large photo is an edit; the photo saved at quality 70 is a re-encoding.
TEST_F(ImageComparatorTest, ASmallPatchOnALargePhotoIsAnEdit) {
  const QImage photo = grainyPhoto(2400, 1600);
  const Bytes q92 = encode(photo, "jpeg", 92);
  const Run patched = run(q92, encode(withSquare(photo, QRect(1500, 300, 48, 36), QColor(200, 30, 30)), "jpeg", 92),
                          "a.jpg", "b.jpg");
  ASSERT_TRUE(patched.verdict) << patched.error.value_or("");
  EXPECT_EQ(patched.kinds(), (std::vector<std::string>{"image.pixels"}));
  EXPECT_EQ(patched.headline(), "The image content changed \u2014 about 1% of the picture differs.");

  const Run reencoded = run(q92, encode(photo, "jpeg", 70), "a.jpg", "b.jpg");
  ASSERT_TRUE(reencoded.verdict) << reencoded.error.value_or("");
  EXPECT_EQ(reencoded.verdict->headline.key, "image.verdict.resavedLikely") << reencoded.headline();
}

// ---- Colours of pictures stored without loss ------------------------------------------------------

// Three flat bands of a third each, black, `middle` and #ffce00: one above the other, or side by
// side. A middle band from #dd0000 to #ff0000 moves about 12.8 units of CIE76 but only 0.07 in
// colour difference, and the hashes of the whole picture barely see it.
QImage bands(int width, int height, QColor middle, bool sideBySide = false) {
  QImage image = filled(width, height, QColor(0xff, 0xce, 0x00));
  QPainter painter(&image);
  if (sideBySide) {
    painter.fillRect(0, 0, width / 3, height, Qt::black);
    painter.fillRect(width / 3, 0, width / 3, height, middle);
  } else {
    painter.fillRect(0, 0, width, height / 3, Qt::black);
    painter.fillRect(0, height / 3, width, height / 3, middle);
  }
  return image;
}

// The same bands as a 640 x 480 drawing; `space` goes between its elements.
Bytes bandsSVG(const std::string& middle, bool sideBySide, const std::string& space = "") {
  const std::string size = sideBySide ? "width=\"214\" height=\"480\"" : "width=\"640\" height=\"160\"";
  const std::string at = sideBySide ? "x" : "y";
  return textBytes("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"640\" height=\"480\">" + space +
                   "<rect width=\"640\" height=\"480\" fill=\"#ffce00\"/>" + space + "<rect " + size +
                   " fill=\"#000000\"/>" + space + "<rect " + size + " " + at + "=\"" + (sideBySide ? "214" : "160") +
                   "\" fill=\"" + middle + "\"/>" + space + "</svg>\n");
}

const QColor kDarkRed(0xdd, 0x00, 0x00);
const QColor kRed(0xff, 0x00, 0x00);

Bytes encodeTIFF(const QImage& image, int compression) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "tiff");
  writer.setCompression(compression);
  writer.write(image);
  return Bytes(data.begin(), data.end());
}

// A dark scene on a dark green ground: a gamma chunk of 1/2.2 read in place of sRGB's curve moves
// such a green by about 7 units of CIE76.
QImage darkScene(int width, int height) {
  QImage image = scene(width, height);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) row[x] = qRgb(qRed(row[x]) / 5, qGreen(row[x]) / 4, qBlue(row[x]) / 6);
  }
  QPainter(&image).fillRect(QRect(0, height * 7 / 10, width, height - height * 7 / 10), QColor(0, 30, 0));
  return image;
}

struct ColourCase {
  const char* name;
  std::function<Bytes()> before;
  std::function<Bytes()> after;
  const char* extension;
  std::string headlineKey;
};

void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

class ImageColourTest : public ImageComparatorTest, public ::testing::WithParamInterface<ColourCase> {};

// Saving a picture stored without loss again moves no pixel, so a colour a person sees move is an
// edit at any size; saved again with the same pixels it is a re-save, and where the colours may
// move without an edit (a lossy side, other colour facts, a reduction to a palette) the tolerance of
// a re-encoding holds.
TEST_P(ImageColourTest, AVisibleColourMoveIsAnEdit) {
  const std::string ext = GetParam().extension;
  const Run r = run(GetParam().before(), GetParam().after(), "a." + ext, "b." + ext);
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  EXPECT_EQ(r.verdict->headline.key, GetParam().headlineKey) << r.headline();
  if (GetParam().headlineKey == "image.verdict.pixelStory") {
    EXPECT_EQ(r.kinds(), (std::vector<std::string>{"image.pixels"}));
    const PixelsChanged* pixels = r.changes().back().as<PixelsChanged>();
    ASSERT_NE(pixels, nullptr);
    EXPECT_NEAR(pixels->changedFraction(), 1.0 / 3.0, 0.02);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageColourTest,
    ::testing::Values(
        ColourCase{"SVGBandsOneAboveTheOther", [] { return bandsSVG("#dd0000", false); },
                   [] { return bandsSVG("#ff0000", false); }, "svg", "image.verdict.pixelStory"},
        ColourCase{"SVGBandsSideBySide", [] { return bandsSVG("#dd0000", true); },
                   [] { return bandsSVG("#ff0000", true); }, "svg", "image.verdict.pixelStory"},
        ColourCase{"PNG160x120", [] { return encode(bands(160, 120, kDarkRed), "png"); },
                   [] { return encode(bands(160, 120, kRed), "png"); }, "png", "image.verdict.pixelStory"},
        ColourCase{"PNG640x480", [] { return encode(bands(640, 480, kDarkRed), "png"); },
                   [] { return encode(bands(640, 480, kRed), "png"); }, "png", "image.verdict.pixelStory"},
        ColourCase{"PNG640x480SideBySide", [] { return encode(bands(640, 480, kDarkRed, true), "png"); },
                   [] { return encode(bands(640, 480, kRed, true), "png"); }, "png", "image.verdict.pixelStory"},
        ColourCase{"LosslessWebP", [] { return encode(bands(160, 120, kDarkRed), "webp", 100); },
                   [] { return encode(bands(160, 120, kRed), "webp", 100); }, "webp", "image.verdict.pixelStory"},
        ColourCase{"TIFFWithLZW", [] { return encodeTIFF(bands(160, 120, kDarkRed), 1); },
                   [] { return encodeTIFF(bands(160, 120, kRed), 1); }, "tif", "image.verdict.pixelStory"},
        ColourCase{"BMP", [] { return encode(bands(160, 120, kDarkRed), "bmp"); },
                   [] { return encode(bands(160, 120, kRed), "bmp"); }, "bmp", "image.verdict.pixelStory"},
        // The same drawing written with other white space draws the same pixels.
        ColourCase{"SVGOtherWhiteSpace", [] { return bandsSVG("#dd0000", false); },
                   [] { return bandsSVG("#dd0000", false, "\n  "); }, "svg", "image.verdict.resavedExact"},
        // Qt's PNG writer takes the quality for the compression level: 0 compresses most.
        ColourCase{"PNGOtherCompressionLevel", [] { return encode(bands(640, 480, kDarkRed), "png"); },
                   [] { return encode(bands(640, 480, kDarkRed), "png", 0); }, "png", "image.verdict.resavedExact"},
        // A JPEG's colours bleed across the bands' edges.
        ColourCase{"PNGAgainstJPEG", [] { return encode(bands(640, 480, kDarkRed), "png"); },
                   [] { return encode(bands(640, 480, kDarkRed), "jpeg", 90); }, "png", "image.verdict.resavedLikely"},
        ColourCase{"LosslessAgainstLossyWebP", [] { return encode(grainyPhoto(320, 240), "webp", 100); },
                   [] { return encode(grainyPhoto(320, 240), "webp", 80); }, "webp", "image.verdict.resavedLikely"},
        // Gamma and chromaticity chunks move the colours shown, most in the shadows.
        ColourCase{"PNGGammaChunks", [] { return encode(darkScene(320, 240), "png"); },
                   [] {
                     return withPNGChunk(withPNGChunk(encode(darkScene(320, 240), "png"), "gAMA", {0x00, 0x00, 0xB1, 0x8F}),
                                         "cHRM", {0, 0, 0x7A, 0x26, 0, 0, 0x80, 0x84, 0, 0, 0xFA, 0, 0, 0, 0x80, 0xE8,
                                                  0, 0, 0x75, 0x30, 0, 0, 0xEA, 0x60, 0, 0, 0x3A, 0x98, 0, 0, 0x17, 0x70});
                   },
                   "png", "image.verdict.resavedLikely"},
        // A photo reduced to a palette of 256 colours without dithering: each colour moved to the
        // nearest of them, by up to about 11 units of CIE76 over a window.
        ColourCase{"PhotoReducedToAPalette", [] { return encode(grainyPhoto(640, 480), "png"); },
                   [] {
                     return encode(grainyPhoto(640, 480).convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither), "png");
                   },
                   "png", "image.verdict.resavedLikely"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- What a person can see, at full size ----------------------------------------------------------

// A drawing on white, `width` x `height`.
Bytes drawingSVG(int width, int height, const std::string& inside) {
  return textBytes("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
                   std::to_string(height) + "\"><rect width=\"" + std::to_string(width) + "\" height=\"" +
                   std::to_string(height) + "\" fill=\"#ffffff\"/>" + inside + "</svg>\n");
}

// A grey picture, flat or a gradient from left to right, with one pixel of `colour` (or none).
QImage greyWithPixel(int size, bool gradient, std::optional<QPoint> at, QColor colour) {
  QImage image(size, size, QImage::Format_RGB32);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const int grey = gradient ? 64 + 128 * x / size : 128;
      image.setPixel(x, y, qRgb(grey, grey, grey));
    }
  }
  if (at) image.setPixelColor(*at, colour);
  return image;
}

// A 24 x 24 icon: a blue disc in a light square, with a one-pixel outline and a 2 x 2 dot in the
// middle of `outline`, a sixth of its pixels.
QImage outlinedIcon(QColor outline) {
  QImage image = filled(24, 24, QColor(240, 240, 240));
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 24; ++x) {
      const double dx = x - 11.5, dy = y - 11.5;
      if (x == 0 || x == 23 || y == 0 || y == 23 || ((x == 11 || x == 12) && (y == 11 || y == 12))) {
        image.setPixelColor(x, y, outline);
      } else if (dx * dx + dy * dy <= 64) {
        image.setPixelColor(x, y, QColor(51, 102, 204));
      }
    }
  }
  return image;
}

// A soft black shadow of opacity `alpha` on a transparent ground, under an opaque blue square.
QImage shadowedSquare(int alpha) {
  QImage image(64, 64, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.fillRect(QRect(12, 12, 44, 44), QColor(0, 0, 0, alpha));
  painter.fillRect(QRect(8, 8, 40, 40), QColor(30, 90, 200));
  return image;
}

// A 64 x 64 disc of `colour` with a soft edge on a transparent ground, with `pixels` of their own.
QImage softDisc(QColor colour, const std::vector<std::pair<QPoint, QColor>>& pixels = {}) {
  QImage image(64, 64, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QPointF(32, 32), 30.3, 30.3);
  }
  for (const auto& [at, c] : pixels) image.setPixelColor(at, c);
  return image;
}

// A flat grey picture with a `width` x `height` patch of `colour` at `at`.
QImage greyWithPatch(int size, QColor ground, QRect patch, QColor colour) {
  QImage image = filled(size, size, ground);
  QPainter painter(&image);
  painter.fillRect(patch, colour);
  return image;
}

// A 24 x 24 icon drawn by a 2-unit stroke: a square with a diagonal, of `width`.
Bytes strokedIcon(const std::string& width) {
  return drawingSVG(24, 24, "<path d=\"M6 6h12v12h-12z M9 9l6 6\" fill=\"none\" stroke=\"#222\" stroke-width=\"" + width +
                                "\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/>");
}

// A 24 x 24 icon: a disc and a bar, moved right by `dx`.
Bytes shapeIcon(int dx) {
  return drawingSVG(24, 24, "<circle cx=\"" + std::to_string(12.2 + dx) + "\" cy=\"12.3\" r=\"7.2\" fill=\"#2f6fd0\"/>");
}

// A 72 x 72 emoji face whose mouth is a stroked path closed with z, drawn as given.
Bytes emojiMouth(const std::string& path) {
  return textBytes(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"72\" height=\"72\"><circle cx=\"36\" cy=\"36\" r=\"33\" "
      "fill=\"#ffcc4d\"/><path d=\"" + path +
      "\" fill=\"none\" stroke=\"#664500\" stroke-width=\"3\" stroke-linejoin=\"round\" stroke-linecap=\"round\"/></svg>\n");
}

// A 64 x 64 disc whose edge is blurred over a few pixels (a Gaussian of `blur` pixels), its centre
// `dx` right of the middle.
QImage blurredDisc(double dx, double blur) {
  QImage image(64, 64, QImage::Format_RGB32);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const double d = std::hypot(x + 0.5 - 32 - dx, y + 0.5 - 32) - 18;
      const double cover = 0.5 * std::erfc(d / (blur * std::sqrt(2.0)));
      auto channel = [&](int c) { return static_cast<int>(std::lround(255 - (255 - c) * cover)); };
      image.setPixel(x, y, qRgb(channel(40), channel(90), channel(170)));
    }
  }
  return image;
}

// A 24-unit line icon of two chevrons, each `height` high.
Bytes chevrons(double height) {
  auto number = [](double v) { return QString::number(v, 'g', 6).toStdString(); };
  auto chevron = [&](double top) {
    return "<path d=\"M7 " + number(top) + " l5 " + number(height) + " l5 -" + number(height) + "\"/>";
  };
  return textBytes("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\" fill=\"none\" "
                   "stroke=\"#000\" stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\">" +
                   chevron(6.5 - height / 2) + chevron(12.5 - height / 2) + "</svg>\n");
}

// A 160 x 120 flag: two bands and a triangle from the hoist, whose tip meets the bands' edge, and
// a translucent band across them; its numbers as given.
Bytes triangleFlag(const std::string& edge, const std::string& tip, const std::string& left, const std::string& right) {
  return drawingSVG(160, 120, "<path d=\"M0 0H160V" + edge + "H0z\" fill=\"#d7141a\"/><path d=\"M0 " + edge +
                                  "H160V120H0z\" fill=\"#11457e\"/><path d=\"M0 0L" + tip + " " + edge +
                                  "L0 120z\" fill=\"#ffffff\"/><path d=\"M" + left + " 0H" + right + "V120H" + left +
                                  "z\" fill=\"#f1bf00\" fill-opacity=\"0.5\"/>");
}

// A 24 x 24 line icon with a dot drawn as a round-capped subpath of `length` (how line icons draw
// dots), or none for an empty length.
Bytes dottedIcon(const std::string& length, const std::string& cap = "round") {
  return drawingSVG(24, 24, "<path d=\"M4 4h16" + (length.empty() ? std::string() : " M9 10h" + length) +
                                "\" fill=\"none\" stroke=\"#222\" stroke-width=\"2\" stroke-linecap=\"" + cap + "\"/>");
}

// A 64 x 64 light picture with a grey highlight, three of whose pixels in a row are tinted.
QImage highlighted(bool tinted) {
  QImage image = greyWithPatch(64, QColor(255, 204, 77), QRect(20, 14, 10, 6), QColor(200, 200, 205));
  return tinted ? withPixels(image, {{24, 16}, {25, 16}, {26, 16}}, QColor(220, 200, 205)) : image;
}

// A 64 x 64 white picture with a 16 x 16 square of `colour` whose one-pixel rim is half covered.
QImage rimmedSquare(QColor colour) {
  QImage image = filled(64, 64, Qt::white);
  for (int y = 19; y <= 36; ++y) {
    for (int x = 19; x <= 36; ++x) {
      const bool rim = x == 19 || x == 36 || y == 19 || y == 36;
      auto blend = [&](int c) { return rim ? (c + 255 + 1) / 2 : c; };
      image.setPixelColor(x, y, QColor(blend(colour.red()), blend(colour.green()), blend(colour.blue())));
    }
  }
  return image;
}

struct VisibleCase {
  const char* name;
  std::function<Bytes()> before;
  std::function<Bytes()> after;
  const char* extension;
  std::string headlineKey;
  double fraction;  // the changed share, for an edit; below 0 for any share
};

void PrintTo(const VisibleCase& c, std::ostream* os) { *os << c.name; }

class ImageVisibleChangeTest : public ImageComparatorTest, public ::testing::WithParamInterface<VisibleCase> {};

// Between pictures stored without loss whose colours are read alike, a pixel that moved visibly is
// an edit wherever it falls and at any size, the share is that of such pixels, and a pair where
// none moved visibly looks unchanged, whatever the hashes say.
TEST_P(ImageVisibleChangeTest, WhatAPersonCanSeeDecides) {
  const std::string ext = GetParam().extension;
  const Run r = run(GetParam().before(), GetParam().after(), "a." + ext, "b." + ext);
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  EXPECT_EQ(r.verdict->headline.key, GetParam().headlineKey) << r.headline();
  if (GetParam().headlineKey == "image.verdict.pixelStory") {
    const PixelsChanged* pixels = r.changes().back().as<PixelsChanged>();
    ASSERT_NE(pixels, nullptr);
    if (GetParam().fraction < 0) {
      EXPECT_GT(pixels->changedFraction(), 0.0);
    } else {
      EXPECT_NEAR(pixels->changedFraction(), GetParam().fraction, 1e-9);
    }
  } else {
    EXPECT_TRUE(changesOf<PixelsChanged>(r.changes()).empty());
  }
}

const std::string kResavedLikely = "image.verdict.resavedLikely";
const std::string kPixelStory = "image.verdict.pixelStory";

Bytes onePixel(int size, bool gradient, QColor colour, const char* format = "png") {
  const QPoint at(size / 2, size / 2);
  if (std::string(format) == "tif") return encodeTIFF(greyWithPixel(size, gradient, at, colour), 1);
  return encode(greyWithPixel(size, gradient, at, colour), format);
}

Bytes noPixel(int size, bool gradient, const char* format = "png") {
  if (std::string(format) == "tif") return encodeTIFF(greyWithPixel(size, gradient, std::nullopt, Qt::black), 1);
  return encode(greyWithPixel(size, gradient, std::nullopt, Qt::black), format);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageVisibleChangeTest,
    ::testing::Values(
        // Edges a hundredth of a pixel or two apart move no pixel by more than 3 units.
        VisibleCase{"SVGBandRoundedToWholePixels",
                    [] { return drawingSVG(441, 200, "<path d=\"M108.05 0H185.97V200H108.05z\" fill=\"#0055a4\"/>"); },
                    [] { return drawingSVG(441, 200, "<path d=\"M108 0H186V200H108z\" fill=\"#0055a4\"/>"); }, "svg",
                    kResavedLikely, 0},
        VisibleCase{"SVGCircleRadiusGrowsByTwoHundredths",
                    [] { return drawingSVG(640, 480, "<circle cx=\"320\" cy=\"240\" r=\"100\" fill=\"#bc002d\"/>"); },
                    [] { return drawingSVG(640, 480, "<circle cx=\"320\" cy=\"240\" r=\"100.02\" fill=\"#bc002d\"/>"); },
                    "svg", kResavedLikely, 0},
        // One pixel of a large picture, wherever the preview's grid falls.
        VisibleCase{"OnePixelWhiteOnGrey257", [] { return noPixel(257, false); },
                    [] { return onePixel(257, false, Qt::white); }, "png", kPixelStory, 1.0 / (257.0 * 257.0)},
        VisibleCase{"OnePixelWhiteOnGrey512", [] { return noPixel(512, false); },
                    [] { return onePixel(512, false, Qt::white); }, "png", kPixelStory, 1.0 / (512.0 * 512.0)},
        VisibleCase{"OnePixelBlackOnGradient1000", [] { return noPixel(1000, true); },
                    [] { return onePixel(1000, true, Qt::black); }, "png", kPixelStory, 1.0 / 1e6},
        VisibleCase{"OnePixelWhiteOnLZWTIFF1000", [] { return noPixel(1000, false, "tif"); },
                    [] { return onePixel(1000, false, Qt::white, "tif"); }, "tif", kPixelStory, 1.0 / 1e6},
        // An icon's outline and dot, a sixth of it, moved by 7.9 units: no 8 x 8 window moves by 5.
        VisibleCase{"IconOutlineMovesEightUnits", [] { return encode(outlinedIcon(QColor(96, 96, 96)), "png"); },
                    [] { return encode(outlinedIcon(QColor(96, 112, 96)), "png"); }, "png", kPixelStory, 96.0 / 576.0},
        // A band of a third on both sides of the line: 4.95 and 5.33 units.
        VisibleCase{"BandMovesJustUnderTheLine", [] { return encode(bands(160, 120, kDarkRed), "png"); },
                    [] { return encode(bands(160, 120, QColor(0xea, 0, 0)), "png"); }, "png", kResavedLikely, 0},
        VisibleCase{"BandMovesJustOverTheLine", [] { return encode(bands(160, 120, kDarkRed), "png"); },
                    [] { return encode(bands(160, 120, QColor(0xeb, 0, 0)), "png"); }, "png", kPixelStory, 1.0 / 3.0},
        VisibleCase{"BlackToAlmostBlack", [] { return encode(filled(64, 64, Qt::black), "png"); },
                    [] { return encode(filled(64, 64, QColor(0, 0, 1)), "png"); }, "png", kResavedLikely, 0},
        // A black shadow is the same over black; over white its opacity shows. 160 to 130 is seen
        // (about 9 units over white), 160 to 158 is not. Of the shadow's pixels, the two at its
        // ends, beside both the square and the transparent ground, are blends of what is around
        // them on both sides, as the pixels of an edge moved by a fraction of a pixel are; they
        // moved as far as the rest of the shadow around them, and count in its share.
        VisibleCase{"ShadowFades", [] { return encode(shadowedSquare(160), "png"); },
                    [] { return encode(shadowedSquare(130), "png"); }, "png", kPixelStory,
                    (44.0 * 44.0 - 36.0 * 36.0) / 4096.0},
        VisibleCase{"ShadowBarelyFades", [] { return encode(shadowedSquare(160), "png"); },
                    [] { return encode(shadowedSquare(158), "png"); }, "png", kResavedLikely, 0},
        // Edges that moved by a fraction of a pixel, and pixels an encoder rounded otherwise.
        VisibleCase{"StrokedPathClosedAtATenthFromItsStart",
                    [] { return emojiMouth("M20 20L52 24L36 54L20.06 20.07Z"); },
                    [] { return emojiMouth("M20 20L52 24L36 54Z"); }, "svg", kResavedLikely, 0},
        VisibleCase{"FiveScatteredPixelsMoveSevenUnits", [] { return encode(softDisc(QColor(255, 204, 77)), "png"); },
                    [] {
                      const QColor moved(255, 192, 77);
                      return encode(softDisc(QColor(255, 204, 77), {{{20, 32}, moved}, {{40, 14}, moved}, {{32, 32}, moved},
                                                                    {{44, 44}, moved}, {{24, 50}, moved}}),
                                    "png");
                    },
                    "png", kResavedLikely, 0},
        VisibleCase{"ADarkPixelsOpacityFrom239To255",
                    [] { return encode(softDisc(QColor(60, 60, 60), {{{20, 30}, QColor(60, 60, 60, 239)}}), "png"); },
                    [] { return encode(softDisc(QColor(60, 60, 60)), "png"); }, "png", kResavedLikely, 0},
        // Still edits: a small square, one pixel of a small icon, a quarter recoloured by 8.7 units,
        // a dot 12 units darker, a one-pixel line 9 units off, a shape moved by a whole pixel, a
        // stroke made half again as wide.
        VisibleCase{"ThreeByThreeSquareOnGradient", [] { return noPixel(640, true); },
                    [] { return encode(greyWithPatch(640, QColor(128, 128, 128), QRect(300, 200, 3, 3), Qt::white), "png"); },
                    "png", kPixelStory, -1},
        VisibleCase{"OnePixelOfA16PixelIcon",
                    [] { return encode(greyWithPatch(16, QColor(250, 250, 250), QRect(2, 2, 12, 12), QColor(48, 96, 192)), "png"); },
                    [] {
                      return encode(withPixels(greyWithPatch(16, QColor(250, 250, 250), QRect(2, 2, 12, 12), QColor(48, 96, 192)),
                                               {{7, 9}}, QColor(255, 148, 49)),
                                    "png");
                    },
                    "png", kPixelStory, 1.0 / 256.0},
        VisibleCase{"AQuarterOfA48PixelIconMovesNineUnits",
                    [] { return encode(greyWithPatch(48, Qt::white, QRect(4, 4, 40, 40), QColor(70, 130, 180)), "png"); },
                    [] {
                      QImage image = greyWithPatch(48, Qt::white, QRect(4, 4, 40, 40), QColor(70, 130, 180));
                      QPainter(&image).fillRect(QRect(4, 4, 20, 20), QColor(104, 130, 180));
                      return encode(image, "png");
                    },
                    "png", kPixelStory, -1},
        VisibleCase{"ADotOfFourByFourTwelveUnitsDarker", [] { return encode(filled(64, 64, QColor(200, 200, 200)), "png"); },
                    [] {
                      return encode(greyWithPatch(64, QColor(200, 200, 200), QRect(30, 20, 4, 4), QColor(167, 167, 167)), "png");
                    },
                    "png", kPixelStory, 16.0 / 4096.0},
        VisibleCase{"AOnePixelLineNineUnitsOff",
                    [] { return encode(greyWithPatch(64, QColor(245, 245, 245), QRect(8, 20, 48, 1), QColor(40, 40, 40)), "png"); },
                    [] { return encode(greyWithPatch(64, QColor(245, 245, 245), QRect(8, 20, 48, 1), QColor(40, 40, 53)), "png"); },
                    "png", kPixelStory, 48.0 / 4096.0},
        VisibleCase{"AShapeMovedByAWholePixel", [] { return shapeIcon(0); }, [] { return shapeIcon(1); }, "svg", kPixelStory, -1},
        VisibleCase{"AStrokeMadeHalfAgainAsWide", [] { return strokedIcon("2"); }, [] { return strokedIcon("3"); }, "svg",
                    kPixelStory, -1},
        // What a person sees of a small area: a soft-edged shape moved by a whole pixel moves its
        // whole edge, chevrons drawn a quarter taller move their strokes by more than half a pixel.
        VisibleCase{"ABlurredDiscMovedByAWholePixel", [] { return encode(blurredDisc(0, 2), "png"); },
                    [] { return encode(blurredDisc(1, 2), "png"); }, "png", kPixelStory, -1},
        VisibleCase{"ABlurrierDiscMovedByAWholePixel", [] { return encode(blurredDisc(0, 4), "png"); },
                    [] { return encode(blurredDisc(1, 4), "png"); }, "png", kPixelStory, -1},
        VisibleCase{"ChevronsAQuarterTaller", [] { return chevrons(5); }, [] { return chevrons(6.25); }, "svg", kPixelStory, -1},
        // Not seen: edges rounded to a tenth where two of them meet, a band's edge a tenth off where
        // it meets the border, three pixels tinted.
        VisibleCase{"AFlagRoundedToATenth", [] { return triangleFlag("60.03", "69.29", "106.67", "110.04"); },
                    [] { return triangleFlag("60", "69.3", "106.7", "110"); }, "svg", kResavedLikely, 0},
        VisibleCase{"ABandAlongTheBorderATenthOff",
                    [] { return drawingSVG(160, 120, "<path d=\"M0 0.3H160V40H0z\" fill=\"#0055a4\"/>"); },
                    [] { return drawingSVG(160, 120, "<path d=\"M0 0.4H160V40H0z\" fill=\"#0055a4\"/>"); }, "svg",
                    kResavedLikely, 0},
        VisibleCase{"ABandAcrossThePictureATenthOff",
                    [] { return drawingSVG(160, 120, "<path d=\"M60.3 0H100V120H60.3z\" fill=\"#0055a4\"/>"); },
                    [] { return drawingSVG(160, 120, "<path d=\"M60.4 0H100V120H60.4z\" fill=\"#0055a4\"/>"); }, "svg",
                    kResavedLikely, 0},
        VisibleCase{"ThreeHighlightPixelsTinted", [] { return encode(highlighted(false), "png"); },
                    [] { return encode(highlighted(true), "png"); }, "png", kResavedLikely, 0},
        // The share of a recoloured square counts its rim too: each rim pixel, a blend of both
        // colours around it, moved well beyond the limits beside the square's visible change.
        VisibleCase{"ASquareRecolouredCountsItsRim", [] { return encode(rimmedSquare(QColor(0, 0, 128)), "png"); },
                    [] { return encode(rimmedSquare(QColor(20, 20, 30)), "png"); }, "png", kPixelStory, 18.0 * 18.0 / 4096.0},
        // A zero-length round- or square-capped subpath is a dot: drawn as one a hundredth long (the
        // square one to the very pixel), and not as nothing.
        VisibleCase{"ARoundCappedDotOfNoLength", [] { return dottedIcon("0"); }, [] { return dottedIcon(".01"); }, "svg",
                    kResavedLikely, 0},
        VisibleCase{"ASquareCappedDotOfNoLength", [] { return dottedIcon("0", "square"); },
                    [] { return dottedIcon(".01", "square"); }, "svg", "image.verdict.resavedExact", 0},
        VisibleCase{"ARoundCappedDotAdded", [] { return dottedIcon(""); }, [] { return dottedIcon("0"); }, "svg", kPixelStory,
                    -1}),
    [](const auto& info) { return std::string(info.param.name); });

// Lines one or two pixels wide and lone pixels, recoloured on a flat or smooth picture: what a
// person sees at the picture's own size. Each side of such a line stayed, so its pixels, blends of
// its colour and the ground's, are no moved edge; a lone pixel moved beyond twice the limits needs
// no company.
QImage painted(int width, int height, const std::function<QColor(int, int)>& colour) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.setPixelColor(x, y, colour(x, y));
  }
  return image;
}

Bytes lineOn(QColor ground, QColor ink, const std::function<bool(int, int)>& inside) {
  return encode(painted(200, 200, [&](int x, int y) { return inside(x, y) ? ink : ground; }), "png");
}

bool horizontal(int x, int y) { return y == 100 && x >= 20 && x < 180; }
bool vertical(int x, int y) { return horizontal(y, x); }
bool twoWide(int x, int y) { return (y == 100 || y == 101) && x >= 20 && x < 180; }
bool diagonal(int x, int y) { return x == y && x >= 20 && x < 180; }
bool ring(int x, int y) { return std::abs(std::hypot(x - 100, y - 100) - 60) < 0.5; }

// A smooth brownish picture whose middle pixel of the middle row is `middle`.
Bytes smoothWith(int width, QColor middle) {
  return encode(painted(width, 3,
                        [&](int x, int y) {
                          return x == width / 2 && y == 1 ? middle : QColor(150 + (x * 3 + y * 5) % 17, 129, 107);
                        }),
                "png");
}

INSTANTIATE_TEST_SUITE_P(
    LinesAndLonePixels, ImageVisibleChangeTest,
    ::testing::Values(
        // Grey 128 to 149 is 9 units of CIE76, to 165 about 14.
        VisibleCase{"LineOnGreyNineUnits", [] { return lineOn(QColor(128, 128, 128), QColor(128, 128, 128), horizontal); },
                    [] { return lineOn(QColor(128, 128, 128), QColor(149, 149, 149), horizontal); }, "png", kPixelStory, -1},
        VisibleCase{"ColumnOnGreyNineUnits", [] { return lineOn(QColor(128, 128, 128), QColor(128, 128, 128), vertical); },
                    [] { return lineOn(QColor(128, 128, 128), QColor(149, 149, 149), vertical); }, "png", kPixelStory, -1},
        VisibleCase{"TwoPixelLineOnGreyNineUnits",
                    [] { return lineOn(QColor(128, 128, 128), QColor(128, 128, 128), twoWide); },
                    [] { return lineOn(QColor(128, 128, 128), QColor(149, 149, 149), twoWide); }, "png", kPixelStory, -1},
        VisibleCase{"DiagonalOnGreyNineUnits", [] { return lineOn(QColor(128, 128, 128), QColor(128, 128, 128), diagonal); },
                    [] { return lineOn(QColor(128, 128, 128), QColor(149, 149, 149), diagonal); }, "png", kPixelStory, -1},
        VisibleCase{"RingOnGreyNineUnits", [] { return lineOn(QColor(128, 128, 128), QColor(128, 128, 128), ring); },
                    [] { return lineOn(QColor(128, 128, 128), QColor(149, 149, 149), ring); }, "png", kPixelStory, -1},
        // A dark line on white turned lighter, toward the white around it: 60 to 90 is 12.9 units.
        VisibleCase{"DarkLineOnWhiteTurnedLighter", [] { return lineOn(Qt::white, QColor(60, 60, 60), horizontal); },
                    [] { return lineOn(Qt::white, QColor(90, 90, 90), horizontal); }, "png", kPixelStory, -1},
        VisibleCase{"DarkDiagonalOnWhiteTurnedLighter", [] { return lineOn(Qt::white, QColor(60, 60, 60), diagonal); },
                    [] { return lineOn(Qt::white, QColor(90, 90, 90), diagonal); }, "png", kPixelStory, -1},
        VisibleCase{"AOnePixelStrokeRecoloured",
                    [] { return drawingSVG(200, 200, "<rect width=\"200\" height=\"200\" fill=\"#808080\"/>"
                                                     "<path d=\"M20 100.5H180\" stroke=\"#808080\" fill=\"none\"/>"); },
                    [] { return drawingSVG(200, 200, "<rect width=\"200\" height=\"200\" fill=\"#808080\"/>"
                                                     "<path d=\"M20 100.5H180\" stroke=\"#989898\" fill=\"none\"/>"); },
                    "svg", kPixelStory, -1},
        // A light grey pixel turned white (10.5 units), and a lone pixel 11.7 units redder.
        VisibleCase{"ALightGreyPixelTurnedWhite", [] { return encode(filled(64, 64, QColor(225, 225, 225)), "png"); },
                    [] { return encode(withPixels(filled(64, 64, QColor(225, 225, 225)), {{31, 17}}, Qt::white), "png"); },
                    "png", kPixelStory, 1.0 / 4096.0},
        VisibleCase{"ALonePixelAlittleRedder", [] { return encode(filled(64, 64, QColor(60, 90, 160)), "png"); },
                    [] { return encode(withPixels(filled(64, 64, QColor(60, 90, 160)), {{40, 9}}, QColor(102, 90, 160)), "png"); },
                    "png", kPixelStory, 1.0 / 4096.0},
        // One pixel of a smooth picture 18 units redder, in a wide one and in one a pixel wide.
        VisibleCase{"APixelOfASmoothPicture", [] { return smoothWith(40, QColor(158, 129, 107)); },
                    [] { return smoothWith(40, QColor(198, 129, 107)); }, "png", kPixelStory, -1},
        VisibleCase{"APixelOfAPictureOnePixelWide", [] { return smoothWith(1, QColor(158, 129, 107)); },
                    [] { return smoothWith(1, QColor(198, 129, 107)); }, "png", kPixelStory, 1.0 / 3.0}),
    [](const auto& info) { return std::string(info.param.name); });

// Lines and dots that moved sideways, and recolours that only a neighbour along a diagonal, the
// picture's border or a steep gradient sets apart. A line moved by a pixel turns one column to the
// ground and the next to the line: spread together the two moves nearly cancel, but a person
// flipping between the two sees the line jump; one moved by a tenth or a sixth of a pixel does not.
QColor blended(QColor ground, QColor ink, double cover) {
  auto mix = [&](int g, int i) { return static_cast<int>(std::lround(g + cover * (i - g))); };
  return QColor(mix(ground.red(), ink.red()), mix(ground.green(), ink.green()), mix(ground.blue(), ink.blue()));
}

// The share of pixel [x, x + 1) that a band [from, to) covers.
double coverOf(int x, double from, double to) { return std::clamp(std::min(x + 1.0, to) - std::max<double>(x, from), 0.0, 1.0); }

// A line one pixel wide from row 30 to row 169 whose left edge lies at `left`, blended in sRGB by
// the share of each pixel it covers (a fractional edge is drawn anti-aliased).
Bytes columnAt(QColor ground, QColor ink, double left) {
  return encode(painted(200, 200, [&](int x, int y) {
                  return y < 30 || y >= 170 ? ground : blended(ground, ink, coverOf(x, left, left + 1));
                }),
                "png");
}

// A dot two pixels across whose left edge lies at `left`, its top at row 100.
Bytes dotAt(QColor ground, QColor ink, double left) {
  return encode(painted(200, 200, [&](int x, int y) {
                  return y == 100 || y == 101 ? blended(ground, ink, coverOf(x, left, left + 2)) : ground;
                }),
                "png");
}

// The picture turned on its diagonal: its rows become columns.
QImage transposed(const Bytes& png) {
  const QImage image = QImage::fromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()));
  return painted(image.height(), image.width(), [&](int x, int y) { return image.pixelColor(y, x); });
}

// A 48-pixel line icon on grey: a ring, a chevron and a stroke, each two units wide, drawn `dx`
// to the right.
Bytes lineIcon(const char* dx) {
  return drawingSVG(48, 48, std::string("<rect width=\"48\" height=\"48\" fill=\"#808080\"/><g transform=\"translate(") + dx +
                                ")\" fill=\"none\" stroke=\"#202020\" stroke-width=\"2\" stroke-linecap=\"round\">"
                                "<circle cx=\"16\" cy=\"16\" r=\"9\"/><path d=\"M28 12L36 20L28 28\"/><path d=\"M10 36H38\"/></g>");
}

// Grey 128 with re-encoding's noise (up to 3 levels each way, the same for the same pixel), and
// `lighter` in place of the pixels `inside` holds.
Bytes noisyGrey(int lighter, const std::function<bool(int, int)>& inside) {
  return encode(painted(64, 64, [&](int x, int y) {
                  if (inside(x, y)) return QColor(lighter, lighter, lighter);
                  const int level = 128 + static_cast<int>((static_cast<unsigned>(x) * 7919u + static_cast<unsigned>(y) * 104729u) % 7u) - 3;
                  return QColor(level, level, level);
                }),
                "png");
}

// A colour gradient `size` pixels across, about 3 units of CIE76 between neighbours along each
// axis, whose pixel (px, py) moves by `red` and `blue` (12.5 units for 36 levels of red in the
// middle, about 12 for 28 of blue).
Bytes steepGradient(int size, int px, int py, int red, int blue) {
  return encode(painted(size, size, [&](int x, int y) {
                  const bool moved = x == px && y == py;
                  return QColor(60 + 10 * x + (moved ? red : 0), 110 + 4 * y, 160 + (moved ? blue : 0));
                }),
                "png");
}

const QColor kGrey128(128, 128, 128);
const QColor kLineRed(200, 30, 30);
const QColor kLineGreen(20, 140, 60);

INSTANTIATE_TEST_SUITE_P(
    MovedLinesAndDots, ImageVisibleChangeTest,
    ::testing::Values(
        // Sharp lines moved by a whole pixel, on grey and on white.
        VisibleCase{"RedLineMovedAPixel", [] { return columnAt(kGrey128, kLineRed, 100); },
                    [] { return columnAt(kGrey128, kLineRed, 101); }, "png", kPixelStory, -1},
        VisibleCase{"PurpleLineMovedAPixel", [] { return columnAt(kGrey128, QColor(128, 40, 160), 100); },
                    [] { return columnAt(kGrey128, QColor(128, 40, 160), 101); }, "png", kPixelStory, -1},
        VisibleCase{"BlueLineMovedAPixel", [] { return columnAt(kGrey128, QColor(40, 60, 200), 100); },
                    [] { return columnAt(kGrey128, QColor(40, 60, 200), 101); }, "png", kPixelStory, -1},
        VisibleCase{"GreenLineMovedAPixel", [] { return columnAt(kGrey128, kLineGreen, 100); },
                    [] { return columnAt(kGrey128, kLineGreen, 101); }, "png", kPixelStory, -1},
        VisibleCase{"GreenLineOnWhiteMovedAPixel", [] { return columnAt(Qt::white, kLineGreen, 100); },
                    [] { return columnAt(Qt::white, kLineGreen, 101); }, "png", kPixelStory, -1},
        VisibleCase{"RedDotMovedAPixel", [] { return dotAt(kGrey128, kLineRed, 100); },
                    [] { return dotAt(kGrey128, kLineRed, 101); }, "png", kPixelStory, -1},
        VisibleCase{"GreenDotMovedAPixel", [] { return dotAt(kGrey128, kLineGreen, 100); },
                    [] { return dotAt(kGrey128, kLineGreen, 101); }, "png", kPixelStory, -1},
        VisibleCase{"RedDotMovedDownAPixel", [] { return encode(transposed(dotAt(kGrey128, kLineRed, 100)), "png"); },
                    [] { return encode(transposed(dotAt(kGrey128, kLineRed, 101)), "png"); }, "png", kPixelStory, -1},
        // Anti-aliased lines moved by half a pixel; a one-pixel stroke and a line icon's strokes.
        VisibleCase{"RedLineMovedHalfAPixel", [] { return columnAt(kGrey128, kLineRed, 100.3); },
                    [] { return columnAt(kGrey128, kLineRed, 100.8); }, "png", kPixelStory, -1},
        VisibleCase{"BlackLineMovedHalfAPixel", [] { return columnAt(kGrey128, Qt::black, 100.3); },
                    [] { return columnAt(kGrey128, Qt::black, 100.8); }, "png", kPixelStory, -1},
        VisibleCase{"GreenLineOnWhiteMovedHalfAPixel", [] { return columnAt(Qt::white, kLineGreen, 100.3); },
                    [] { return columnAt(Qt::white, kLineGreen, 100.8); }, "png", kPixelStory, -1},
        VisibleCase{"RedDotMovedHalfAPixel", [] { return dotAt(kGrey128, kLineRed, 100.25); },
                    [] { return dotAt(kGrey128, kLineRed, 100.75); }, "png", kPixelStory, -1},
        VisibleCase{"AOnePixelStrokeMovedAPixel",
                    [] { return drawingSVG(200, 200, "<rect width=\"200\" height=\"200\" fill=\"#808080\"/>"
                                                     "<path d=\"M100.5 20V180\" stroke=\"#c81e1e\" fill=\"none\"/>"); },
                    [] { return drawingSVG(200, 200, "<rect width=\"200\" height=\"200\" fill=\"#808080\"/>"
                                                     "<path d=\"M101.5 20V180\" stroke=\"#c81e1e\" fill=\"none\"/>"); },
                    "svg", kPixelStory, -1},
        VisibleCase{"ALineIconsStrokesMovedHalfAPixel", [] { return lineIcon("0 0"); }, [] { return lineIcon("0.5 0"); }, "svg",
                    kPixelStory, -1},
        // Guards: the same moved by a tenth or a sixth of a pixel.
        VisibleCase{"RedLineMovedATenth", [] { return columnAt(kGrey128, kLineRed, 100.3); },
                    [] { return columnAt(kGrey128, kLineRed, 100.4); }, "png", kResavedLikely, 0},
        VisibleCase{"RedLineMovedASixth", [] { return columnAt(kGrey128, kLineRed, 100.3); },
                    [] { return columnAt(kGrey128, kLineRed, 100.3 + 1.0 / 6); }, "png", kResavedLikely, 0},
        VisibleCase{"BlackLineMovedASixth", [] { return columnAt(kGrey128, Qt::black, 100.3); },
                    [] { return columnAt(kGrey128, Qt::black, 100.3 + 1.0 / 6); }, "png", kResavedLikely, 0},
        VisibleCase{"GreenLineOnWhiteMovedASixth", [] { return columnAt(Qt::white, kLineGreen, 100.3); },
                    [] { return columnAt(Qt::white, kLineGreen, 100.3 + 1.0 / 6); }, "png", kResavedLikely, 0},
        VisibleCase{"RedDotMovedATenth", [] { return dotAt(kGrey128, kLineRed, 100.25); },
                    [] { return dotAt(kGrey128, kLineRed, 100.35); }, "png", kResavedLikely, 0},
        VisibleCase{"ALineIconsStrokesMovedATenth", [] { return lineIcon("0 0"); }, [] { return lineIcon("0.1 0"); }, "svg",
                    kResavedLikely, 0},
        // Amid noise, a diagonal line 16 and 19 units lighter, and two pixels corner to corner 24
        // units lighter, as a straight line is; the noise alone is none.
        VisibleCase{"ADiagonalLighterAmidNoise", [] { return encode(filled(64, 64, kGrey128), "png"); },
                    [] { return noisyGrey(170, [](int x, int y) { return x == y && x >= 12 && x < 52; }); }, "png",
                    kPixelStory, -1},
        VisibleCase{"ADiagonalMuchLighterAmidNoise", [] { return encode(filled(64, 64, kGrey128), "png"); },
                    [] { return noisyGrey(179, [](int x, int y) { return x + y == 63 && x >= 12 && x < 52; }); }, "png",
                    kPixelStory, -1},
        VisibleCase{"TwoPixelsCornerToCornerAmidNoise", [] { return encode(filled(64, 64, kGrey128), "png"); },
                    [] { return noisyGrey(192, [](int x, int y) { return (x == 30 && y == 20) || (x == 31 && y == 21); }); },
                    "png", kPixelStory, -1},
        VisibleCase{"NoiseAlone", [] { return encode(filled(64, 64, kGrey128), "png"); },
                    [] { return noisyGrey(0, [](int, int) { return false; }); }, "png", kResavedLikely, 0},
        // A line along the border that vanished into the ground (12 units), and one lightened by 12
        // and 15 units.
        VisibleCase{"ALineInTheTopRowVanished",
                    [] { return encode(painted(64, 64, [](int, int y) { return y == 0 ? QColor(100, 100, 100) : kGrey128; }), "png"); },
                    [] { return encode(painted(64, 64, [](int, int y) { return y == 0 ? QColor(131, 131, 131) : kGrey128; }), "png"); },
                    "png", kPixelStory, -1},
        VisibleCase{"ADarkLineInTheLastColumnLighter",
                    [] { return encode(painted(64, 64, [](int x, int) { return x == 63 ? QColor(60, 60, 60) : QColor(Qt::white); }), "png"); },
                    [] { return encode(painted(64, 64, [](int x, int) { return x == 63 ? QColor(88, 88, 88) : QColor(Qt::white); }), "png"); },
                    "png", kPixelStory, -1},
        VisibleCase{"ADarkLineInTheLastColumnMuchLighter",
                    [] { return encode(painted(64, 64, [](int x, int) { return x == 63 ? QColor(60, 60, 60) : QColor(Qt::white); }), "png"); },
                    [] { return encode(painted(64, 64, [](int x, int) { return x == 63 ? QColor(95, 95, 95) : QColor(Qt::white); }), "png"); },
                    "png", kPixelStory, -1},
        // A lone pixel of a small, steep gradient moved about 12 units, along it or across it, in the
        // middle and in a corner.
        VisibleCase{"APixelOfASteepGradientAlongIt", [] { return steepGradient(8, 4, 4, 0, 0); },
                    [] { return steepGradient(8, 4, 4, 36, 0); }, "png", kPixelStory, 1.0 / 64},
        VisibleCase{"APixelOfASteepGradientAcrossIt", [] { return steepGradient(12, 6, 5, 0, 0); },
                    [] { return steepGradient(12, 6, 5, 0, 28); }, "png", kPixelStory, 1.0 / 144},
        VisibleCase{"ACornerPixelOfASteepGradient", [] { return steepGradient(16, 15, 15, 0, 0); },
                    [] { return steepGradient(16, 15, 15, -36, 0); }, "png", kPixelStory, 1.0 / 256},
        VisibleCase{"TheFirstPixelOfASteepGradient", [] { return steepGradient(16, 0, 0, 0, 0); },
                    [] { return steepGradient(16, 0, 0, 0, 28); }, "png", kPixelStory, 1.0 / 256}),
    [](const auto& info) { return std::string(info.param.name); });

// Features measured by how far they moved. A line one pixel wide, `length` long from x = 8 + `from`
// in row 20 of a 48 x 48 picture.
Bytes rowLine(QColor ground, QColor ink, int length, int from = 0) {
  return encode(painted(48, 48, [&](int x, int y) { return y == 20 && x >= 8 + from && x < 8 + from + length ? ink : ground; }),
                "png");
}

// A line one pixel wide drawn anti-aliased from `left` (48 x 48, rows 8 to 39), blended in sRGB.
Bytes softColumn(QColor ground, QColor ink, double left) {
  return encode(painted(48, 48, [&](int x, int y) {
                  return y < 8 || y >= 40 ? ground : blended(ground, ink, coverOf(x, left, left + 1));
                }),
                "png");
}

// A line one pixel wide at `degrees` from the row, through (10, 40) and `offset` across, 40 long,
// its pixels covered as 6 x 6 samples of each find it (64 x 64).
Bytes slantedLine(QColor ground, QColor ink, double degrees, double offset) {
  const double t = degrees * 3.14159265358979 / 180, nx = -std::sin(t), ny = std::cos(t);
  return encode(painted(64, 64, [&](int x, int y) {
                  int inside = 0;
                  for (int i = 0; i < 6; ++i) {
                    for (int j = 0; j < 6; ++j) {
                      const double px = x + (i + 0.5) / 6 - 10, py = y + (j + 0.5) / 6 - 40;
                      const double along = px * std::cos(t) + py * std::sin(t);
                      inside += std::abs(px * nx + py * ny - offset) <= 0.5 && along >= 0 && along <= 40 ? 1 : 0;
                    }
                  }
                  return blended(ground, ink, inside / 36.0);
                }),
                "png");
}

// A 2 x 2 dot drawn anti-aliased from (`left`, 20) on a 48 x 48 picture.
Bytes softDot(QColor ground, QColor ink, double left) {
  return encode(painted(48, 48, [&](int x, int y) { return blended(ground, ink, coverOf(x, left, left + 2) * coverOf(y, 20, 22)); }),
                "png");
}

// A 40 x 40 square from (12 + dx, 12) on a 64 x 64 picture.
Bytes squareAt(QColor ground, QColor ink, int dx) {
  return encode(greyWithPatch(64, ground, QRect(12 + dx, 12, 40, 40), ink), "png");
}

// A grey ramp rising by 14 levels a pixel (about 5.5 units of CIE76 between neighbours), 16 x 16,
// whose pixel (8, 8) is `red`, `green` and `blue` levels away.
Bytes greyRamp(int red, int green, int blue) {
  return encode(painted(16, 16, [&](int x, int y) {
                  const int level = 16 + 14 * x;
                  return x == 8 && y == 8 ? QColor(level + red, level + green, level + blue) : QColor(level, level, level);
                }),
                "png");
}

// Black lines one pixel wide every 6 pixels from `left`, drawn anti-aliased, from border to border
// or inside a white margin of 4 pixels.
Bytes lineGrid(double left, bool margin) {
  return encode(painted(64, 64, [&](int x, int y) {
                  if (margin && (x < 4 || x >= 60 || y < 4 || y >= 60)) return QColor(Qt::white);
                  double cover = 0;
                  for (int k = -1; k < 12; ++k) cover = std::max(cover, coverOf(x, left + 6 * k, left + 6 * k + 1));
                  return blended(Qt::white, Qt::black, cover);
                }),
                "png");
}

INSTANTIATE_TEST_SUITE_P(
    MovedFeatures, ImageVisibleChangeTest,
    ::testing::Values(
        // A line one pixel longer at its end, or moved a pixel along itself: its end moved a pixel.
        VisibleCase{"BlueLineOnGreyAPixelLonger", [] { return rowLine(kGrey128, QColor(0, 0, 255), 32); },
                    [] { return rowLine(kGrey128, QColor(0, 0, 255), 33); }, "png", kPixelStory, 1.0 / 2304},
        VisibleCase{"YellowLineOnWhiteAPixelLonger", [] { return rowLine(Qt::white, QColor(255, 255, 0), 32); },
                    [] { return rowLine(Qt::white, QColor(255, 255, 0), 33); }, "png", kPixelStory, 1.0 / 2304},
        VisibleCase{"BlackLineOnDarkGreyMovedAlongItself", [] { return rowLine(QColor(64, 64, 64), Qt::black, 32); },
                    [] { return rowLine(QColor(64, 64, 64), Qt::black, 32, 1); }, "png", kPixelStory, 2.0 / 2304},
        // A line icon's cross of 1-unit round-capped strokes, each tip half a pixel longer.
        VisibleCase{"ACrossWhoseTipsGrewHalfAPixel",
                    [] { return drawingSVG(24, 24, "<path d=\"M12 5V19M5 12H19\" stroke=\"#000\" stroke-linecap=\"round\"/>"); },
                    [] {
                      return drawingSVG(24, 24,
                                        "<path d=\"M12 4.5V19.5M4.5 12H19.5\" stroke=\"#000\" stroke-linecap=\"round\"/>");
                    },
                    "svg", kPixelStory, -1},
        // Half a pixel where each side of a line changed by a quarter of its contrast or less.
        VisibleCase{"BlackLineMovedHalfAPixelFromAFraction", [] { return softColumn(kGrey128, Qt::black, 20.7); },
                    [] { return softColumn(kGrey128, Qt::black, 21.2); }, "png", kPixelStory, -1},
        VisibleCase{"GreenLineOnWhiteMovedHalfAPixelFromAFraction", [] { return softColumn(Qt::white, kLineGreen, 20.8); },
                    [] { return softColumn(Qt::white, kLineGreen, 21.3); }, "png", kPixelStory, -1},
        VisibleCase{"BlueDotMovedHalfAPixel", [] { return softDot(kGrey128, QColor(0, 0, 255), 20.7); },
                    [] { return softDot(kGrey128, QColor(0, 0, 255), 21.2); }, "png", kPixelStory, -1},
        VisibleCase{"GreyDotOnWhiteMovedHalfAPixel", [] { return softDot(Qt::white, QColor(120, 120, 120), 20.7); },
                    [] { return softDot(Qt::white, QColor(120, 120, 120), 21.2); }, "png", kPixelStory, -1},
        VisibleCase{"BlueLineAt30DegreesMovedHalfAPixel", [] { return slantedLine(kGrey128, QColor(0, 0, 255), -30, 0.3); },
                    [] { return slantedLine(kGrey128, QColor(0, 0, 255), -30, 0.8); }, "png", kPixelStory, -1},
        VisibleCase{"GreyLineOnWhiteAt30DegreesMovedHalfAPixel",
                    [] { return slantedLine(Qt::white, QColor(120, 120, 120), -30, 0.3); },
                    [] { return slantedLine(Qt::white, QColor(120, 120, 120), -30, 0.8); }, "png", kPixelStory, -1},
        // Shapes of middle contrast moved a whole pixel: 14.9 and 16.5 units.
        VisibleCase{"GreySquareOnGreyMovedAPixel", [] { return squareAt(kGrey128, QColor(167, 167, 167), 0); },
                    [] { return squareAt(kGrey128, QColor(167, 167, 167), 1); }, "png", kPixelStory, 80.0 / 4096},
        VisibleCase{"LightPanelOnWhiteMovedAPixel", [] { return squareAt(Qt::white, QColor(208, 208, 208), 0); },
                    [] { return squareAt(Qt::white, QColor(208, 208, 208), 1); }, "png", kPixelStory, 80.0 / 4096},
        // A black dot moved a pixel, the After re-exported with noise of 3 levels.
        VisibleCase{"DotMovedAPixelAmidNoise",
                    [] { return encode(painted(64, 64, [](int x, int y) { return x == 30 && y == 30 ? QColor(Qt::black) : kGrey128; }), "png"); },
                    [] { return noisyGrey(0, [](int x, int y) { return x == 31 && y == 30; }); }, "png", kPixelStory, -1},
        // A lone pixel of a steep grey ramp 12 units lighter (along it), or redder and less green.
        VisibleCase{"APixelOfASteepGreyRampLighter", [] { return greyRamp(0, 0, 0); }, [] { return greyRamp(32, 32, 32); },
                    "png", kPixelStory, 1.0 / 256},
        VisibleCase{"APixelOfASteepGreyRampRedder", [] { return greyRamp(0, 0, 0); }, [] { return greyRamp(12, -12, 0); },
                    "png", kPixelStory, 1.0 / 256},
        // Guards: a line at 45 degrees moved a sixth of a pixel; lines every 6 pixels from border to
        // border, and inside a margin, moved a tenth.
        VisibleCase{"ALineAt45DegreesMovedASixth", [] { return slantedLine(kGrey128, QColor(0, 0, 255), -45, 0.3); },
                    [] { return slantedLine(kGrey128, QColor(0, 0, 255), -45, 0.3 + 1.0 / 6); }, "png", kResavedLikely, 0},
        VisibleCase{"LinesFromBorderToBorderMovedATenth", [] { return lineGrid(0.3, false); },
                    [] { return lineGrid(0.4, false); }, "png", kResavedLikely, 0},
        VisibleCase{"LinesInsideAMarginMovedATenth", [] { return lineGrid(0.3, true); }, [] { return lineGrid(0.4, true); },
                    "png", kResavedLikely, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A line one pixel wide, drawn anti-aliased wherever it falls on the pixels, moved by half a pixel
// is seen, and by a sixth or a tenth is not: its centre moved so far, though each side changed by
// a share of its contrast that depends on where it falls.
TEST_F(ImageComparatorTest, ALineMovedHalfAPixelAtEveryPhase) {
  const std::pair<QColor, QColor> lines[] = {{kGrey128, QColor(0, 0, 255)}, {kGrey128, Qt::black}, {Qt::white, kLineGreen}};
  for (const auto& [ground, ink] : lines) {
    for (int tenth = 0; tenth < 10; ++tenth) {
      const double left = 20 + tenth / 10.0;
      for (const auto& [move, seen] : {std::pair{0.5, true}, std::pair{1.0 / 6, false}, std::pair{0.1, false}}) {
        const Run r = run(softColumn(ground, ink, left), softColumn(ground, ink, left + move));
        ASSERT_TRUE(r.verdict) << r.error.value_or("");
        EXPECT_EQ(r.verdict->headline.key, seen ? kPixelStory : kResavedLikely)
            << ink.name().toStdString() << " on " << ground.name().toStdString() << " from " << left << " moved " << move;
      }
    }
  }
}

// Real pairs (tests/fixtures/image/seen, where their sources and licences are named): edges moved
// by a tenth of a pixel at the picture's border and inside it, a star's corner, paths rewritten by a
// new release, as librsvg draws them; a palette PNG against an RGBA one. What a person flipping
// between the two sees decides.
struct SeenCase {
  const char* name;
  const char* before;
  const char* after;
  bool edit;
};

void PrintTo(const SeenCase& c, std::ostream* os) { *os << c.name; }

Bytes fixture(const std::string& name) {
  const char* root = std::getenv("DREVALON_TEST_SOURCE_DIR");
  std::ifstream in(std::filesystem::path(root ? root : ".") / "tests/fixtures/image/seen" / name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ImageSeenPairsTest : public ImageComparatorTest, public ::testing::WithParamInterface<SeenCase> {};

TEST_P(ImageSeenPairsTest, ReadsAsAPersonSeesIt) {
  const Bytes before = fixture(GetParam().before);
  const Bytes after = fixture(GetParam().after);
  ASSERT_FALSE(before.empty());
  ASSERT_FALSE(after.empty());
  const Run r = run(before, after);
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  EXPECT_EQ(r.verdict->headline.key, GetParam().edit ? kPixelStory : kResavedLikely) << r.headline();
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, ImageSeenPairsTest,
    ::testing::Values(
        // A red band whose edge lies on the border moved by a tenth of a pixel, as one inside.
        SeenCase{"BandAtTheTopBorder", "band-top-y0.1.png", "band-top-y0.png", false},
        SeenCase{"BandAtTheLeftBorder", "band-left-x0.1.png", "band-left-x0.png", false},
        SeenCase{"BandAtTheBottomBorder", "flag-band-bottom-y319.9.png", "flag-band-bottom-y320.png", false},
        SeenCase{"BandAtTheBorderOfAnIcon", "icon-band-top-y0.1.png", "icon-band-top-y0.png", false},
        SeenCase{"BandInside", "band-mid-y10.1.png", "band-mid-y10.png", false},
        SeenCase{"FlagWhoseTopBandMoved", "at-flag-icons-6.6.6.png", "at-flag-icons-7.2.3.png", false},
        // A white star on blue: one corner, the whole star by a tenth, every corner rounded.
        SeenCase{"StarCornerMovedATenth", "star-before.png", "star-after-v7.png", false},
        SeenCase{"StarMovedATenth", "star-before.png", "star-after-shift0.1.png", false},
        SeenCase{"StarCornersRounded", "star-before.png", "star-after-all.png", false},
        SeenCase{"StarTipMoved", "star-before.png", "star-after-v0.png", false},
        // Flags whose new release rewrote a path.
        SeenCase{"FlagRoundedToOneDecimal", "za-flag-icon-css-2.9.0.png", "za-flag-icon-css-3.5.0.png", false},
        SeenCase{"FlagWhosePathsLostTheirClose", "nf-flag-icons-6.6.6.png", "nf-flag-icons-7.2.3.png", false},
        // A dense emblem re-exported: thin outlines' and pearls' cores a little lighter or darker, one
        // pixel at a time amid moves within the limits; and a real edit beside it, a white halo around
        // letters taken away.
        SeenCase{"EmblemReExported", "es-flag-icons-7.2.3.png", "es-flag-icons-7.5.0.png", false},
        SeenCase{"HaloAroundLettersRemoved", "gu-flag-icons-7.2.3.png", "gu-flag-icons-7.5.0.png", true},
        // One pixel moved by 3 levels, one opacity 255 -> 252: from a palette as from whole colours.
        SeenCase{"PaletteToRGBAOnePixel", "pal-before.png", "rgba-after-1px.png", false},
        SeenCase{"RGBToRGBAOnePixel", "rgb-before.png", "rgba-after-1px.png", false},
        SeenCase{"PaletteToRGBAOneOpacity", "palt-before.png", "rgbat-after-alpha252.png", false},
        SeenCase{"RGBAToRGBAOneOpacity", "rgbat-before.png", "rgbat-after-alpha252.png", false},
        // Line icons whose chevrons' round-capped ends moved by half a pixel and by a whole one.
        SeenCase{"LineIconChevronsGrew", "message-circle-code-lucide-0.314.0.png", "message-circle-code-lucide-0.500.0.png",
                 true},
        SeenCase{"ChevronsHalfAPixelLonger", "chevrons-4.png", "chevrons-5.png", true},
        SeenCase{"ChevronsAPixelLonger", "chevrons-4.png", "chevrons-6.png", true},
        // A red line one pixel wide on grey moved a pixel, and drawn anti-aliased moved by half a
        // pixel and by a tenth.
        SeenCase{"RedLineMovedAPixel", "red-line-x100.png", "red-line-x101.png", true},
        SeenCase{"RedLineMovedHalfAPixel", "red-aa-line-x100.3.png", "red-aa-line-x100.8.png", true},
        SeenCase{"RedLineMovedATenth", "red-aa-line-x100.3.png", "red-aa-line-x100.4.png", false},
        // A blue line one pixel longer at its end; drawn anti-aliased from 0.7 into a pixel, moved by
        // half a pixel (each side changed by a quarter of its contrast, its centre by half a pixel).
        SeenCase{"BlueLineAPixelLonger", "blue-line-32px.png", "blue-line-33px.png", true},
        SeenCase{"BlueLineMovedHalfAPixelFromAFraction", "blue-aa-line-x20.7.png", "blue-aa-line-x21.2.png", true},
        // A flag drawn again a tenth of a pixel to the right, its cross meeting the border: a shape
        // cut by the border, no line along it.
        SeenCase{"FlagWhoseCrossMeetsTheBorderMovedATenth", "is-country-flag-icons.png",
                 "is-country-flag-icons-moved-0.1px.png", false},
        // A line one pixel wide, 160 long, grey 128 -> 165, and one pixel of it alone; a light grey
        // pixel turned white.
        SeenCase{"LineOnePixelWideRecoloured", "grey-128.png", "line-1px-to-165.png", true},
        SeenCase{"OnePixelOfThatLine", "grey-128.png", "pixel-to-165.png", true},
        SeenCase{"LightGreyPixelTurnedWhite", "grey-225.png", "pixel-225-to-255.png", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A palette Before against an After that stores its colours whole is compared pixel by pixel as one
// stored whole: the same verdict and the same share as from an RGB Before, for a quarter
// recoloured; the other way, a picture reduced to a palette, its colours may have moved unedited.
TEST_F(ImageComparatorTest, APaletteBeforeIsComparedAsItsColours) {
  auto picture = [](QColor corner) {
    QImage image = filled(64, 64, QColor(240, 240, 240));
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        if ((x - 31.5) * (x - 31.5) + (y - 31.5) * (y - 31.5) <= 400) image.setPixelColor(x, y, QColor(51, 102, 204));
        if (x < 32 && y < 32 && x >= 8 && y >= 8) image.setPixelColor(x, y, corner);
      }
    }
    return image;
  };
  const QImage original = picture(QColor(200, 40, 40));
  const Bytes palette = encode(original.convertToFormat(QImage::Format_Indexed8), "png");
  ASSERT_EQ(image_internal::colourForm("public.png", palette), "palette");
  const Bytes rgb = encode(original.convertToFormat(QImage::Format_RGB32), "png");
  const Bytes edited = encode(picture(QColor(40, 160, 40)).convertToFormat(QImage::Format_ARGB32), "png");
  const Run fromRGB = run(rgb, edited);
  const Run fromPalette = run(palette, edited);
  ASSERT_TRUE(fromRGB.verdict && fromPalette.verdict);
  EXPECT_EQ(fromRGB.verdict->headline.key, kPixelStory);
  EXPECT_EQ(fromPalette.verdict->headline.key, kPixelStory);
  const PixelsChanged* a = fromRGB.changes().back().as<PixelsChanged>();
  const PixelsChanged* b = fromPalette.changes().back().as<PixelsChanged>();
  ASSERT_TRUE(a && b);
  EXPECT_NEAR(a->changedFraction(), 24.0 * 24.0 / 4096.0, 1e-9);
  EXPECT_NEAR(b->changedFraction(), a->changedFraction(), 1e-9);
}

// A TIFF header whose one directory holds Compression and PhotometricInterpretation (SHORTs), with
// no pictures: what the container says is read from the directory alone.
Bytes tiffDirectory(std::uint16_t compression, std::uint16_t photometric) {
  Bytes out{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 2};
  for (const auto& [tag, value] : {std::pair<std::uint16_t, std::uint16_t>{259, compression}, {262, photometric}}) {
    out.insert(out.end(), {static_cast<std::uint8_t>(tag >> 8), static_cast<std::uint8_t>(tag & 0xFF), 0, 3, 0, 0, 0, 1,
                           static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value & 0xFF), 0, 0});
  }
  out.insert(out.end(), {0, 0, 0, 0});
  return out;
}

TEST(ImageStorageTest, TheContainerTellsHowItKeepsThePixels) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* identifier;
    bool lossless;
    std::string form;
  };
  const std::vector<std::uint8_t> gammaChunk{0x00, 0x00, 0xB1, 0x8F};
  const Case cases[] = {
      {"PNG", encode(pattern(16, 16), "png"), "public.png", true, ""},
      {"PNGWithGamma", withPNGChunk(encode(pattern(16, 16), "png"), "gAMA", gammaChunk), "public.png", true,
       std::string("gAMA\x00\x00\xB1\x8F", 8)},
      {"IndexedPNG", encode(pattern(16, 16).convertToFormat(QImage::Format_Indexed8), "png"), "public.png", true, "palette"},
      {"GIF", animatedGIF(4, 4, {std::vector<std::uint8_t>(16, 1)}), "com.compuserve.gif", true, "palette"},
      {"BMP", encode(pattern(16, 16), "bmp"), "com.microsoft.bmp", true, ""},
      {"IndexedBMP", encode(pattern(16, 16).convertToFormat(QImage::Format_Indexed8), "bmp"), "com.microsoft.bmp", true,
       "palette"},
      {"LosslessWebP", encode(pattern(16, 16), "webp", 100), "org.webmproject.webp", true, ""},
      {"LossyWebP", encode(pattern(16, 16), "webp", 80), "org.webmproject.webp", false, ""},
      {"TIFF", encodeTIFF(pattern(16, 16), 0), "public.tiff", true, ""},
      {"TIFFWithLZW", encodeTIFF(pattern(16, 16), 1), "public.tiff", true, ""},
      {"TIFFWithJPEG", tiffDirectory(7, 6), "public.tiff", false, ""},
      {"TIFFWithOldJPEG", tiffDirectory(6, 6), "public.tiff", false, ""},
      {"TIFFWithPalette", tiffDirectory(32773, 3), "public.tiff", true, "palette"},
      {"JPEG", encode(pattern(16, 16), "jpeg"), "public.jpeg", false, ""},
      {"SVG", bandsSVG("#ff0000", false), "public.svg-image", true, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(image_internal::storedLossless(c.identifier, c.bytes), c.lossless) << c.name;
    EXPECT_EQ(image_internal::colourForm(c.identifier, c.bytes), c.form) << c.name;
  }
}

// When later frames changed, nothing says that the pixels are identical.
TEST_F(ImageComparatorTest, AnAnimationHasOneAnswer) {
  const std::vector<std::uint8_t> red(16, 1), green(16, 2), blue(16, 3);
  struct Case {
    Bytes after;
    std::string headline;
  };
  for (const Case& c : {Case{animatedGIF(4, 4, {red, blue}), "1 of the animation's 2 frames changed."},
                        Case{animatedGIF(4, 4, {red, green, blue}), "The animation changed from 2 to 3 frames."}}) {
    const Run r = run(animatedGIF(4, 4, {red, green}), c.after, "a.gif", "b.gif");
    ASSERT_TRUE(r.verdict) << r.error.value_or("");
    EXPECT_EQ(r.headline(), c.headline);
    std::vector<std::string> reasons;
    for (const auto& reason : r.verdict->reasoning) reasons.push_back(drevalonLocalized(reason));
    EXPECT_EQ(reasons, (std::vector<std::string>{"The first frame is unchanged.", c.headline}));
  }
}

// An animation whose frames would each be decoded on a huge canvas is refused before any is.
TEST_F(ImageComparatorTest, AnAnimationOnAHugeCanvasIsRefused) {
  const Run r = run(animatedGIF(1, 1, {{1}, {2}}, -1, GIFCanvas{5000, 4000}),
                    animatedGIF(1, 1, {{1}, {3}}, -1, GIFCanvas{5000, 4000}), "a.gif", "b.gif");
  EXPECT_FALSE(r.verdict);
  EXPECT_EQ(r.error, "The animation is too large to compare (2 frames on a canvas of 5000\u00D74000 pixels): a.gif (Before)");
  // One frame on a large canvas is a still picture, read as such.
  const Run one = run(animatedGIF(1, 1, {{1}}, -1, GIFCanvas{2000, 1500}),
                      animatedGIF(1, 1, {{2}}, -1, GIFCanvas{2000, 1500}), "a.gif", "b.gif");
  ASSERT_TRUE(one.verdict) << one.error.value_or("");
}

// Text in an SVG is drawn with the fonts of the system, in a program that shows no window too.
TEST_F(ImageComparatorTest, SVGTextIsDrawn) {
  auto svg = [](const std::string& word) {
    return textBytes("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"96\" height=\"32\"><rect width=\"96\" height=\"32\" "
                     "fill=\"white\"/><text x=\"4\" y=\"24\" font-size=\"20\">" + word + "</text></svg>\n");
  };
  const Run same = run(svg("Hello"), svg("Hello"), "a.svg", "b.svg");
  ASSERT_TRUE(same.verdict) << same.error.value_or("");
  const Run changed = run(svg("Hello"), svg("World"), "a.svg", "b.svg");
  ASSERT_TRUE(changed.verdict) << changed.error.value_or("");
  EXPECT_EQ(changed.verdict->headline.key, "image.verdict.pixelStory") << changed.headline();
}

TEST(ImageComparatorDescriptorTest, DescriptorAndFormatNames) {
  const ImageComparator comparator;
  EXPECT_EQ(comparator.id().rawValue(), "image");
  EXPECT_EQ(comparator.supportedTypes(), std::vector<UTType>{UTType::image()});
  EXPECT_EQ(comparator.priority(), 0);
  EXPECT_EQ(ImageComparator::formatDisplayName("public.jpeg"), "JPEG");
  EXPECT_EQ(ImageComparator::formatDisplayName("public.heic"), "HEIC");
  EXPECT_EQ(ImageComparator::formatDisplayName("public.avif"), "public.avif");
  EXPECT_EQ(ImageComparator::formatDisplayName("unknown"), "unknown");
}

TEST(ImageModuleTest, RegistersTheComparatorAndItsPack) {
  ComparatorRegistry registry;
  ExplanationRuleBook rules;
  ImageModule::registerInto(registry, rules);
  ASSERT_EQ(registry.comparators().size(), 1u);
  EXPECT_EQ(registry.comparators()[0]->id().rawValue(), "image");
  const auto pack = rules.rules(ImageComparator::id());
  ASSERT_EQ(pack.size(), 5u);
  EXPECT_EQ(pack[0]->id().rawValue(), "image.exifOnly");
  EXPECT_EQ(pack[3]->id().rawValue(), "image.animation");
  EXPECT_EQ(pack[4]->id().rawValue(), "image.pixelStory");
  EXPECT_TRUE(rules.universal().empty());
}

// A frame of `width` x `height` pixels over `bytes` (R, G, B, A premultiplied, rows packed), for the
// sweeps over every small size below.
image_internal::PixelBuffer sizeSweepFrame(std::int64_t width, std::int64_t height, std::vector<std::uint8_t>& bytes) {
  image_internal::PixelBuffer buffer;
  buffer.width = width;
  buffer.height = height;
  buffer.bytesPerRow = width * 4;
  buffer.hasAlpha = true;
  buffer.pixels = bytes.data();
  return buffer;
}

// The judge of visible moves at every small size: each pixel reads only the rows and columns
// that exist (the sanitizer build sees any other read), and reading the Before only down to the
// last row that differs finds what reading all of it finds.
TEST(VisibleComparisonSizesTest, EverySizeFromOnePixel) {
  const auto frame = sizeSweepFrame;
  for (std::int64_t height = 1; height <= 6; ++height) {
    for (std::int64_t width = 1; width <= 140; ++width) {
      const std::size_t size = static_cast<std::size_t>(width * height * 4);
      std::vector<std::uint8_t> a(size), b(size);
      // A soft-edged disc, premultiplied, on a transparent ground; the After's moved by a pixel
      // with one pixel recoloured and one rounded otherwise.
      for (std::int64_t y = 0; y < height; ++y) {
        for (std::int64_t x = 0; x < width; ++x) {
          auto at = [&](double dx) {
            const double d = std::hypot(x + 0.5 - width / 2.0 - dx, y + 0.5 - height / 2.0) - width / 3.0;
            return static_cast<std::uint8_t>(std::lround(255 * std::clamp(0.5 - d / 3, 0.0, 1.0)));
          };
          const std::size_t i = static_cast<std::size_t>((y * width + x) * 4);
          const std::uint8_t ca = at(0), cb = at(1);
          a[i] = a[i + 3] = ca;
          a[i + 1] = a[i + 2] = static_cast<std::uint8_t>(ca / 2);
          b[i] = b[i + 3] = cb;
          b[i + 1] = b[i + 2] = static_cast<std::uint8_t>(cb / 2);
        }
      }
      const std::size_t last = size - 4;
      b[last] = 255, b[last + 1] = 0, b[last + 2] = 0, b[last + 3] = 255;
      b[1] = static_cast<std::uint8_t>(std::min(b[1] + 3, int{b[3]}));  // still premultiplied: no byte above A
      const image_internal::PixelBuffer before = frame(width, height, a);
      const image_internal::PixelBuffer after = frame(width, height, b);
      std::int64_t differing = height;
      while (differing > 0 && std::memcmp(a.data() + (differing - 1) * width * 4, b.data() + (differing - 1) * width * 4,
                                          static_cast<std::size_t>(width * 4)) == 0) {
        --differing;
      }
      image_internal::FrameRows all(before);
      const image_internal::VisibleChange whole = image_internal::compareVisibly(all, after, 5.0, 25, height);
      image_internal::FrameRows some(before);
      const image_internal::VisibleChange early = image_internal::compareVisibly(some, after, 5.0, 25, differing);
      ASSERT_GE(whole.visiblePixels, 1) << width << " x " << height;
      EXPECT_GE(whole.changedPixels, whole.visiblePixels) << width << " x " << height;
      EXPECT_EQ(early.visiblePixels, whole.visiblePixels) << width << " x " << height;
      EXPECT_EQ(early.changedPixels, whole.changedPixels) << width << " x " << height;
      EXPECT_EQ(early.previewChange, whole.previewChange) << width << " x " << height;
    }
  }
}

// Lines and lone pixels at every small size: a line one pixel wide recoloured by 9 units across a
// grey picture, inside it (a line one pixel long is a dot, whose slight move is not seen; one along
// the border is judged as an edge there), and each pixel in turn of a smooth picture moved by 18
// units, wherever it lies, the border and the corners included.
TEST(VisibleComparisonSizesTest, LinesAndLonePixelsAtEverySize) {
  const auto frame = sizeSweepFrame;
  auto painted = [](std::int64_t width, std::int64_t height, const std::function<std::array<std::uint8_t, 3>(std::int64_t, std::int64_t)>& at) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width * height * 4));
    for (std::int64_t y = 0; y < height; ++y) {
      for (std::int64_t x = 0; x < width; ++x) {
        const auto c = at(x, y);
        std::uint8_t* p = out.data() + (y * width + x) * 4;
        p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
      }
    }
    return out;
  };
  for (std::int64_t height = 3; height <= 6; ++height) {
    for (std::int64_t width = 2; width <= 140; ++width) {
      const std::int64_t row = height / 2;
      std::vector<std::uint8_t> a = painted(width, height, [](auto, auto) { return std::array<std::uint8_t, 3>{128, 128, 128}; });
      std::vector<std::uint8_t> b = painted(width, height, [&](auto, std::int64_t y) {
        return y == row ? std::array<std::uint8_t, 3>{149, 149, 149} : std::array<std::uint8_t, 3>{128, 128, 128};
      });
      const image_internal::PixelBuffer before = frame(width, height, a);
      image_internal::FrameRows rows(before);
      EXPECT_EQ(image_internal::compareVisibly(rows, frame(width, height, b), 5.0, 25).visiblePixels, width)
          << "line, " << width << " x " << height;
    }
  }
  auto smooth = [](std::int64_t x, std::int64_t y) {
    return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(150 + (x * 3 + y * 5) % 17), 129, 107};
  };
  for (std::int64_t height = 1; height <= 3; ++height) {
    for (std::int64_t width = 1; width <= 70; ++width) {
      for (std::int64_t at = 0; at < width * height; ++at) {
        const std::int64_t px = at % width, py = at / width;
        std::vector<std::uint8_t> a = painted(width, height, [&](std::int64_t x, std::int64_t y) {
          return x == px && y == py ? std::array<std::uint8_t, 3>{158, 129, 107} : smooth(x, y);
        });
        std::vector<std::uint8_t> b = painted(width, height, [&](std::int64_t x, std::int64_t y) {
          return x == px && y == py ? std::array<std::uint8_t, 3>{198, 129, 107} : smooth(x, y);
        });
        const image_internal::PixelBuffer before = frame(width, height, a);
        image_internal::FrameRows rows(before);
        EXPECT_EQ(image_internal::compareVisibly(rows, frame(width, height, b), 5.0, 25).visiblePixels, 1)
            << "pixel (" << px << ", " << py << ") of " << width << " x " << height;
      }
    }
  }
}

// A red line one pixel wide on grey moved by a whole pixel at every small size, from a dot one
// pixel tall up: both columns it left and took are seen. Drawn anti-aliased and moved by a tenth of
// a pixel, it is not.
TEST(VisibleComparisonSizesTest, AMovedLineAtEverySize) {
  const auto frame = sizeSweepFrame;
  // A column whose left edge lies at `left`, blended in sRGB by the share of each pixel it covers.
  auto column = [](std::int64_t width, std::int64_t height, double left) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width * height * 4));
    const int ink[3] = {200, 30, 30};
    for (std::int64_t y = 0; y < height; ++y) {
      for (std::int64_t x = 0; x < width; ++x) {
        const double cover = std::clamp(std::min(x + 1.0, left + 1) - std::max(static_cast<double>(x), left), 0.0, 1.0);
        std::uint8_t* p = out.data() + (y * width + x) * 4;
        for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>(std::lround(128 + cover * (ink[k] - 128)));
        p[3] = 255;
      }
    }
    return out;
  };
  for (std::int64_t height = 1; height <= 6; ++height) {
    for (std::int64_t width = 4; width <= 140; ++width) {
      const double at = static_cast<double>(width / 2 - 1);
      std::vector<std::uint8_t> a = column(width, height, at);
      std::vector<std::uint8_t> moved = column(width, height, at + 1);
      const image_internal::PixelBuffer before = frame(width, height, a);
      image_internal::FrameRows rows(before);
      EXPECT_EQ(image_internal::compareVisibly(rows, frame(width, height, moved), 5.0, 25).visiblePixels, 2 * height)
          << width << " x " << height;
      std::vector<std::uint8_t> soft = column(width, height, at + 0.3);
      std::vector<std::uint8_t> tenth = column(width, height, at + 0.4);
      const image_internal::PixelBuffer softBefore = frame(width, height, soft);
      image_internal::FrameRows softRows(softBefore);
      EXPECT_EQ(image_internal::compareVisibly(softRows, frame(width, height, tenth), 5.0, 25).visiblePixels, 0)
          << "a tenth, " << width << " x " << height;
    }
  }
}

// How far a feature moved is measured from the rows and columns that exist, at every size: a blue
// line along a row made a pixel longer is that one pixel seen; a blue 2 x 2 dot drawn anti-aliased
// moved by half a pixel is seen where the picture holds it and its ground (at least 5 x 4); moved
// by a tenth it is not.
TEST(VisibleComparisonSizesTest, AMovedFeatureAtEverySize) {
  const auto frame = sizeSweepFrame;
  // Blue over grey 128 by the share `cover(x, y)` of each pixel, opaque.
  auto picture = [](std::int64_t width, std::int64_t height, const std::function<double(std::int64_t, std::int64_t)>& cover) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width * height * 4));
    const int ink[3] = {0, 0, 255};
    for (std::int64_t y = 0; y < height; ++y) {
      for (std::int64_t x = 0; x < width; ++x) {
        std::uint8_t* p = out.data() + (y * width + x) * 4;
        for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>(std::lround(128 + cover(x, y) * (ink[k] - 128)));
        p[3] = 255;
      }
    }
    return out;
  };
  auto share = [](std::int64_t x, double from, double to) {
    return std::clamp(std::min(x + 1.0, to) - std::max(static_cast<double>(x), from), 0.0, 1.0);
  };
  for (std::int64_t height = 1; height <= 7; ++height) {
    for (std::int64_t width = 1; width <= 140; ++width) {
      const std::int64_t row = height / 2, length = width / 2;
      std::vector<std::uint8_t> line = picture(width, height, [&](std::int64_t x, std::int64_t y) { return y == row && x < length ? 1.0 : 0.0; });
      std::vector<std::uint8_t> longer =
          picture(width, height, [&](std::int64_t x, std::int64_t y) { return y == row && x <= length ? 1.0 : 0.0; });
      const image_internal::PixelBuffer lineFrame = frame(width, height, line);
      image_internal::FrameRows lineRows(lineFrame);
      const std::int64_t seen = image_internal::compareVisibly(lineRows, frame(width, height, longer), 5.0, 25).visiblePixels;
      if (length >= 1 && length < width) {
        EXPECT_EQ(seen, 1) << "a line a pixel longer, " << width << " x " << height;
      }
      const double left = static_cast<double>(width / 2) - 1.3, top = static_cast<double>(height / 2) - 1;
      auto dot = [&](double dx) {
        return picture(width, height, [&, dx](std::int64_t x, std::int64_t y) {
          return share(x, left + dx, left + dx + 2) * share(y, top, top + 2);
        });
      };
      std::vector<std::uint8_t> still = dot(0), half = dot(0.5), tenth = dot(0.1);
      const image_internal::PixelBuffer stillFrame = frame(width, height, still);
      image_internal::FrameRows halfRows(stillFrame);
      const std::int64_t halfSeen = image_internal::compareVisibly(halfRows, frame(width, height, half), 5.0, 25).visiblePixels;
      if (width >= 5 && height >= 4) {
        EXPECT_GT(halfSeen, 0) << "a dot moved half a pixel, " << width << " x " << height;
      }
      image_internal::FrameRows tenthRows(stillFrame);
      const std::int64_t tenthSeen = image_internal::compareVisibly(tenthRows, frame(width, height, tenth), 5.0, 25).visiblePixels;
      if (width >= 5 && height >= 4) {
        EXPECT_EQ(tenthSeen, 0) << "a dot moved a tenth, " << width << " x " << height;
      }
    }
  }
}

// An edge on the picture's border is judged as one inside, at every size: a red band along the
// left border whose edge on the border moved by a tenth of a pixel (its pixels there a tenth more
// covered) is not seen; the same band a whole pixel wider is. A picture one or two pixels wide is
// all band: there the tenth is a recolour, and only the whole pixel is asserted.
TEST(VisibleComparisonSizesTest, AnEdgeOnTheBorderIsSeenAsOneInside) {
  const auto frame = sizeSweepFrame;
  // Each column's share of red (200, 16, 46) over white; opaque.
  auto band = [](std::int64_t width, std::int64_t height, const std::vector<double>& cover) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width * height * 4));
    const int red[3] = {200, 16, 46};
    for (std::int64_t y = 0; y < height; ++y) {
      for (std::int64_t x = 0; x < width; ++x) {
        const double c = x < static_cast<std::int64_t>(cover.size()) ? cover[static_cast<std::size_t>(x)] : 0.0;
        std::uint8_t* p = out.data() + (y * width + x) * 4;
        for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>(std::lround(255 + c * (red[k] - 255)));
        p[3] = 255;
      }
    }
    return out;
  };
  for (std::int64_t height = 1; height <= 6; ++height) {
    for (std::int64_t width = 1; width <= 140; ++width) {
      std::vector<std::uint8_t> a = band(width, height, {0.9, 1.0});
      std::vector<std::uint8_t> tenth = band(width, height, {1.0, 1.0});
      std::vector<std::uint8_t> whole = band(width, height, {0.9, 1.0, 1.0});
      const image_internal::PixelBuffer before = frame(width, height, a);
      image_internal::FrameRows rows(before);
      const image_internal::VisibleChange t = image_internal::compareVisibly(rows, frame(width, height, tenth), 5.0, 25);
      image_internal::FrameRows again(before);
      const image_internal::VisibleChange w = image_internal::compareVisibly(again, frame(width, height, whole), 5.0, 25);
      if (width >= 3) {
        EXPECT_EQ(t.visiblePixels, 0) << width << " x " << height;
        EXPECT_EQ(w.visiblePixels, height) << width << " x " << height;
      }
    }
  }
}

}  // namespace
}  // namespace drevalon
