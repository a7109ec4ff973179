// Registration of the YAML module, its change record and its strings in every language.
#include "yaml/yaml_module.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/localization.h"
#include "structured/structured_rules.h"
#include "text/text_rules.h"
#include "yaml/yaml_change.h"
#include "yaml/yaml_comparator.h"

namespace drevalon {
namespace {

// Collects each rule's raw identifier in pack order, so a test can compare the order of a pack
// against a plain list of strings.
std::vector<std::string> ruleIDs(const std::vector<RulePtr>& rules) {
  std::vector<std::string> ids;
  for (const RulePtr& r : rules) ids.push_back(r->id().rawValue());
  return ids;
}

// The content is always the three bytes "a:1" in memory, and a fresh random UUID is made on each
// call, so the comparator choice can rest only on the type passed in, never on the name or
// content.
ComparisonItem itemOfType(const UTType& type, const std::string& name) {
  return ComparisonItem(UUID::random(), ComparisonItem::Source::inMemory({'a', ':', '1'}, name), type, name);
}

// Registering into an empty registry must add exactly one comparator, which is a YAMLComparator
// with the id "yaml" and priority 10.
TEST(YAMLModuleTest, RegistersOneComparatorWithItsDescriptor) {
  ComparatorRegistry registry;
  ExplanationRuleBook rules = ExplanationRuleBook::core();
  YAMLModule::registerInto(registry, rules);

  ASSERT_EQ(registry.comparators().size(), 1u);
  const auto& comparator = registry.comparators()[0];
  EXPECT_NE(dynamic_cast<const YAMLComparator*>(comparator.get()), nullptr);
  EXPECT_EQ(comparator->id().rawValue(), "yaml");
  EXPECT_EQ(YAMLComparator::staticID().rawValue(), "yaml");
  EXPECT_EQ(comparator->priority(), 10);
  // The type known by its identifier, then the type of the extension "yaml": here the same type.
  EXPECT_EQ(comparator->supportedTypes(), (std::vector<UTType>{UTType::yaml(), UTType::yaml()}));
  // The default match confidence, whatever the pair.
  const ComparisonPair pair(itemOfType(UTType::png(), "a.png"), itemOfType(UTType::pdf(), "b.pdf"));
  // The pair is a PNG and a PDF, neither of them YAML, and the confidence is still supported.
  EXPECT_EQ(comparator->confidence(pair), MatchConfidence::supported);
}

TEST(YAMLModuleTest, ThePackHoldsTheStructuredRulesThenTheTextRules) {
  ComparatorRegistry registry;
  ExplanationRuleBook rules = ExplanationRuleBook::core();
  // The universal count is taken before registration, so the size check holds whatever the core
  // book contains: the YAML pack is six rules of its own followed by the universal ones.
  const std::size_t universal = rules.universal().size();
  YAMLModule::registerInto(registry, rules);

  const std::vector<RulePtr> pack = rules.rules(ComparatorID("yaml"));
  ASSERT_EQ(pack.size(), 6 + universal);
  // Only the first six entries are compared, so the order is three structured rules, then three
  // text rules, with the universal rules after them.
  EXPECT_EQ(ruleIDs({pack.begin(), pack.begin() + 6}),
            (std::vector<std::string>{"structured.formattingOnly", "structured.serializationOnly", "structured.keyStory",
                                      "text.whitespaceOnly", "text.encodingOnly", "text.paragraphStory"}));
  // Nothing is added for other ids.
  EXPECT_EQ(rules.rules(ComparatorID("text")).size(), universal);
  // The text and json ids still hold only the universal rules.
  EXPECT_EQ(rules.rules(ComparatorID("json")).size(), universal);
}

TEST(YAMLModuleTest, ContentTypesChooseTheComparator) {
  ComparatorRegistry registry;
  // An empty rule book, unlike core() above, shows that choosing a comparator does not depend on
  // the rules present.
  ExplanationRuleBook rules;
  YAMLModule::registerInto(registry, rules);
  const struct {
    std::string a;
    std::string b;
    std::string expected;
  } cases[] = {
      {"a.yaml", "b.yaml", "yaml"},
      {"a.yml", "b.YAML", "yaml"},
      {"a.yaml", "b.yml", "yaml"},
      {"a.txt", "b.txt", "generic"},  // plain text is not YAML
      {"a.json", "b.json", "generic"},
      {"a.yaml", "b.png", "generic"},  // a pair of two kinds
  };
  // Types come from the name alone.
  const auto typeOf = [](const std::string& name) {
    // substr(1) drops the leading dot of the extension, so "a.yml" gives "yml". The optional is
    // dereferenced without a check, so every name in the cases must have an extension that maps to
    // a type.
    return *UTType::fromFilenameExtension(std::filesystem::path(name).extension().string().substr(1));
  };
  for (const auto& c : cases) {
    const ComparisonPair pair(itemOfType(typeOf(c.a), c.a), itemOfType(typeOf(c.b), c.b));
    // Both items must be YAML for "yaml" to be chosen; the mixed pair and the non-YAML pairs fall
    // to "generic". Extensions differing in case, such as "yml" and "YAML", still pick yaml. The
    // names are streamed so that a failure shows which case broke.
    EXPECT_EQ(registry.comparator(pair)->id().rawValue(), c.expected) << c.a << " " << c.b;
  }
}

TEST(YAMLModuleTest, ParseLimitedRecord) {
  // English is set first, so the rendered summary must equal the default value with the reason put
  // in place of %@.
  DrevalonLocale::setCurrent(Locale("en"));
  const AnyChange change = YAMLParseLimited("multi-document YAML");
  EXPECT_EQ(change.kind().rawValue(), "yaml.parseLimited");
  EXPECT_EQ(YAMLParseLimited::staticKind(), YAMLChangeKind::parseLimited);
  EXPECT_EQ(change.category(), ChangeCategory::metadata);
  EXPECT_EQ(change.impact(), ChangeImpact::none);
  EXPECT_EQ(change.confidence(), Confidence::possible);
  // A parse-limited record carries no location and no details, only its summary.
  EXPECT_EQ(change.location(), std::nullopt);
  EXPECT_TRUE(change.details().empty());
  const LocalizedStringResource summary = change.summary();
  EXPECT_EQ(summary.key, "yaml.change.parseLimited");
  EXPECT_EQ(summary.defaultValue, "This YAML uses %@; compared as plain text instead.");
  // The summary's strings are looked up in the YAML module's own bundle, not in a shared one.
  EXPECT_EQ(summary.bundleURL.filename(), "DrevalonKit_DrevalonYAML.bundle");
  EXPECT_EQ(drevalonLocalized(summary), "This YAML uses multi-document YAML; compared as plain text instead.");
  // The reason goes in as it is, in every language.
  DrevalonLocale::setCurrent(Locale("de"));
  // Only the locale changes here. The same summary renders the German template with the English
  // reason inserted unchanged.
  EXPECT_EQ(drevalonLocalized(summary), "Dieses YAML verwendet multi-document YAML; stattdessen als reiner Text verglichen.");
  // The locale is reset so that later tests do not inherit German.
  DrevalonLocale::resetForTesting();
}

TEST(YAMLModuleTest, EveryLanguageTranslatesEveryKeyWithItsPlaceholders) {
  const std::vector<std::pair<std::string, std::string>> keys = {
      {"yaml.progress.parsing", "Parsing YAML\u2026"},
      {"yaml.change.parseLimited", "This YAML uses %@; compared as plain text instead."},
  };
  // Each of these fourteen languages must have its own table file in the module bundle.
  const char* languages[] = {"ru", "zh-Hans", "hi", "es", "fr", "ar", "bn", "pt", "ur", "id", "de", "ja", "tr", "ko"};
  for (const char* language : languages) {
    SCOPED_TRACE(language);
    // The table path is the module bundle URL joined with "<language>.json".
    std::ifstream in(yaml_bundle::moduleBundleURL() / (std::string(language) + ".json"));
    ASSERT_TRUE(in) << "missing table";
    const nlohmann::json table = nlohmann::json::parse(in);
    ASSERT_TRUE(table.is_object());
    // The size must equal the key count, so a table with extra keys fails just as one with missing
    // keys does.
    EXPECT_EQ(table.size(), keys.size());
    for (const auto& [key, english] : keys) {
      ASSERT_TRUE(table.contains(key)) << key;
      const std::string text = table[key].get<std::string>();
      // A text equal to the English one counts as untranslated.
      EXPECT_NE(text, english) << key;
      const auto count = [](const std::string& s, std::string_view what) {
        std::size_t n = 0;
        // Each search restarts one character past the last hit, so overlapping matches are counted
        // too.
        for (std::size_t i = s.find(what); i != std::string::npos; i = s.find(what, i + 1)) ++n;
        return n;
      };
      EXPECT_EQ(count(text, "%@"), count(english, "%@")) << key;
      // Counting bare "%" as well catches stray percent signs. For example, the text "%@ %"
      // against the English "%@" has one "%@" on both sides but two "%" against one, so it fails.
      EXPECT_EQ(count(text, "%"), count(english, "%")) << key;
    }
  }
}

}  // namespace
}  // namespace drevalon
