/*
 * Checks the two bundle explanation rules and the bundle module's registration. Each case builds a
 * list of bundle changes, wraps it in ChangeFacts through factsOf, and runs NewBuildRule or
 * DifferentAppRule. It then inspects the returned Explanation: rule ID, headline key and resolved
 * English text, confidence, specificity, priority and the reasoning list. An identifier change
 * makes DifferentAppRule apply and NewBuildRule decline, and neither rule applies without a
 * version, build or identifier change. The translation case sets the process-wide locale and
 * resets it right after the one evaluation that needs it.
 */
#include "bundle/bundle_rules.h"

#include <gtest/gtest.h>

#include "bundle/bundle_change.h"
#include "bundle/bundle_comparator.h"
#include "bundle/bundle_module.h"
#include "core/localization.h"

namespace drevalon {
namespace {

// Wraps the changes in a result tagged with the "ipa" comparator and turns it into the facts the
// rules evaluate.
ChangeFacts factsOf(std::vector<AnyChange> changes) {
  CompareResult result;
  result.comparatorID = ComparatorID("ipa");
  result.changes = std::move(changes);
  return ChangeFacts(result);
}

// Resolves the headline in the current locale, or gives "(none)" when the rule did not apply, so a
// missing explanation shows up as text in the assertion message.
std::string headlineOf(const std::optional<Explanation>& e) { return e ? drevalonLocalized(e->headline) : "(none)"; }

TEST(NewBuildRule, VersionBuildAndResourcesGiveThePlainHeadline) {
  const auto e = NewBuildRule().evaluate(factsOf(
      {BundleVersionChanged("1.0", "1.1"), BundleBuildChanged("10", "11"), BundleResourcesChanged(0, 0, 3)}));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->ruleID, RuleID("bundle.newBuild"));
  EXPECT_EQ(e->headline.key, "bundle.verdict.newBuild");
  // The headline argument is the version pair 1.0 → 1.1; the build and resources changes add
  // reasoning but no headline text.
  EXPECT_EQ(headlineOf(e), "Probably a new build of the app: version 1.0 \u2192 1.1.");
  EXPECT_EQ(e->confidence, Confidence::likely);
  EXPECT_EQ(e->specificity, 5);
  EXPECT_EQ(e->priority, 0);
  // One reason per change, in the order the changes were given.
  ASSERT_EQ(e->reasoning.size(), 3u);
  EXPECT_EQ(e->reasoning[0].key, "bundle.change.version");
  EXPECT_EQ(e->reasoning[1].key, "bundle.change.build");
  EXPECT_EQ(e->reasoning[2].key, "bundle.change.resources");
}

// With no version change, the build numbers 41 and 42 fill the version slot of the same headline.
TEST(NewBuildRule, ABuildAloneNamesTheBuilds) {
  EXPECT_EQ(headlineOf(NewBuildRule().evaluate(factsOf({BundleBuildChanged("41", "42")}))),
            "Probably a new build of the app: version 41 \u2192 42.");
}

TEST(NewBuildRule, AddedLocalizationsAndFrameworksAreCountedRemovedOnesAreNot) {
  const auto e = NewBuildRule().evaluate(factsOf({BundleVersionChanged("1.0", "2.0"), LocalizationChanged("de", true),
                                                  LocalizationChanged("fr", true), LocalizationChanged("it", false),
                                                  FrameworkChanged("Kit.framework", true)}));
  EXPECT_EQ(e->headline.key, "bundle.verdict.newBuildExtras");
  EXPECT_EQ(headlineOf(e),
            "Probably a new build of the app: version 1.0 \u2192 2.0, 2 new localization(s) and 1 new framework(s).");
  // Only removals beside the version change: both counts are zero, so the plain headline comes
  // back instead of the extras one.
  EXPECT_EQ(headlineOf(NewBuildRule().evaluate(factsOf(
                {BundleVersionChanged("1.0", "2.0"), LocalizationChanged("it", false), FrameworkChanged("K", false)}))),
            "Probably a new build of the app: version 1.0 \u2192 2.0.");
}

// One version change plus six removed localizations make seven changes, so the reasoning is cut to
// five entries.
TEST(NewBuildRule, FiveReasonsAtMost) {
  std::vector<AnyChange> seven{BundleVersionChanged("1", "2")};
  for (const char* l : {"a", "b", "c", "d", "e", "f"}) seven.push_back(LocalizationChanged(l, false));
  EXPECT_EQ(NewBuildRule().evaluate(factsOf(seven))->reasoning.size(), 5u);
}

TEST(DifferentAppRule, AnIdentifierChangeNamesBothAppsAndExcludesTheNewBuild) {
  std::vector<AnyChange> changes{BundleIdentifierChanged("com.example.demo", "com.example.other"),
                                 BundleVersionChanged("1.0", "2.0")};
  for (const char* l : {"a", "b", "c", "d", "e"}) changes.push_back(LocalizationChanged(l, true));
  const ChangeFacts facts = factsOf(changes);
  // Without the identifier change these facts would satisfy NewBuildRule, as the cases above show;
  // here it declines.
  EXPECT_FALSE(NewBuildRule().evaluate(facts));
  const auto e = DifferentAppRule().evaluate(facts);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->ruleID, RuleID("bundle.differentApp"));
  EXPECT_EQ(headlineOf(e), "These are two different apps: com.example.demo vs com.example.other.");
  EXPECT_EQ(e->confidence, Confidence::certain);
  EXPECT_EQ(e->specificity, 6);
  // Seven changes give four reasons, and the identifier change comes first.
  ASSERT_EQ(e->reasoning.size(), 4u);
  EXPECT_EQ(e->reasoning[0].key, "bundle.change.identifier");
}

// Covers the empty list and lists holding only resources, executable, localization, framework or
// minimum OS changes.
TEST(BundleRules, NeitherAppliesWithoutVersionBuildOrIdentifier) {
  for (const auto& changes : std::vector<std::vector<AnyChange>>{
           {},
           {BundleResourcesChanged(1, 0, 0)},
           {ExecutableChanged({"arm64"}, {})},
           {LocalizationChanged("de", true), FrameworkChanged("K", true), MinimumOSChanged("1", "2")}}) {
    const ChangeFacts facts = factsOf(changes);
    EXPECT_FALSE(NewBuildRule().evaluate(facts));
    EXPECT_FALSE(DifferentAppRule().evaluate(facts));
  }
}

TEST(BundleRules, HeadlinesAreTranslated) {
  const std::vector<LocalizedStringResource> texts{
      NewBuildRule().evaluate(factsOf({BundleVersionChanged("1", "2")}))->headline,
      NewBuildRule().evaluate(factsOf({BundleVersionChanged("1", "2"), FrameworkChanged("K", true)}))->headline,
      DifferentAppRule().evaluate(factsOf({BundleIdentifierChanged("a", "b")}))->headline};
  for (const char* language : {"ar", "bn", "de", "es", "fr", "hi", "id", "ja", "ko", "pt", "ru", "tr", "ur", "zh-Hans"}) {
    DrevalonLocale::setCurrent(Locale(language));
    // The extras headline's second argument is a string fixed while the rule runs, so it is built
    // under the locale set here; resetting at once keeps that locale out of the rest of the loop
    // and out of later tests.
    const auto extras = NewBuildRule().evaluate(factsOf({BundleVersionChanged("1", "2"), LocalizationChanged("x", true)}));
    DrevalonLocale::resetForTesting();
    EXPECT_EQ(extras->headline.arguments.size(), 2u);
    // The translated count phrase must differ from the English one.
    EXPECT_NE(std::get<std::string>(extras->headline.arguments[1]), "1 new localization(s)") << language;
    for (const auto& text : texts) {
      LocalizedStringResource translated = text;
      translated.locale = Locale(language);
      // Each headline key must resolve differently in every listed language than in the default
      // locale, so no language may fall back to the English text.
      EXPECT_NE(translated.resolved(), text.resolved()) << language << " " << text.key;
    }
  }
}

TEST(BundleModule, RegistersBothComparatorsAndTheRulePackTwice) {
  ComparatorRegistry registry;
  ExplanationRuleBook rules;
  BundleModule::registerInto(registry, rules);
  // The IPA comparator accepts zip archives and the app comparator accepts application bundles and
  // plain bundles; both share priority 20.
  ASSERT_EQ(registry.comparators().size(), 2u);
  EXPECT_EQ(registry.comparators()[0]->id(), ComparatorID("ipa"));
  EXPECT_EQ(registry.comparators()[0]->priority(), 20);
  EXPECT_EQ(registry.comparators()[0]->supportedTypes(), std::vector<UTType>{UTType::zip()});
  EXPECT_EQ(registry.comparators()[1]->id(), ComparatorID("app"));
  EXPECT_EQ(registry.comparators()[1]->priority(), 20);
  EXPECT_EQ(registry.comparators()[1]->supportedTypes(),
            (std::vector<UTType>{UTType::applicationBundle(), UTType::bundle()}));
  // Both packs start with newBuild and then differentApp; only the IPA pack has a third rule.
  for (const char* id : {"ipa", "app"}) {
    const auto pack = rules.rules(ComparatorID(id));
    // An app archive's result may carry the archive's own findings, which the archive's story explains.
    ASSERT_EQ(pack.size(), std::string(id) == "ipa" ? 3u : 2u);
    EXPECT_EQ(pack[0]->id(), RuleID("bundle.newBuild"));
    EXPECT_EQ(pack[1]->id(), RuleID("bundle.differentApp"));
    if (pack.size() == 3) {
      EXPECT_EQ(pack[2]->id(), RuleID("archive.story"));
    }
  }
}

}  // namespace
}  // namespace drevalon
