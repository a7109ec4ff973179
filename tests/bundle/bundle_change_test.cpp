/*
 * Tests the bundle change records. For each record it checks the kind string, the localization
 * key, the bundle that holds the texts, the English text, category, impact, a certain confidence
 * and no location. A parameterised suite holds one SummaryCase per record and names each instance
 * after its name field. Separate cases check the type-level kind of the two-way localization and
 * framework records, which records carry details, and that every summary resolves to different
 * text in each of fourteen languages.
 */
#include "bundle/bundle_change.h"

#include <gtest/gtest.h>

#include "core/localization.h"

namespace drevalon {
namespace {

// name becomes the gtest instance suffix, so it must be unique and made of identifier characters;
// the other fields are the values the record must report.
struct SummaryCase {
  const char* name;
  AnyChange change;
  const char* kind;
  const char* key;
  const char* text;
  ChangeCategory category;
  ChangeImpact impact;
};

class BundleChangeSummary : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(BundleChangeSummary, KindKeyTextCategoryAndImpact) {
  const SummaryCase& c = GetParam();
  EXPECT_EQ(c.change.kind().rawValue(), c.kind);
  EXPECT_EQ(c.change.summary().key, c.key);
  // Every summary's strings are looked up in the same resource bundle, identified here by its file
  // name.
  EXPECT_EQ(c.change.summary().bundleURL.filename(), "DrevalonKit_DrevalonBundle.bundle");
  // The resolved English text includes the interpolated values, so this checks argument order and
  // formatting, not just the key.
  EXPECT_EQ(drevalonLocalized(c.change.summary()), c.text);
  EXPECT_EQ(c.change.category(), c.category);
  EXPECT_EQ(c.change.impact(), c.impact);
  // No bundle record is anything but certain, and none points at a location within a file.
  EXPECT_EQ(c.change.confidence(), Confidence::certain);
  EXPECT_EQ(c.change.location(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Records, BundleChangeSummary,
    ::testing::Values(
        SummaryCase{"Version", BundleVersionChanged("1.0", "1.1"), "bundle.version", "bundle.change.version",
                    "App version changed from 1.0 to 1.1.", ChangeCategory::metadata, ChangeImpact::major},
        SummaryCase{"Build", BundleBuildChanged("10", "11"), "bundle.build", "bundle.change.build",
                    "Build number changed from 10 to 11.", ChangeCategory::metadata, ChangeImpact::minor},
        SummaryCase{"Identifier", BundleIdentifierChanged("com.a", "com.b"), "bundle.identifier",
                    "bundle.change.identifier",
                    "Bundle identifier changed from com.a to com.b \u2014 this is a different app.",
                    ChangeCategory::structure, ChangeImpact::major},
        SummaryCase{"MinimumOS", MinimumOSChanged("12.0", "13.0"), "bundle.minimumOS", "bundle.change.minimumOS",
                    "Minimum OS requirement changed from 12.0 to 13.0.", ChangeCategory::metadata, ChangeImpact::minor},
        SummaryCase{"LocalizationAdded", LocalizationChanged("fr", true), "bundle.localizationAdded",
                    "bundle.change.localizationAdded", "Added localization: fr.", ChangeCategory::structure,
                    ChangeImpact::minor},
        SummaryCase{"LocalizationRemoved", LocalizationChanged("Português \"BR\"", false), "bundle.localizationRemoved",
                    "bundle.change.localizationRemoved", "Removed localization: Português \"BR\".",
                    ChangeCategory::structure, ChangeImpact::minor},
        SummaryCase{"FrameworkAdded", FrameworkChanged("Kit.framework", true), "bundle.frameworkAdded",
                    "bundle.change.frameworkAdded", "Added framework Kit.framework.", ChangeCategory::structure,
                    ChangeImpact::minor},
        SummaryCase{"FrameworkRemoved", FrameworkChanged("Kit.framework", false), "bundle.frameworkRemoved",
                    "bundle.change.frameworkRemoved", "Removed framework Kit.framework.", ChangeCategory::structure,
                    ChangeImpact::minor},
        SummaryCase{"ExecutableSameArchitectures", ExecutableChanged({"arm64"}, {"arm64"}), "bundle.executable",
                    "bundle.change.executable", "The app binary changed.", ChangeCategory::content, ChangeImpact::major},
        SummaryCase{"ExecutableMoreArchitectures", ExecutableChanged({"arm64"}, {"arm64", "x86_64"}),
                    "bundle.executable", "bundle.change.executableArchs",
                    "The app binary changed (architectures: arm64 \u2192 arm64, x86_64).", ChangeCategory::content,
                    ChangeImpact::major},
        SummaryCase{"ExecutableFromNone", ExecutableChanged({}, {"arm64"}), "bundle.executable",
                    "bundle.change.executableArchs",
                    "The app binary changed (architectures: none recognised \u2192 arm64).",
                    ChangeCategory::content, ChangeImpact::major},
        SummaryCase{"Resources", BundleResourcesChanged(2, 0, 1), "bundle.resources", "bundle.change.resources",
                    "Bundle resources changed: +2 \u22120 ~1 file(s).", ChangeCategory::content, ChangeImpact::minor}),
    [](const ::testing::TestParamInfo<SummaryCase>& info) { return std::string(info.param.name); });

// Both two-way records register under the added kind at type level, and an instance built with
// false still reports that type kind, while its kind() is the removed one as the summary cases
// show.
TEST(BundleChange, TheTypeKindOfLocalizationAndFrameworkIsTheAddedKind) {
  EXPECT_EQ(LocalizationChanged::staticKind(), BundleChangeKind::localizationAdded);
  EXPECT_EQ(FrameworkChanged::staticKind(), BundleChangeKind::frameworkAdded);
  EXPECT_EQ(LocalizationChanged("de", false).typeKind(), BundleChangeKind::localizationAdded);
  EXPECT_EQ(FrameworkChanged("K", false).typeKind(), BundleChangeKind::frameworkAdded);
}

TEST(BundleChange, OnlyVersionAndResourcesCarryDetails) {
  EXPECT_EQ(BundleVersionChanged("1.0", "1.1").details(), (std::vector<ChangeDetail>{{"version", "1.0", "1.1"}}));
  // Resources details carry only one side each: added and modified hold the count as the new
  // value, removed holds it as the old value.
  EXPECT_EQ(BundleResourcesChanged(2, 0, 1).details(),
            (std::vector<ChangeDetail>{{"added", std::nullopt, "2"}, {"removed", "0", std::nullopt},
                                       {"modified", std::nullopt, "1"}}));
  // Records whose whole story fits the summary carry no details at all.
  EXPECT_TRUE(BundleBuildChanged("1", "2").details().empty());
  EXPECT_TRUE(BundleIdentifierChanged("a", "b").details().empty());
  EXPECT_TRUE(MinimumOSChanged("1", "2").details().empty());
  EXPECT_TRUE(ExecutableChanged({"arm64"}, {}).details().empty());
}

TEST(BundleChange, EveryTextIsTranslatedIntoTheFourteenLanguages) {
  // Covers every record, including both sides of InfoPlistUnreadable, BundleNameCollision, and
  // both executable keys: equal empty lists give the short key, arm64 against nothing the
  // architectures one.
  const std::vector<AnyChange> changes{BundleVersionChanged("1", "2"),   BundleBuildChanged("1", "2"),
                                       BundleIdentifierChanged("a", "b"), MinimumOSChanged("1", "2"),
                                       LocalizationChanged("de", true),   LocalizationChanged("de", false),
                                       FrameworkChanged("K", true),       FrameworkChanged("K", false),
                                       ExecutableChanged({}, {}),         ExecutableChanged({"arm64"}, {}),
                                       BundleResourcesChanged(1, 2, 3),  InfoPlistUnreadable(true),
                                       InfoPlistUnreadable(false),        BundleNameCollision("x")};
  for (const char* language : {"ar", "bn", "de", "es", "fr", "hi", "id", "ja", "ko", "pt", "ru", "tr", "ur", "zh-Hans"}) {
    for (const AnyChange& change : changes) {
      // The summary is copied so its locale can be changed without touching the record.
      LocalizedStringResource text = change.summary();
      const std::string english = text.resolved();
      text.locale = Locale(language);
      // A key missing from a language would resolve to English, so inequality with the English
      // text is how an untranslated entry shows up.
      EXPECT_NE(text.resolved(), english) << language << " " << text.key;
    }
  }
}

}  // namespace
}  // namespace drevalon
