// The XML module: registration, the story rule, the bundle, and the comparator on real file pairs
// through a real CompareService.
#include "xml/xml_module.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/compare_service.h"
#include "core/drevalon_error.h"
#include "core/localization.h"
#include "platform/cancellation.h"
#include "test_support/temp_dir.h"
#include "xml/xml_change.h"
#include "xml/xml_comparator.h"
#include "xml/xml_rules.h"
#include "xml/xml_test_support.h"

namespace drevalon {
namespace {

using xml_test::bytesOf;
using xml_test::describe;
using Bytes = std::vector<std::uint8_t>;

// Only the type matters here; the in-memory content <a/> and the name x are fixed because registry
// selection and confidence are checked by type alone.
ComparisonItem itemOfType(const UTType& type) {
  return ComparisonItem(UUID::random(), ComparisonItem::Source::inMemory({'<', 'a', '/', '>'}, "x"), type, "x");
}

class XMLModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { DrevalonLocale::setCurrent(Locale("en")); }
  void TearDown() override { DrevalonLocale::resetForTesting(); }

  // Writes the bytes as a real file in the temporary directory and builds the item from its path,
  // so the display name and the type come from the file name.
  ComparisonItem file(const std::string& name, const Bytes& content) {
    const auto path = dir.path() / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    return ComparisonItem::fromURL(path);
  }

  // A registry holding only what the XML module registers, the core rules extended by it, and a
  // cache of 1 << 20, which is 1 048 576.
  static CompareService service() {
    ComparatorRegistry registry;
    ExplanationRuleBook rules = ExplanationRuleBook::core();
    XMLModule::registerInto(registry, rules);
    return CompareService(std::move(registry), std::move(rules), std::make_shared<ComparisonCache>(1 << 20));
  }

  // progress and partials count stream events; error keeps the text of an exception thrown while
  // the stream is drained.
  struct Run {
    std::vector<ProgressUpdate> progress;
    int partials = 0;
    std::optional<Verdict> verdict;
    std::optional<std::string> error;
  };

  // Drains the stream until next returns nothing. An exception from next ends the loop, so a
  // failed comparison gives an error and no verdict.
  static Run run(const ComparisonItem& a, const ComparisonItem& b) {
    Run r;
    const CompareService svc = service();  // outlives the stream, whose worker uses it
    auto stream = svc.compare(a, b, ComparisonOptions{});
    try {
      while (auto event = stream.next()) {
        if (event->progress()) r.progress.push_back(*event->progress());
        if (event->partialChanges()) ++r.partials;
        if (event->verdict()) r.verdict = *event->verdict();
      }
    } catch (const std::exception& e) {
      r.error = e.what();
    }
    return r;
  }

  // Used when the comparator is called directly, without CompareService or its stream.
  static ComparisonContext quietContext() {
    return ComparisonContext(ComparisonOptions{}, std::make_shared<ComparisonCache>(1024), nullptr, nullptr);
  }

  test_support::TempDir dir;
};

TEST_F(XMLModuleTest, RegistersTheComparatorAndItsStoryRule) {
  ComparatorRegistry registry;
  ExplanationRuleBook rules = ExplanationRuleBook::core();
  // Taken before registration, so the check below can tell the module's own rule apart from the
  // universal ones.
  const std::size_t universal = rules.universal().size();
  XMLModule::registerInto(registry, rules);

  ASSERT_EQ(registry.comparators().size(), 1u);
  const auto& comparator = registry.comparators()[0];
  EXPECT_NE(dynamic_cast<const XMLComparator*>(comparator.get()), nullptr);
  EXPECT_EQ(comparator->id().rawValue(), "xml");
  EXPECT_EQ(XMLComparator::staticID().rawValue(), "xml");
  EXPECT_EQ(comparator->supportedTypes(), std::vector<UTType>{UTType::xml()});
  EXPECT_EQ(comparator->priority(), 5);
  // Even a PNG/PDF pair gets supported, so this confidence does not filter by type; the selection
  // checks below do that through the registry.
  EXPECT_EQ(comparator->confidence(ComparisonPair(itemOfType(UTType::png()), itemOfType(UTType::pdf()))),
            MatchConfidence::supported);

  // The XML rule pack is the story rule first, then the universal rules; another comparator such
  // as json gets only the universal ones.
  const auto pack = rules.rules(ComparatorID("xml"));
  ASSERT_EQ(pack.size(), 1 + universal);
  EXPECT_EQ(pack[0]->id().rawValue(), "xml.story");
  EXPECT_NE(dynamic_cast<const XMLStoryRule*>(pack[0].get()), nullptr);
  EXPECT_EQ(rules.rules(ComparatorID("json")).size(), universal);

  // Chosen for XML pairs by file name, not for others.
  const std::pair<const char*, const char*> cases[] = {{"a.xml", "xml"}, {"a.txt", "generic"}};
  for (const auto& [name, expected] : cases) {
    // substr(1) drops the leading dot, so ".xml" becomes "xml" before the type lookup.
    const UTType type = *UTType::fromFilenameExtension(std::filesystem::path(name).extension().string().substr(1));
    EXPECT_EQ(registry.comparator(ComparisonPair(itemOfType(type), itemOfType(type)))->id().rawValue(), expected) << name;
  }
}


// Gives ChangeFacts a result labelled xml with chosen changes, so the story rule can be tested
// without running a comparison.
CompareResult resultWith(std::vector<AnyChange> changes) {
  CompareResult r;
  r.comparatorID = ComparatorID("xml");
  r.changes = std::move(changes);
  return r;
}

// The headline joins only the nonzero parts in the order added, removed, changed, with "and"
// before the last. Attribute and text changes both count as values: in "all three parts", one of
// each makes 2.
TEST_F(XMLModuleTest, TheStoryCountsElementsAndValues) {
  const struct {
    std::string name;
    std::vector<AnyChange> changes;
    std::optional<std::string> headline;
  } cases[] = {
      {"no change", {}, std::nullopt},
      {"two added and a text", {ElementAdded("/r/a"), TextContentChanged("/r/t", "x", "y"), ElementAdded("/r/b")},
       "The XML document changed: 2 element(s) added and 1 value(s) changed."},
      {"all three parts",
       {ElementRemoved("/r/x"), AttributeChanged("/r", "k", "1", std::nullopt), ElementAdded("/r/a"),
        TextContentChanged("/r", "", "t")},
       "The XML document changed: 1 element(s) added, 1 element(s) removed and 2 value(s) changed."},
      {"removed only", {ElementRemoved("/r/x")}, "The XML document changed: 1 element(s) removed."},
  };
  const XMLStoryRule rule;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Explanation> e = rule.evaluate(ChangeFacts(resultWith(c.changes)));
    ASSERT_EQ(e.has_value(), c.headline.has_value());
    if (!e) continue;
    EXPECT_EQ(e->ruleID.rawValue(), "xml.story");
    EXPECT_EQ(e->headline.key, "xml.verdict.story");
    EXPECT_EQ(drevalonLocalized(e->headline), *c.headline);
    EXPECT_EQ(e->confidence, Confidence::certain);
    EXPECT_EQ(e->specificity, 3);
    EXPECT_EQ(e->priority, 0);
    ASSERT_EQ(e->reasoning.size(), c.changes.size());
    // Reasoning holds one entry per change, in the same order, each with the key of that change's
    // summary.
    for (std::size_t i = 0; i < c.changes.size(); ++i) EXPECT_EQ(e->reasoning[i].key, c.changes[i].summary().key);
  }
}

TEST_F(XMLModuleTest, TheStoryGivesTheFirstFourSummariesAndFollowsTheComparisonLocale) {
  std::vector<AnyChange> five;
  // Five additions, one more than the reasoning keeps.
  for (int i = 0; i < 5; ++i) five.emplace_back(ElementAdded("/r/e" + std::to_string(i)));
  const std::optional<Explanation> e = XMLStoryRule().evaluate(ChangeFacts(resultWith(five)));
  ASSERT_TRUE(e);
  // Reasoning stops at four summaries, while the German headline below still counts all five.
  ASSERT_EQ(e->reasoning.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(drevalonLocalized(e->reasoning[i]), "Added element /r/e" + std::to_string(i) + ".");

  // Other kinds are not counted.
  EXPECT_FALSE(XMLStoryRule().evaluate(ChangeFacts(resultWith({}))));

  // Evaluation reads the current locale at that moment, so the same facts now give a German
  // headline.
  DrevalonLocale::setCurrent(Locale("de"));
  const std::optional<Explanation> german = XMLStoryRule().evaluate(ChangeFacts(resultWith(five)));
  ASSERT_TRUE(german);
  EXPECT_EQ(drevalonLocalized(german->headline), "Das XML-Dokument wurde geändert: 5 Element(e) hinzugefügt.");
}

TEST_F(XMLModuleTest, EveryTextIsTranslatedWithItsPlaceholders) {
  // Each template is paired with its placeholder count, which sets how many arguments to supply.
  const std::vector<std::pair<LocalizedStringResource, int>> resources = {
      {xml_bundle::resource("xml.progress.parsing", "Parsing XML\u2026"), 0},
      {xml_bundle::resource("xml.change.elementAdded", "Added element %@."), 1},
      {xml_bundle::resource("xml.change.elementRemoved", "Removed element %@."), 1},
      {xml_bundle::resource("xml.change.attributeChanged", "Attribute %@ changed from %@ to %@."), 3},
      {xml_bundle::resource("xml.change.textChanged", "Text of %@ changed."), 1},
      {xml_bundle::resource("xml.verdict.part.added", "%lld element(s) added"), 1},
      {xml_bundle::resource("xml.verdict.part.removed", "%lld element(s) removed"), 1},
      {xml_bundle::resource("xml.verdict.part.edited", "%lld value(s) changed"), 1},
      {xml_bundle::resource("xml.verdict.story", "The XML document changed: %@."), 1},
  };
  // For %lld templates the arguments are the number 4242, and for the others distinct markers
  // <arg0>, <arg1> and so on, so each argument can be found again in the output.
  for (const char* language : {"ar", "bn", "de", "es", "fr", "hi", "id", "ja", "ko", "pt", "ru", "tr", "ur", "zh-Hans"}) {
    for (const auto& [resource, placeholders] : resources) {
      SCOPED_TRACE(std::string(language) + " " + resource.key);
      LocalizedStringResource translated = resource;
      translated.locale = Locale(language);
      translated.arguments.clear();
      for (int i = 0; i < placeholders; ++i) {
        if (resource.defaultValue.find("%lld") != std::string::npos) {
          translated.arguments.emplace_back(std::int64_t{4242});
        } else {
          translated.arguments.emplace_back("<arg" + std::to_string(i) + ">");
        }
      }
      const std::string text = translated.resolved();
      // Different from the English formatting, so a translation was resolved for the language
      // rather than the default text.
      EXPECT_NE(text, formatTemplate(resource.defaultValue, translated.arguments));
      std::size_t from = 0;
      // Each search starts after the previous match, so an argument missing from the translation
      // or found before the previous one fails the test.
      for (int i = 0; i < placeholders; ++i) {
        const std::string expected = resource.defaultValue.find("%lld") != std::string::npos ? "4242" : "<arg" + std::to_string(i) + ">";
        const std::size_t at = text.find(expected, from);
        ASSERT_NE(at, std::string::npos) << text;
        from = at + expected.size();  // in order
      }
    }
  }
}

struct PairCase {
  std::string name;
  std::string a;
  std::string b;
  std::vector<std::string> changes;
  std::string headline;
};

// The catalog has a declaration and indentation. In the first case only layout, attribute order
// and a comment differ, which gives no records, yet the result is not identical and the generic
// headline is used.
TEST_F(XMLModuleTest, RealPairsGiveTheirChangesAndVerdicts) {
  const std::string catalog =
      "<?xml version=\"1.0\"?>\n<catalog>\n  <book id=\"bk101\" lang=\"en\">\n    <title>Sea</title>\n  </book>\n"
      "  <book id=\"bk102\"><title>Sky</title></book>\n</catalog>\n";
  const PairCase cases[] = {
      {"white space, attribute order and comments only", catalog,
       "<catalog><!-- reformatted --><book lang='en' id='bk101'><title>Sea</title></book><book id='bk102'>"
       "<title>Sky</title></book></catalog>",
       {}, "The items differ, but no specific changes were identified."},
      {"two added and one changed text", catalog,
       "<catalog><book id=\"bk101\" lang=\"en\"><title>Sea!</title></book><book id=\"bk102\"><title>Sky</title></book>"
       "<book id=\"bk103\"/><book id=\"bk104\"/></catalog>",
       {"xml.textChanged@/catalog/book[bk101]/title", "xml.elementAdded@/catalog/book[bk103]",
        "xml.elementAdded@/catalog/book[bk104]"},
       "The XML document changed: 2 element(s) added and 1 value(s) changed."},
      {"attribute and removal", catalog,
       "<catalog><book id=\"bk101\" lang=\"fr\"><title>Sea</title></book></catalog>",
       {"xml.attributeChanged@/catalog/book[bk101]", "xml.elementRemoved@/catalog/book[bk102]"},
       "The XML document changed: 1 element(s) removed and 1 value(s) changed."},
      {"config with namespaces", "<c:config xmlns:c='urn:c'><server name='web' port='80'/></c:config>",
       "<c:config xmlns:c='urn:c'><server name='web' port='8080'/><server name='db' port='5432'/></c:config>",
       {"xml.attributeChanged@/c:config/server[web]", "xml.elementAdded@/c:config/server[db]"},
       "The XML document changed: 1 element(s) added and 1 value(s) changed."},
  };
  int index = 0;
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A numbered prefix keeps each case's files apart in the shared temporary directory.
    const std::string prefix = std::to_string(index++);
    const Run r = run(file(prefix + "a.xml", bytesOf(c.a)), file(prefix + "b.xml", bytesOf(c.b)));
    ASSERT_FALSE(r.error) << *r.error;
    ASSERT_TRUE(r.verdict);
    const CompareResult& result = r.verdict->result;
    EXPECT_EQ(result.comparatorID.rawValue(), "xml");
    EXPECT_EQ(describe(result.changes), c.changes);
    EXPECT_EQ(drevalonLocalized(r.verdict->headline), c.headline);
    EXPECT_TRUE(r.verdict->insights.empty());
    EXPECT_FALSE(result.identical);
    EXPECT_FALSE(result.truncated);
    EXPECT_EQ(result.items.a.displayName, prefix + "a.xml");
    // The After item's byte size is the length of the written string.
    EXPECT_EQ(result.items.b.byteSize, static_cast<std::int64_t>(c.b.size()));
    const auto* payload = result.payloadAs<XMLDiffPayload>();
    ASSERT_NE(payload, nullptr);
    // The payload holds both parsed trees, equal to what the test parser makes of the same text.
    EXPECT_EQ(payload->old, xml_test::parse(c.a));
    EXPECT_EQ(payload->new_, xml_test::parse(c.b));
    EXPECT_EQ(payload->typeName(), "xml");
    // Exactly one progress stage, without a fraction; no partial changes.
    ASSERT_EQ(r.progress.size(), 1u);
    EXPECT_EQ(r.progress[0].stage.key, "xml.progress.parsing");
    EXPECT_EQ(r.progress[0].stage.defaultValue, "Parsing XML\u2026");
    EXPECT_EQ(r.progress[0].fraction, std::nullopt);
    EXPECT_EQ(r.partials, 0);
  }
}

// A failure names the side and the file in quotes, then the parser's message. When both sides are
// broken, the Before side is reported.
TEST_F(XMLModuleTest, AnUnreadableSideFailsWithItsMessageBeforeSideFirst) {
  const struct {
    std::string name;
    std::string a;
    std::string b;
    std::string error;
  } cases[] = {
      {"Before unclosed", "<a>", "<a/>", "Not well-formed XML"},
      {"both broken: Before wins", "<a>", "", "Not well-formed XML"},
      {"After has two roots", "<a/>", "<a/><b/>", "Not well-formed XML"},
      {"After empty", "<a/>", "", "Not well-formed XML"},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string prefix = "f" + std::to_string(index++);
    const Run r = run(file(prefix + "a.xml", bytesOf(c.a)), file(prefix + "b.xml", bytesOf(c.b)));
    EXPECT_FALSE(r.verdict);
    ASSERT_TRUE(r.error);
    // rfind with position 0 checks only whether the case name starts with After, which picks the
    // side expected in the message.
    const std::string side = c.name.rfind("After", 0) == 0 ? "The After file \u201c" + prefix + "b.xml"
                                                          : "The Before file \u201c" + prefix + "a.xml";
    EXPECT_EQ(*r.error, side + "\u201d cannot be read: " + c.error);
  }

  // The Before failure wins over a missing After file: b's bytes are never parsed.
  const ComparisonItem absent(UUID::random(), ComparisonItem::Source::url(dir.path() / "absent.xml"), UTType::xml(),
                              "absent.xml");
  // Reaching the absent file throws a filesystem error, as the second call shows, so the
  // DrevalonError in the first call comes from the Before side before After is read.
  EXPECT_THROW(XMLComparator().compare(ComparisonPair(file("bad.xml", bytesOf("<x")), absent), quietContext()),
               DrevalonError);
  EXPECT_THROW(XMLComparator().compare(ComparisonPair(file("good.xml", bytesOf("<x/>")), absent), quietContext()),
               std::filesystem::filesystem_error);
}

// The stop is requested before compare starts, and the scope makes the token current for the call,
// which then throws instead of returning a result.
TEST_F(XMLModuleTest, ACancelledComparisonEndsWithTheCancellationError) {
  const ComparisonPair pair(file("c.xml", bytesOf("<a>1</a>")), file("d.xml", bytesOf("<a>2</a>")));
  std::stop_source source;
  source.request_stop();
  StopTokenScope scope(source.get_token());
  EXPECT_THROW(XMLComparator().compare(pair, quietContext()), CancellationError);
}

// Both sides come from memory; display names come from the in-memory sources, and the elapsed time
// must be above zero.
TEST_F(XMLModuleTest, InMemoryItemsAreComparedLikeFiles) {
  const ComparisonItem a(UUID::random(), ComparisonItem::Source::inMemory(bytesOf("<r v='1'/>"), "before"), UTType::xml(),
                         "before");
  const ComparisonItem b(UUID::random(), ComparisonItem::Source::inMemory(bytesOf("<r v='2'/>"), "after"), UTType::xml(),
                         "after");
  const CompareResult r = XMLComparator().compare(ComparisonPair(a, b), quietContext());
  EXPECT_EQ(describe(r.changes), std::vector<std::string>{"xml.attributeChanged@/r"});
  EXPECT_EQ(r.items.a.displayName, "before");
  EXPECT_EQ(r.items.b.displayName, "after");
  EXPECT_GT(r.elapsed.count(), 0);
}

}  // namespace
}  // namespace drevalon
