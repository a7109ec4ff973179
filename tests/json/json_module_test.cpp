/*
 * Checks that JSONModule::registerInto adds two comparators to a registry, JSON then property
 * list, each with its id, one supported type, priority 10 and its concrete class. It also checks
 * that each comparator gets its own copy of the three structured explanation rules, placed ahead
 * of the universal ones. It then checks how the registry picks a comparator from the two items'
 * content types, and that the module's progress texts resolve from its own bundle. The helpers
 * ruleIDs and itemOfType build id lists to compare and in-memory items that differ only by their
 * type.
 */
#include "json/json_module.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/localization.h"
#include "json/json_comparator.h"
#include "json/plist_comparator.h"
#include "structured/structured_rules.h"

namespace drevalon {
namespace {

// Keeps the rules' order, so whole rule lists can be compared as plain vectors of id strings.
std::vector<std::string> ruleIDs(const std::vector<RulePtr>& rules) {
  std::vector<std::string> ids;
  for (const RulePtr& r : rules) ids.push_back(r->id().rawValue());
  return ids;
}

// Every item holds the same two bytes "{}" named "x"; only the type passed in varies, so any
// difference in the chosen comparator comes from that type.
ComparisonItem itemOfType(const UTType& type) {
  return ComparisonItem(UUID::random(), ComparisonItem::Source::inMemory({'{', '}'}, "x"), type, "x");
}

TEST(JSONModuleTest, RegistersBothComparatorsInOrderWithTheirDescriptors) {
  ComparatorRegistry registry;
  ExplanationRuleBook rules = ExplanationRuleBook::core();
  JSONModule::registerInto(registry, rules);

  const auto& comparators = registry.comparators();
  // Order matters here: the json comparator must be registered before the plist one.
  ASSERT_EQ(comparators.size(), 2u);
  EXPECT_EQ(comparators[0]->id().rawValue(), "json");
  EXPECT_EQ(comparators[0]->supportedTypes(), std::vector<UTType>{UTType::json()});
  EXPECT_EQ(comparators[0]->priority(), 10);
  // The dynamic_cast checks the concrete class behind the id, so a comparator with the right id
  // but the wrong class still fails.
  EXPECT_NE(dynamic_cast<const JSONComparator*>(comparators[0].get()), nullptr);
  EXPECT_EQ(comparators[1]->id().rawValue(), "plist");
  EXPECT_EQ(comparators[1]->supportedTypes(), std::vector<UTType>{UTType::propertyList()});
  EXPECT_EQ(comparators[1]->priority(), 10);
  EXPECT_NE(dynamic_cast<const PlistComparator*>(comparators[1].get()), nullptr);

  // The default match confidence: supported for any pair, even one of other types.
  const ComparisonPair pair(itemOfType(UTType::png()), itemOfType(UTType::pdf()));
  for (const auto& c : comparators) EXPECT_EQ(c->confidence(pair), MatchConfidence::supported);
}

TEST(JSONModuleTest, EachPackHoldsExactlyItsOwnStructuredRules) {
  ComparatorRegistry registry;
  ExplanationRuleBook rules = ExplanationRuleBook::core();
  // The universal count is taken before registering, so each pack's expected size below is the
  // three module rules plus these.
  const std::size_t universal = rules.universal().size();
  JSONModule::registerInto(registry, rules);

  const std::vector<std::string> expected = {"structured.formattingOnly", "structured.serializationOnly",
                                             "structured.keyStory"};
  const auto jsonRules = rules.rules(ComparatorID("json"));
  const auto plistRules = rules.rules(ComparatorID("plist"));
  // Each pack lists the structured rules first and the universal ones after them; the begin()+3
  // slices below depend on that order.
  ASSERT_EQ(jsonRules.size(), 3 + universal);
  ASSERT_EQ(plistRules.size(), 3 + universal);
  EXPECT_EQ(ruleIDs({jsonRules.begin(), jsonRules.begin() + 3}), expected);
  EXPECT_EQ(ruleIDs({plistRules.begin(), plistRules.begin() + 3}), expected);
  EXPECT_EQ(ruleIDs(StructuredRules::all()), expected);
  // Two separately obtained lists: no rule object is shared between the packs.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NE(jsonRules[i].get(), plistRules[i].get()) << i;
  // Nothing for other ids.
  EXPECT_EQ(rules.rules(ComparatorID("yaml")).size(), universal);
}

TEST(JSONModuleTest, ContentTypesChooseTheComparators) {
  ComparatorRegistry registry;
  // An empty rule book is enough here, since only comparator selection is tested.
  ExplanationRuleBook rules;
  JSONModule::registerInto(registry, rules);
  const struct {
    const UTType& a;
    const UTType& b;
    std::string expected;
  } cases[] = {
      {UTType::json(), UTType::json(), "json"},
      {UTType::propertyList(), UTType::propertyList(), "plist"},
      {UTType::xmlPropertyList(), UTType::binaryPropertyList(), "plist"},  // conform to property lists
      {UTType::propertyList(), UTType::xmlPropertyList(), "plist"},
      {UTType::json(), UTType::plainText(), "generic"},
      {UTType::json(), UTType::propertyList(), "generic"},
      {UTType::png(), UTType::png(), "generic"},
  };
  // Types that conform to property lists pick "plist" even when the two sides differ (XML vs
  // binary), while json against propertyList, or png against png, falls to "generic".
  for (const auto& c : cases) {
    const ComparisonPair pair(itemOfType(c.a), itemOfType(c.b));
    EXPECT_EQ(registry.comparator(pair)->id().rawValue(), c.expected) << c.a.identifier() << " / " << c.b.identifier();
  }
  // Types from file names, as the application makes them.
  for (const auto& [name, expected] : {std::pair<const char*, const char*>{"a.plist", "plist"}, {"a.json", "json"}}) {
    // For "a.plist", extension() gives ".plist" and substr(1) drops the dot, so the lookup gets
    // "plist"; the dereference expects the lookup to find a type.
    const UTType type = *UTType::fromFilenameExtension(std::filesystem::path(name).extension().string().substr(1));
    EXPECT_EQ(registry.comparator(ComparisonPair(itemOfType(type), itemOfType(type)))->id().rawValue(), expected);
  }
}

TEST(JSONModuleTest, ProgressTextsComeFromTheModulesBundle) {
  const LocalizedStringResource json = json_bundle::resource("json.progress.parsing", "Parsing JSON\u2026");
  const LocalizedStringResource plist = json_bundle::resource("plist.progress.parsing", "Parsing property list\u2026");
  // The resource must point at the module's own bundle, not the main one.
  EXPECT_EQ(json.bundleURL.filename(), "DrevalonKit_DrevalonJSON.bundle");
  // In each listed language, both texts must differ from their English default and still end with
  // the ellipsis.
  for (const char* language : {"ar", "bn", "de", "es", "fr", "hi", "id", "ja", "ko", "pt", "ru", "tr", "ur", "zh-Hans"}) {
    for (const LocalizedStringResource* r : {&json, &plist}) {
      LocalizedStringResource translated = *r;
      translated.locale = Locale(language);
      const std::string text = translated.resolved();
      EXPECT_NE(text, r->defaultValue) << language << " " << r->key;
      EXPECT_TRUE(text.ends_with("\u2026")) << language << " " << r->key;
    }
  }
  // Spot checks: German gives its own translation, while English resolves to the default text.
  LocalizedStringResource german = json;
  german.locale = Locale("de");
  EXPECT_EQ(german.resolved(), "JSON wird analysiert\u2026");
  LocalizedStringResource english = plist;
  english.locale = Locale("en");
  EXPECT_EQ(english.resolved(), "Parsing property list\u2026");
}

}  // namespace
}  // namespace drevalon
