/*
 * Tests the change records of a structured comparison. For each record type it checks kind,
 * category, impact, confidence, location, details and the localized summary. It also covers
 * splitting a container path from an item index, the subtrees records carry, and summaries that
 * follow the current comparison locale. A final check requires every translation table in the
 * module bundle to hold every key with the English default's placeholders. EnglishLocale objects
 * set the locale and reset it at scope end, so locale switches stay inside one test.
 */
#include "structured/structured_change.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include <nlohmann/json.hpp>

#include "core/localization.h"
#include "structured/internal/structured_bundle.h"
#include "structured/structured_key_path.h"
#include "english_locale.h"
#include "builders.h"

namespace drevalon {
namespace {

using namespace drevalon::test;

std::vector<std::string> textArguments(const LocalizedStringResource& r) {
  std::vector<std::string> out;
  // std::get throws if an argument holds another alternative, so a non-text summary argument fails
  // the test.
  for (const auto& arg : r.arguments) out.push_back(std::get<std::string>(arg));
  return out;
}

// One row per record type. A location of nullopt means the record must report none.
struct RecordCase {
  std::string name;
  AnyChange change;
  ChangeKind kind;
  ChangeCategory category;
  ChangeImpact impact;
  std::optional<std::string> location;
  std::vector<ChangeDetail> details;
  std::string key;
  std::string english;  // the default template
  std::vector<std::string> arguments;
  std::string resolved;  // in English
};

TEST(StructuredChangeTest, RecordsAnswerAsTheTablesSay) {
  EnglishLocale english;
  // TypeChanged passes kind names ("string", "number") rather than values. Item records pass the
  // value's preview and report the location as path plus "[index]". Only ValueChanged and
  // SerializationFormatChanged carry a detail, the latter keyed "format".
  const std::vector<RecordCase> cases = {
      {"KeyAdded", KeyAdded("$.a", n("1.50")), StructuredChangeKind::keyAdded, ChangeCategory::structure,
       ChangeImpact::minor, "$.a", {}, "structured.change.keyAdded", "Added key %@ with value %@.", {"$.a", "1.50"},
       "Added key $.a with value 1.50."},
      {"KeyRemoved", KeyRemoved("$.a", s("x")), StructuredChangeKind::keyRemoved, ChangeCategory::structure,
       ChangeImpact::minor, "$.a", {}, "structured.change.keyRemoved", "Removed key %@.", {"$.a"}, "Removed key $.a."},
      {"ValueChanged", ValueChanged("$.a", n("1"), n("2")), StructuredChangeKind::valueChanged, ChangeCategory::content,
       ChangeImpact::minor, "$.a", {ChangeDetail{"$.a", "1", "2"}}, "structured.change.valueChanged",
       "%@ changed from %@ to %@.", {"$.a", "1", "2"}, "$.a changed from 1 to 2."},
      {"TypeChanged", TypeChanged("$.t", s("1"), n("1")), StructuredChangeKind::typeChanged, ChangeCategory::structure,
       ChangeImpact::major, "$.t", {}, "structured.change.typeChanged", "%@ changed type from %@ to %@.",
       {"$.t", "string", "number"}, "$.t changed type from string to number."},
      {"ItemAdded", ItemAdded("$.list", 2, a({})), StructuredChangeKind::itemAdded, ChangeCategory::structure,
       ChangeImpact::minor, "$.list[2]", {}, "structured.change.itemAdded", "Added item %@ to %@.",
       {"[0 item(s)]", "$.list"}, "Added item [0 item(s)] to $.list."},
      {"ItemRemoved", ItemRemoved("$", 0, s("gone")), StructuredChangeKind::itemRemoved, ChangeCategory::structure,
       ChangeImpact::minor, "$[0]", {}, "structured.change.itemRemoved", "Removed item %@ from %@.",
       {"\"gone\"", "$"}, "Removed item \"gone\" from $."},
      {"KeysReordered", KeysReordered("$.o"), StructuredChangeKind::keysReordered, ChangeCategory::cosmetic,
       ChangeImpact::cosmetic, "$.o", {}, "structured.change.keysReordered", "Keys in %@ were reordered.", {"$.o"},
       "Keys in $.o were reordered."},
      {"FormattingOnlyChanged", FormattingOnlyChanged(), StructuredChangeKind::formattingOnly, ChangeCategory::cosmetic,
       ChangeImpact::cosmetic, std::nullopt, {}, "structured.change.formattingOnly",
       "Only formatting changed \u2014 the data is identical.", {}, "Only formatting changed \u2014 the data is identical."},
      {"SerializationFormatChanged", SerializationFormatChanged("binary", "XML"),
       StructuredChangeKind::serializationFormat, ChangeCategory::cosmetic, ChangeImpact::cosmetic, std::nullopt,
       {ChangeDetail{"format", "binary", "XML"}}, "structured.change.serializationFormat",
       "Storage format changed from %@ to %@.", {"binary", "XML"}, "Storage format changed from binary to XML."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.change.kind(), c.kind);
    // The kind must agree whether read through AnyChange or through its base record.
    EXPECT_EQ(c.change.base().typeKind(), c.kind);
    EXPECT_EQ(c.change.category(), c.category);
    EXPECT_EQ(c.change.impact(), c.impact);
    EXPECT_EQ(c.change.confidence(), Confidence::certain);
    if (c.location) {
      ASSERT_TRUE(c.change.location().has_value());
      // Every located record here reports a key path, not another location alternative.
      EXPECT_EQ(c.change.location()->alternative(), ChangeLocation::Alternative::keyPath);
      EXPECT_EQ(c.change.location()->text(), *c.location);
    } else {
      EXPECT_FALSE(c.change.location().has_value());
    }
    EXPECT_EQ(c.change.details(), c.details);
    const LocalizedStringResource summary = c.change.summary();
    EXPECT_EQ(summary.key, c.key);
    EXPECT_EQ(summary.defaultValue, c.english);
    EXPECT_EQ(textArguments(summary), c.arguments);
    EXPECT_EQ(summary.bundleURL.filename(), "DrevalonKit_DrevalonStructured.bundle");
    // Resolves against the current locale, set to English by the EnglishLocale above, so the
    // result is the filled default template.
    EXPECT_EQ(drevalonLocalized(summary), c.resolved);
  }
}

TEST(StructuredChangeTest, ItemRecordsKeepPathAndIndexApart) {
  const ItemRemoved removed("$.list", 2, n("7"));
  // path() keeps the container alone and index() the position. Only location() joins them, as
  // "$.list[2]".
  EXPECT_EQ(removed.path(), "$.list");
  EXPECT_EQ(removed.index(), 2);
  EXPECT_EQ(removed.location()->text(), "$.list[2]");
  const ItemAdded added(StructuredKeyPath::root().member("a b"), 0, n("1"));
  // A key containing a space is written in quotes in the path text.
  EXPECT_EQ(added.path(), "$.'a b'");
  EXPECT_EQ(added.location()->text(), "$.'a b'[0]");
}

TEST(StructuredChangeTest, RecordsShareTheSubtreesTheyCarry) {
  const SV tree = o({{"k", a({n("1"), n("2")})}});
  const KeyAdded added("$.x", tree);
  EXPECT_EQ(added.value(), tree);
  const AnyChange copy = added;
  // The copy held in AnyChange still reads the carried subtree, whose preview counts its one key.
  EXPECT_EQ(copy.as<KeyAdded>()->value().preview(), "{1 key(s)}");
}

TEST(StructuredChangeTest, SummariesFollowTheComparisonLocale) {
  // Only resets the locale when the test ends, so the German and Japanese settings below cannot
  // leak into other tests.
  EnglishLocale restoreAfterwards;
  DrevalonLocale::setCurrent(Locale("de"));
  EXPECT_EQ(drevalonLocalized(ValueChanged("$.a", n("1"), n("2")).summary()), "$.a wurde von 1 zu 2 ge\u00e4ndert.");
  DrevalonLocale::setCurrent(Locale("ja"));
  EXPECT_EQ(drevalonLocalized(ItemAdded("$", 1, n("5")).summary()), "$ \u306b\u9805\u76ee 5 \u304c\u8ffd\u52a0\u3055\u308c\u307e\u3057\u305f\u3002");
}

// Every table of the bundle holds every key, with the placeholders of the English default.
TEST(StructuredChangeTest, EveryTranslationHasTheDefaultPlaceholders) {
  // The English templates of every key, including verdict keys no record above uses. Because table
  // size must equal this map's size, an extra key in a table fails as well.
  const std::map<std::string, std::string> defaults = {
      {"structured.change.keyAdded", "Added key %@ with value %@."},
      {"structured.change.keyRemoved", "Removed key %@."},
      {"structured.change.valueChanged", "%@ changed from %@ to %@."},
      {"structured.change.typeChanged", "%@ changed type from %@ to %@."},
      {"structured.change.itemAdded", "Added item %@ to %@."},
      {"structured.change.itemRemoved", "Removed item %@ from %@."},
      {"structured.change.keysReordered", "Keys in %@ were reordered."},
      {"structured.change.formattingOnly", "Only formatting changed \u2014 the data is identical."},
      {"structured.change.serializationFormat", "Storage format changed from %@ to %@."},
      {"structured.verdict.formattingOnly", "The data is identical \u2014 only the formatting changed."},
      {"structured.verdict.serializationOnly", "The data is identical \u2014 the file was converted from %@ to %@."},
      {"structured.verdict.part.added", "%lld added"},
      {"structured.verdict.part.removed", "%lld removed"},
      {"structured.verdict.part.changed", "%lld value(s) changed"},
      {"structured.verdict.keyStory", "Data changed: %@."},
  };
  auto placeholders = [](const std::string& text) {
    // Matches %@ or %lld, optionally positional as %N$. Only the kind in group 2 is kept and then
    // sorted, so a translation may reorder its arguments: "%2$@ … %1$@" yields ["@", "@"], the
    // same as "%@ … %@".
    static const std::regex pattern(R"(%(?:(\d+)\$)?(@|lld))");
    std::vector<std::string> kinds;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
      kinds.push_back((*it)[2]);
    std::sort(kinds.begin(), kinds.end());
    return kinds;
  };
  const auto dir = structured_bundle::moduleBundleURL();
  std::size_t tables = 0;
  // Each file in the bundle directory must parse as JSON, or parse throws. Iteration order is
  // unspecified, so the trace names the failing file.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path());
    const nlohmann::json table = nlohmann::json::parse(in);
    // An ASSERT here stops the whole test at the first table of the wrong size.
    ASSERT_EQ(table.size(), defaults.size());
    for (const auto& [key, english] : defaults) {
      ASSERT_TRUE(table.contains(key)) << key;
      EXPECT_EQ(placeholders(table[key].get<std::string>()), placeholders(english)) << key;
    }
    ++tables;
  }
  // The bundle must hold exactly this many tables, so adding or removing one fails until the count
  // changes.
  EXPECT_EQ(tables, 14u);
}

}  // namespace
}  // namespace drevalon
