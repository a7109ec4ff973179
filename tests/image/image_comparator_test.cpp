// The image comparator and module through a real CompareService, on pictures made in code.
#include "image/image_comparator.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <QPainter>

#include "core/compare_service.h"
#include "core/localization.h"
#include "image/image_change.h"
#include "image/image_module.h"
#include "image/image_test_support.h"
#include "test_support/temp_dir.h"

namespace drevalon {
namespace {

using namespace image_test;

class ImageComparatorTest : public ::testing::Test {
 protected:
  void SetUp() override { DrevalonLocale::setCurrent(Locale("en")); }
  void TearDown() override { DrevalonLocale::resetForTesting(); }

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
    ComparatorRegistry registry;
    ExplanationRuleBook rules = ExplanationRuleBook::core();
    ImageModule::registerInto(registry, rules);
    const CompareService service(std::move(registry), std::move(rules), std::make_shared<ComparisonCache>(1 << 20));
    Run r;
    auto stream = service.compare(file(beforeName, before), file(afterName, after), ComparisonOptions{});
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
  EXPECT_EQ(r.payload().windowColumns(), 32);
  EXPECT_EQ(r.payload().windowRows(), 16);
  EXPECT_EQ(r.payload().ssimMap().size(), 512u);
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
  ASSERT_EQ(map.size(), 32u * 32u);
  EXPECT_LT(map[0], 0.9);             // row 0 is the top of the picture
  EXPECT_GT(map[31 * 32 + 31], 0.99);  // the bottom-right corner is untouched
  const PixelsChanged* pixels = r.changes()[0].as<PixelsChanged>();
  EXPECT_NEAR(pixels->changedFraction(), 64.0 / 1024.0, 0.02);
  EXPECT_EQ(r.verdict->headline.key, "image.verdict.pixelStory");
}

TEST_F(ImageComparatorTest, UnreadableAfterFailsWithoutPartialReport) {
  const std::string text = "not a picture";
  const Run r = run(encode(pattern(32, 32), "png"), Bytes(text.begin(), text.end()));
  EXPECT_EQ(r.error, "Not a decodable image");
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
  ASSERT_EQ(pack.size(), 4u);
  EXPECT_EQ(pack[0]->id().rawValue(), "image.exifOnly");
  EXPECT_EQ(pack[3]->id().rawValue(), "image.pixelStory");
  EXPECT_TRUE(rules.universal().empty());
}

}  // namespace
}  // namespace drevalon
