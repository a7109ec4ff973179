// The four image rules on hand-made change lists.
#include "image/image_rules.h"

#include <gtest/gtest.h>

#include "core/localization.h"
#include "image/image_change.h"
#include "image/image_comparator.h"

namespace drevalon {
namespace {

// Fixture for evaluating rules directly on hand-built facts; no image is decoded or compared.
class ImageRulesTest : public ::testing::Test {
 protected:
  // Pins English so the localized headline strings below compare exactly; TearDown resets the
  // locale so later tests don't inherit it.
  void SetUp() override { DrevalonLocale::setCurrent(Locale("en")); }
  void TearDown() override { DrevalonLocale::resetForTesting(); }

  // Wraps a hand-made change list in a CompareResult tagged with the image comparator's id, then
  // builds the ChangeFacts each rule evaluates.
  static ChangeFacts facts(std::vector<AnyChange> changes) {
    CompareResult r;
    r.comparatorID = ImageComparator::id();
    r.changes = std::move(changes);
    return ChangeFacts(r);
  }
};

// The order returned by ImageRules::all is checked exactly, so adding or reordering a rule must
// update this list.
TEST_F(ImageRulesTest, AllListsTheRulesInOrder) {
  std::vector<std::string> ids;
  for (const RulePtr& rule : ImageRules::all()) ids.push_back(rule->id().rawValue());
  EXPECT_EQ(ids, (std::vector<std::string>{"image.exifOnly", "image.recompressed", "image.resized", "image.animation",
                                           "image.pixelStory"}));
}

// Two EXIF edits plus an exact re-save give the metadata-only verdict at certain confidence, with
// three reasoning entries for the three changes given.
TEST_F(ImageRulesTest, MetadataWithExactResave) {
  const ChangeFacts f = facts({EXIFChanged("EXIF.ISO", "100", "200"), EXIFChanged("TIFF.Make", "A", "B"), Recompressed(true)});
  const auto e = EXIFOnlyRule().evaluate(f);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->ruleID.rawValue(), "image.exifOnly");
  EXPECT_EQ(drevalonLocalized(e->headline), "Only the photo's metadata changed \u2014 the image itself is untouched.");
  EXPECT_EQ(e->confidence, Confidence::certain);
  EXPECT_EQ(e->specificity, 13);
  EXPECT_EQ(e->priority, 0);
  EXPECT_EQ(e->reasoning.size(), 3u);
  // RecompressedRule stays silent once metadata also changed, so only one of the two verdicts
  // fires.
  EXPECT_FALSE(RecompressedRule().evaluate(f));
}

// Recompressed(false) is a likely re-save; combined with a certain orientation change, the verdict
// drops to likely.
TEST_F(ImageRulesTest, MetadataWithLikelyResaveTakesTheLowestConfidence) {
  const auto e = EXIFOnlyRule().evaluate(facts({OrientationChanged(6, 1), Recompressed(false)}));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->confidence, Confidence::likely);
}

// With no metadata change, only RecompressedRule fires; both the message key and its English text
// are checked.
TEST_F(ImageRulesTest, ExactResaveAlone) {
  const ChangeFacts f = facts({Recompressed(true)});
  EXPECT_FALSE(EXIFOnlyRule().evaluate(f));
  const auto e = RecompressedRule().evaluate(f);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->headline.key, "image.verdict.resavedExact");
  EXPECT_EQ(drevalonLocalized(e->headline), "The image is unchanged \u2014 the file was only re-saved.");
  EXPECT_EQ(e->confidence, Confidence::certain);
}

// A PNG to JPEG format change with a likely re-save reads as re-encoded, with two reasoning
// entries.
TEST_F(ImageRulesTest, FormatChangeWithLikelyResave) {
  const auto e = RecompressedRule().evaluate(facts({ImageFormatChanged("PNG", "JPEG"), Recompressed(false)}));
  ASSERT_TRUE(e);
  EXPECT_EQ(drevalonLocalized(e->headline), "The image looks unchanged \u2014 the file was re-encoded.");
  EXPECT_EQ(e->confidence, Confidence::likely);
  EXPECT_EQ(e->reasoning.size(), 2u);
}

// Halving both sides gives specificity 3 for the resize against 2 for the pixel story, so the
// resize verdict outranks it.
TEST_F(ImageRulesTest, ResizeLeadsThePixelStory) {
  const ChangeFacts f = facts({DimensionsChanged(2000, 1000, 1000, 500), PixelsChanged(0.99, 0.0)});
  const auto resized = ResizedRule().evaluate(f);
  const auto story = PixelStoryRule().evaluate(f);
  ASSERT_TRUE(resized);
  ASSERT_TRUE(story);
  EXPECT_EQ(drevalonLocalized(resized->headline), "The image was resized from 2000\u00D71000 to 1000\u00D7500.");
  EXPECT_EQ(resized->specificity, 3);
  EXPECT_EQ(story->specificity, 2);
  EXPECT_FALSE(EXIFOnlyRule().evaluate(f));
  EXPECT_FALSE(RecompressedRule().evaluate(f));
}

// One percent case: name becomes the test suffix, fraction is the second PixelsChanged argument,
// and headline is the expected text.
struct PercentCase {
  const char* name;
  double fraction;
  std::string headline;
};

class PixelStoryPercentTest : public ImageRulesTest, public ::testing::WithParamInterface<PercentCase> {};

TEST_P(PixelStoryPercentTest, RoundedAndNeverZero) {
  const auto e = PixelStoryRule().evaluate(facts({PixelsChanged(0.5, GetParam().fraction)}));
  ASSERT_TRUE(e);
  EXPECT_EQ(drevalonLocalized(e->headline), GetParam().headline);
}

INSTANTIATE_TEST_SUITE_P(
    Shares, PixelStoryPercentTest,
    ::testing::Values(
        PercentCase{"below_half_percent", 0.004, "The image content changed \u2014 about 1% of the picture differs."},
        PercentCase{"nothing", 0.0, "The image content changed \u2014 about 1% of the picture differs."},
        PercentCase{"half_up", 0.125, "The image content changed \u2014 about 13% of the picture differs."},
        PercentCase{"all", 1.0, "The image content changed \u2014 about 100% of the picture differs."}),
    [](const auto& info) { return std::string(info.param.name); });

// Any pixel change rules out the metadata-only story even when EXIF also changed; the pixel story
// fires instead.
TEST_F(ImageRulesTest, MetadataWithPixelChangeIsNoMetadataOnlyStory) {
  const ChangeFacts f = facts({EXIFChanged("EXIF.ISO", "100", "200"), PixelsChanged(0.5, 0.3)});
  EXPECT_FALSE(EXIFOnlyRule().evaluate(f));
  EXPECT_TRUE(PixelStoryRule().evaluate(f));
}

// Each rule returns nothing on an empty list, and the failing rule's id is streamed into the
// message; a likely re-save alone doesn't count as a metadata change.
TEST_F(ImageRulesTest, RulesStaySilentWithoutTheirChanges) {
  const ChangeFacts empty = facts({});
  for (const RulePtr& rule : ImageRules::all()) EXPECT_FALSE(rule->evaluate(empty)) << rule->id().rawValue();
  EXPECT_FALSE(EXIFOnlyRule().evaluate(facts({Recompressed(false)})));
}

}  // namespace
}  // namespace drevalon
