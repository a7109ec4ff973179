// The image change records (kinds, categories, texts, details) and the payload's derived answers.
#include "image/image_change.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/localization.h"

namespace drevalon {
namespace {

// Checks the image change records and the image payload. For each record it checks the
// localization key and English summary, the kind, category, impact, confidence and location, and
// the detail rows. It also checks that the picture-sequence texts are translated into each listed
// language, and it checks the payload's derived answers and the rounding helper. The fixture sets
// English as the current locale before each test and resets it afterwards. ImageSummaryTest
// inherits that fixture, so every parameterized case is compared against fixed English strings.
class ImageChangeTest : public ::testing::Test {
 protected:
  // The English texts below are compared literally, so the locale must be set before any summary
  // is resolved.
  void SetUp() override { DrevalonLocale::setCurrent(Locale("en")); }
  // Restores the locale so that English set here does not carry over into later suites in the same
  // binary.
  void TearDown() override { DrevalonLocale::resetForTesting(); }
};

// One row of the summary table. Its name becomes the test's suffix through the naming lambda, so
// it must be unique and contain only letters, digits and underscores.
struct SummaryCase {
  const char* name;
  AnyChange change;
  std::string key;
  std::string text;
};

// Mixes the locale fixture into a parameterized test so that each SummaryCase runs under English.
class ImageSummaryTest : public ImageChangeTest, public ::testing::WithParamInterface<SummaryCase> {};

// The raw key and the text localized under English are checked separately, so a right text under a
// wrong key still fails.
TEST_P(ImageSummaryTest, KeyAndEnglishText) {
  const SummaryCase& c = GetParam();
  EXPECT_EQ(c.change.summary().key, c.key);
  EXPECT_EQ(drevalonLocalized(c.change.summary()), c.text);
}

// Cases that pin edge rules. When both EXIF values are absent, the change counts as added. Two ICC
// profiles, present and equal in name, give the edited key. A count of 1 chooses the ".one" key.
// An area of 0.004 is shown as 1%. An area of 0.125 is shown as 13%, so half rounds up. A DPI of
// 299.9 is shown as 299. NaN and 1e300 are both shown as a dash.
INSTANTIATE_TEST_SUITE_P(
    Records, ImageSummaryTest,
    ::testing::Values(
        SummaryCase{"dimensions", DimensionsChanged(2000, 1000, 1000, 500), "image.change.dimensions",
                    "Image size changed from 2000\u00D71000 to 1000\u00D7500 pixels."},
        SummaryCase{"orientation_one_to_one", OrientationChanged(1, 1), "image.change.orientation",
                    "The orientation flag changed (1 \u2192 1)."},
        SummaryCase{"exif_added", EXIFChanged("EXIF.ISO", std::nullopt, "200"), "image.change.exifAdded",
                    "Metadata field EXIF.ISO was added."},
        SummaryCase{"exif_both_absent", EXIFChanged("GPS.Altitude", std::nullopt, std::nullopt),
                    "image.change.exifAdded", "Metadata field GPS.Altitude was added."},
        SummaryCase{"exif_removed", EXIFChanged("IPTC.City", "Bern", std::nullopt), "image.change.exifRemoved",
                    "Metadata field IPTC.City was removed."},
        SummaryCase{"exif_changed", EXIFChanged("TIFF.Make", "A", "B"), "image.change.exifChanged",
                    "Metadata field TIFF.Make changed from A to B."},
        SummaryCase{"icc_two_unnamed_profiles", ICCProfileChanged(std::nullopt, std::nullopt, true, true),
                    "image.change.iccProfileEdited", "The embedded color profile changed."},
        SummaryCase{"icc_same_name", ICCProfileChanged("sRGB", "sRGB", true, true), "image.change.iccProfileEdited",
                    "The embedded color profile changed."},
        SummaryCase{"icc_unnamed_added", ICCProfileChanged(std::nullopt, std::nullopt, false, true),
                    "image.change.iccProfile", "Color profile changed from none to unnamed."},
        SummaryCase{"pixels_below_half_shows_one", PixelsChanged(0.99, 0.004), "image.change.pixels",
                    "The image content changed (about 1% of the area)."},
        SummaryCase{"frame_count", AnimationFramesChanged(2, 3, 0), "image.change.frameCount",
                    "The animation changed from 2 to 3 frames."},
        SummaryCase{"frames_not_compared", AnimationFramesChanged(3, 3, 0, PictureSequence::frames, 1),
                    "image.change.framesNotCompared.one",
                    "1 of the animation's 3 frames could not be decoded and was not compared."},
        SummaryCase{"page_count", AnimationFramesChanged(2, 1, 0, PictureSequence::pages), "image.change.pageCount",
                    "The number of pages changed from 2 to 1."},
        SummaryCase{"pages", AnimationFramesChanged(4, 4, 2, PictureSequence::pages, 1), "image.change.pages",
                    "2 of the 4 pages changed."},
        SummaryCase{"pages_not_compared", AnimationFramesChanged(4, 4, 0, PictureSequence::pages, 3),
                    "image.change.pagesNotCompared", "3 of the 4 pages could not be decoded and were not compared."},
        SummaryCase{"icon_image_count", AnimationFramesChanged(4, 3, 0, PictureSequence::iconImages),
                    "image.change.iconImageCount", "The number of images in the icon changed from 4 to 3."},
        SummaryCase{"icon_images", AnimationFramesChanged(4, 4, 1, PictureSequence::iconImages),
                    "image.change.iconImages.one", "1 of the icon's 4 images changed."},
        SummaryCase{"icon_images_not_compared", AnimationFramesChanged(4, 4, 0, PictureSequence::iconImages, 2),
                    "image.change.iconImagesNotCompared",
                    "2 of the icon's 4 images could not be decoded and were not compared."},
        SummaryCase{"first_page_unchanged", Recompressed(true, true, PictureSequence::pages),
                    "image.change.firstPageUnchanged", "The first page is unchanged."},
        SummaryCase{"first_page_looks_same", Recompressed(false, true, PictureSequence::pages),
                    "image.change.firstPageLooksSame", "The first page looks the same."},
        SummaryCase{"first_icon_image_unchanged", Recompressed(true, true, PictureSequence::iconImages),
                    "image.change.firstIconImageUnchanged", "The icon's first image is unchanged."},
        SummaryCase{"first_icon_image_looks_same", Recompressed(false, true, PictureSequence::iconImages),
                    "image.change.firstIconImageLooksSame", "The icon's first image looks the same."},
        // A whole file re-saved is spoken of alike, whatever its pictures are.
        SummaryCase{"pages_resaved", Recompressed(true, false, PictureSequence::pages), "image.change.recompressedExact",
                    "The pixels are identical \u2014 the file was only re-saved."},
        SummaryCase{"icc_named", ICCProfileChanged("Display P3", std::nullopt), "image.change.iccProfile",
                    "Color profile changed from Display P3 to none."},
        SummaryCase{"pixels_half_rounds_up", PixelsChanged(0.8, 0.125), "image.change.pixels",
                    "The image content changed (about 13% of the area)."},
        SummaryCase{"recompressed_exact", Recompressed(true), "image.change.recompressedExact",
                    "The pixels are identical \u2014 the file was only re-saved."},
        SummaryCase{"recompressed_likely", Recompressed(false), "image.change.recompressedLikely",
                    "The image looks the same \u2014 it was re-encoded."},
        SummaryCase{"format", ImageFormatChanged("PNG", "JPEG"), "image.change.format",
                    "Image format changed from PNG to JPEG."},
        SummaryCase{"aux_added", AuxiliaryDataChanged("depth", true), "image.change.auxAdded",
                    "The photo gained a depth layer."},
        SummaryCase{"aux_removed", AuxiliaryDataChanged("HDR gain map", false), "image.change.auxRemoved",
                    "The photo lost its HDR gain map layer."},
        SummaryCase{"dpi_whole_parts", DPIChanged(72.0, 299.9), "image.change.dpi",
                    "Resolution (DPI) changed from 72 to 299."},
        SummaryCase{"dpi_absent", DPIChanged(std::nullopt, 300.0), "image.change.dpi",
                    "Resolution (DPI) changed from \u2014 to 300."},
        SummaryCase{"dpi_not_finite", DPIChanged(std::numeric_limits<double>::quiet_NaN(), 1e300), "image.change.dpi",
                    "Resolution (DPI) changed from \u2014 to \u2014."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImageChangeTest, KindsCategoriesImpactsAndConfidence) {
  // The kind's raw value, "image.dimensions", is a separate string from the summary key,
  // "image.change.dimensions".
  EXPECT_EQ(AnyChange(DimensionsChanged(1, 1, 2, 2)).kind().rawValue(), "image.dimensions");
  EXPECT_EQ(AnyChange(DimensionsChanged(1, 1, 2, 2)).category(), ChangeCategory::structure);
  EXPECT_EQ(AnyChange(DimensionsChanged(1, 1, 2, 2)).impact(), ChangeImpact::major);
  EXPECT_EQ(AnyChange(EXIFChanged("EXIF.A", "1", "2")).kind(), ImageChangeKind::exif);
  // An EXIF change is located by its field path. An orientation change has no location, as the
  // last check shows.
  EXPECT_EQ(AnyChange(EXIFChanged("EXIF.A", "1", "2")).location(), ChangeLocation::named("EXIF.A"));
  EXPECT_EQ(AnyChange(PixelsChanged(0.5, 0.5)).category(), ChangeCategory::content);
  // The Recompressed flag decides the confidence: an exact re-save is certain, and a visual match
  // is likely and cosmetic.
  EXPECT_EQ(AnyChange(Recompressed(true)).confidence(), Confidence::certain);
  EXPECT_EQ(AnyChange(Recompressed(false)).confidence(), Confidence::likely);
  EXPECT_EQ(AnyChange(Recompressed(false)).impact(), ChangeImpact::cosmetic);
  EXPECT_EQ(AnyChange(ImageFormatChanged("A", "B")).impact(), ChangeImpact::minor);
  EXPECT_EQ(AnyChange(AuxiliaryDataChanged("depth", true)).category(), ChangeCategory::structure);
  EXPECT_EQ(AnyChange(DPIChanged(1.0, 2.0)).category(), ChangeCategory::metadata);
  EXPECT_EQ(AnyChange(OrientationChanged(1, 6)).location(), std::nullopt);
}

TEST_F(ImageChangeTest, Details) {
  using D = std::vector<ChangeDetail>;
  // Sizes are written as width×height, with the old size first and the new size second.
  EXPECT_EQ(DimensionsChanged(2000, 1000, 1000, 500).details(), (D{{"pixels", "2000\u00D71000", "1000\u00D7500"}}));
  EXPECT_EQ(OrientationChanged(6, 1).details(), (D{{"orientation", "6", "1"}}));
  // A missing side of an EXIF or ICC change stays nullopt in the detail row; it is not written as
  // text.
  EXPECT_EQ(EXIFChanged("GPS.Latitude", std::nullopt, "51").details(), (D{{"GPS.Latitude", std::nullopt, "51"}}));
  EXPECT_EQ(ICCProfileChanged("sRGB", std::nullopt).details(), (D{{"ICC profile", "sRGB", std::nullopt}}));
  // printf's own rounding for the changed area: 12.5 prints as 12.
  EXPECT_EQ(PixelsChanged(0.91234, 0.125).details(),
            (D{{"SSIM", std::nullopt, "0.912"}, {"changed area", std::nullopt, "12%"}}));
  EXPECT_EQ(ImageFormatChanged("PNG", "JPEG").details(), (D{{"format", "PNG", "JPEG"}}));
  // These records carry only their summary, with no detail rows.
  EXPECT_TRUE(Recompressed(true).details().empty());
  EXPECT_TRUE(AuxiliaryDataChanged("depth", true).details().empty());
  EXPECT_TRUE(DPIChanged(72.0, 300.0).details().empty());
  EXPECT_EQ(AnimationFramesChanged(2, 3, 0).details(), (D{{"frames", "2", "3"}}));
  // A not-compared count adds a second row that has no old value.
  EXPECT_EQ(AnimationFramesChanged(2, 2, 0, PictureSequence::pages, 1).details(),
            (D{{"pages", "2", "2"}, {"not compared", std::nullopt, "1"}}));
  // The count of changed icon images (1 here) gets no row of its own; only the image count under
  // "images" does.
  EXPECT_EQ(AnimationFramesChanged(4, 4, 1, PictureSequence::iconImages).details(), (D{{"images", "4", "4"}}));
}

// The texts of a file's later pictures, in every language the application speaks.
TEST_F(ImageChangeTest, EveryPictureSequenceTextIsTranslated) {
  // Five records are built for each sequence kind, fifteen in total. They are: a count change from
  // 2 to 3, one of 3 changed, one of 3 not compared, a first picture unchanged, and a first
  // picture that looks the same.
  std::vector<AnyChange> changes;
  for (const PictureSequence s : {PictureSequence::frames, PictureSequence::pages, PictureSequence::iconImages}) {
    changes.push_back(AnimationFramesChanged(2, 3, 0, s));
    changes.push_back(AnimationFramesChanged(3, 3, 1, s));
    changes.push_back(AnimationFramesChanged(3, 3, 0, s, 1));
    changes.push_back(Recompressed(true, true, s));
    changes.push_back(Recompressed(false, true, s));
  }
  // English is left out because it serves as the baseline each translation is compared against.
  for (const char* language : {"ar", "bn", "de", "es", "fr", "hi", "id", "ja", "ko", "pt", "ru", "tr", "ur", "zh-Hans"}) {
    for (const AnyChange& change : changes) {
      // The summary is taken as a copy, so setting its locale below leaves the change itself
      // untouched.
      LocalizedStringResource text = change.summary();
      // Resolved before any locale is set on the copy, this gives the English text used as the
      // baseline.
      const std::string english = text.resolved();
      text.locale = Locale(language);
      const std::string translated = text.resolved();
      // A missing translation that falls back to English would resolve to the same string, so the
      // two must differ.
      EXPECT_NE(translated, english) << language << " " << text.key;
      // Both counts are written, in the order the language puts them.
      if (!text.arguments.empty()) {
        // Every record here that has arguments includes a 3 among its counts. The check looks for
        // the ASCII digit, so each translation must print the count with it.
        EXPECT_NE(translated.find('3'), std::string::npos) << language << " " << text.key;
      }
    }
  }
}

TEST(ImageDiffPayloadTest, DerivedAnswers) {
  // The last four numbers are read here as the two sizes: 1000×500 against 2000×1000. Both have a
  // 2:1 ratio but different canvases, and the one-element map of 1×1 counts as a change map.
  const ImageDiffPayload resized({1.0}, 1, 1, 1.0, 1000, 500, 2000, 1000);
  EXPECT_TRUE(resized.sameAspect());
  EXPECT_FALSE(resized.sameCanvas());
  EXPECT_TRUE(resized.hasChangeMap());
  // 1000/500 is 2.0 and 1000/510 is about 1.96, which is roughly 2% apart and too far to count as
  // the same aspect.
  EXPECT_FALSE(ImageDiffPayload({}, 0, 0, 1.0, 1000, 500, 1000, 510).sameAspect());  // 2 % apart
  // A zero width never counts as the same aspect.
  EXPECT_FALSE(ImageDiffPayload({}, 0, 0, 1.0, 0, 500, 1000, 500).sameAspect());
  // Sizes of 4×4 with an empty vector still give no change map, so the map's contents decide.
  EXPECT_FALSE(ImageDiffPayload({}, 4, 4, 0.0, 10, 10, 10, 10).hasChangeMap());  // empty map
  EXPECT_TRUE(ImageDiffPayload({}, 0, 0, 0.0, 10, 10, 10, 10).sameCanvas());
  EXPECT_EQ(resized.typeName(), "image");
}

TEST(ImageRoundingTest, HalvesAwayFromZeroAndNoUndefinedConversions) {
  // 12.5 becomes 13 here, while the printf-based detail text shows it as 12.
  EXPECT_EQ(roundedHalfAwayFromZero(12.5), 13);
  EXPECT_EQ(roundedHalfAwayFromZero(0.4), 0);
  // NaN maps to 0, and a value too large for int64 is clamped to INT64_MAX instead of being
  // converted out of range.
  EXPECT_EQ(roundedHalfAwayFromZero(std::nan("")), 0);
  EXPECT_EQ(roundedHalfAwayFromZero(1e300), INT64_MAX);
}

}  // namespace
}  // namespace drevalon
