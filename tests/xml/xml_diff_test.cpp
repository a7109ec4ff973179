/*
 * Tests the XML tree diff, in which two parsed trees go to diffElements and it appends change
 * records to a list, starting from a given path. The local diff helper parses both strings with
 * the test parser and starts the path at "/" plus the old root's name. describe turns records into
 * strings such as xml.textChanged@/r/t, so the table test compares both kinds and order. Other
 * tests check each record's fields and English summaries, the path segments and matching keys, the
 * collector cap, linear time on wide and deep trees, and shared path storage. The fixture sets
 * English before each test and resets the locale after it.
 */
#include "xml/xml_diff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/change_record.h"
#include "core/explanation.h"
#include "core/localization.h"
#include "xml/xml_change.h"
#include "xml/xml_path.h"
#include "xml/xml_rules.h"
#include "xml/xml_test_support.h"

namespace drevalon {
namespace {

using xml_test::describe;
using xml_test::parse;

// The root path comes from the old tree only, so when canonically equal roots pair, records carry
// the old spelling, for example /café/c even though the new root is spelled with a combining
// accent.
std::vector<AnyChange> diff(const std::string& a, const std::string& b) {
  const XMLNode old = parse(a);
  const XMLNode new_ = parse(b);
  std::vector<AnyChange> changes;
  diffElements(old, new_, "/" + old.name, changes);
  return changes;
}

class XMLDiffTest : public ::testing::Test {
 protected:
  // Summaries are compared as English text, so the locale is fixed here and reset afterwards so
  // that no later test inherits it.
  void SetUp() override { DrevalonLocale::setCurrent(Locale("en")); }
  void TearDown() override { DrevalonLocale::resetForTesting(); }
};

// changes lists the expected describe strings in record order; an empty list means the two trees
// must produce no record at all.
struct DiffCase {
  std::string name;
  std::string old;
  std::string new_;
  std::vector<std::string> changes;
};

TEST_F(XMLDiffTest, RecordsFollowThePairingAndTheirOrder) {
  // Each case pins one pairing rule. In "attributes by name", a is removed, b changes and c is
  // added, giving three attributeChanged records on /r. In the order case, p[1]/q comes before
  // p[2] even though the new side lists p[2] first, so descent follows the old children's order,
  // and it comes after the root's own attribute and text records and before removals and
  // additions.
  const DiffCase cases[] = {
      {"equal trees", "<r a='1'><c>x</c></r>", "<r a='1'>\n  <c>x</c>\n</r>", {}},
      {"attributes by name", "<r a='1' b='2'/>", "<r c='4' b='3'/>",
       {"xml.attributeChanged@/r", "xml.attributeChanged@/r", "xml.attributeChanged@/r"}},
      {"child text", "<r><t>x</t></r>", "<r><t>y</t></r>", {"xml.textChanged@/r/t"}},
      {"reordered identified children", "<list><i id='1'/><i id='2'/></list>", "<list><i id='2'/><i id='1'/></list>", {}},
      {"unidentified children pair by position", "<list><i>1</i><i>2</i></list>", "<list><i>2</i><i>1</i></list>",
       {"xml.textChanged@/list/i", "xml.textChanged@/list/i"}},
      {"changed identity is a removal and an addition", "<list><i id='1'/><i id='2'/></list>",
       "<list><i id='1'/><i id='3'/></list>", {"xml.elementRemoved@/list/i[2]", "xml.elementAdded@/list/i[3]"}},
      {"id wins over name", "<r><f name='a' id='7'>x</f></r>", "<r><f name='a' id='7'>y</f></r>",
       {"xml.textChanged@/r/f[7]"}},
      {"name, then key", "<r><f key='k' name='n'>x</f><g key='k'>1</g></r>", "<r><f key='k' name='n'>y</f><g key='k'>2</g></r>",
       {"xml.textChanged@/r/f[n]", "xml.textChanged@/r/g[k]"}},
      {"an empty identifying value counts", "<r><f id=''>x</f></r>", "<r><f id=''>y</f></r>", {"xml.textChanged@/r/f[]"}},
      {"attribute change before an added child", "<a><b x='1'/></a>", "<a><b x='2'/><c/></a>",
       {"xml.attributeChanged@/a/b", "xml.elementAdded@/a/c"}},
      {"a renamed root is removed and added", "<hdr><p>x</p></hdr>", "<ftr><p>x</p></ftr>",
       {"xml.elementRemoved@/hdr", "xml.elementAdded@/ftr"}},
      {"a renamed root hides nothing below it", "<a k='v'><c>1</c></a>", "<b k='w'><c>2</c></b>",
       {"xml.elementRemoved@/a", "xml.elementAdded@/b"}},
      {"roots whose names are canonically equal pair", "<caf\u00e9><c>1</c></caf\u00e9>",
       "<cafe\u0301><c>2</c></cafe\u0301>", {"xml.textChanged@/caf\u00e9/c"}},
      {"gaining an identifying attribute breaks the pair", "<r><i>t</i></r>", "<r><i id='1'>t</i></r>",
       {"xml.elementRemoved@/r/i", "xml.elementAdded@/r/i[1]"}},
      {"a whole subtree added is one record", "<r/>", "<r><s><t><u/></t></s></r>", {"xml.elementAdded@/r/s"}},
      {"surplus children", "<r><i>1</i><i>2</i><i>3</i></r>", "<r><i>1</i></r>",
       {"xml.elementRemoved@/r/i", "xml.elementRemoved@/r/i"}},
      {"order: attributes, text, below, removed, added",
       "<r z='1' a='1'>old<p id='1'><q>1</q></p><gone/><p id='2'>x</p></r>",
       "<r a='2' z='2'>new<new/><p id='2'>y</p><p id='1'><q>2</q></p></r>",
       {"xml.attributeChanged@/r", "xml.attributeChanged@/r", "xml.textChanged@/r", "xml.textChanged@/r/p[1]/q",
        "xml.textChanged@/r/p[2]", "xml.elementRemoved@/r/gone", "xml.elementAdded@/r/new"}},
      {"canonically equivalent texts are equal", "<r n='caf\u00e9'>\u00e9</r>", "<r n='cafe\u0301'>e\u0301</r>", {}},
      {"canonically equivalent keys pair; paths use the old spelling", "<r><i id='caf\u00e9'>1</i></r>",
       "<r><i id='cafe\u0301'>2</i></r>", {"xml.textChanged@/r/i[caf\u00e9]"}},
      {"case and inner white space count", "<r><t>a  b</t><u>x</u></r>", "<r><t>a b</t><u>X</u></r>",
       {"xml.textChanged@/r/t", "xml.textChanged@/r/u"}},
  };
  for (const DiffCase& c : cases) {
    // Labels any failure with the case name, since every case runs in the same test.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(diff(c.old, c.new_)), c.changes);
  }
}

TEST_F(XMLDiffTest, AttributeChangesCarryBothSidesAndDashesOnlyForAbsentValues) {
  // Attribute e is present but empty on the old side, unlike c, which is absent; the summaries
  // show that only absence prints a dash.
  const std::vector<AnyChange> changes = diff("<r a='1' b='2' e=''/>", "<r b='3' c='4' e='now'/>");
  // a removed, b changed, c added and e changed: four records, expected ordered by name (a, b, c,
  // e), not a, b, e, c as the old side then the new side would list them.
  ASSERT_EQ(changes.size(), 4u);
  const struct {
    std::string attribute;
    std::optional<std::string> old, new_;
    std::string summary;
  } expected[] = {
      {"a", "1", std::nullopt, "Attribute /r@a changed from 1 to \u2014."},
      {"b", "2", "3", "Attribute /r@b changed from 2 to 3."},
      {"c", std::nullopt, "4", "Attribute /r@c changed from \u2014 to 4."},
      {"e", "", "now", "Attribute /r@e changed from  to now."},
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(expected[i].attribute);
    const auto* record = changes[i].as<AttributeChanged>();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->path(), "/r");
    EXPECT_EQ(record->attribute(), expected[i].attribute);
    EXPECT_EQ(record->old(), expected[i].old);
    EXPECT_EQ(record->new_(), expected[i].new_);
    EXPECT_EQ(drevalonLocalized(changes[i].summary()), expected[i].summary);
    // Each attribute record has exactly one detail, named after the attribute, with the same
    // optional old and new values as the record.
    EXPECT_EQ(changes[i].details(), (std::vector<ChangeDetail>{{expected[i].attribute, expected[i].old, expected[i].new_}}));
  }
}

TEST_F(XMLDiffTest, RecordsHaveTheirKindsCategoriesImpactsSummariesAndDetails) {
  // The books pair by id, and only the title text differs; old and new have different names, so
  // they give a removal and an addition, and these follow the text record.
  const std::vector<AnyChange> changes =
      diff("<c><book id='bk101'><title>Sea</title></book><old/></c>", "<c><book id='bk101'><title>Sky</title></book><new/></c>");
  ASSERT_EQ(changes.size(), 3u);
  const struct {
    ChangeKind kind;
    ChangeCategory category;
    std::string path;
    std::string summary;
    std::vector<ChangeDetail> details;
  } expected[] = {
      {XMLChangeKind::textChanged, ChangeCategory::content, "/c/book[bk101]/title", "Text of /c/book[bk101]/title changed.",
       {{"/c/book[bk101]/title", "Sea", "Sky"}}},
      {XMLChangeKind::elementRemoved, ChangeCategory::structure, "/c/old", "Removed element /c/old.", {}},
      {XMLChangeKind::elementAdded, ChangeCategory::structure, "/c/new", "Added element /c/new.", {}},
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(changes[i].kind(), expected[i].kind);
    EXPECT_EQ(changes[i].category(), expected[i].category);
    EXPECT_EQ(changes[i].impact(), ChangeImpact::minor);
    EXPECT_EQ(changes[i].confidence(), Confidence::certain);
    EXPECT_EQ(changes[i].location(), ChangeLocation::keyPath(expected[i].path));
    // Eleven is the length of "xml.change.", so every summary key must lie in that namespace.
    EXPECT_EQ(changes[i].summary().key.substr(0, 11), "xml.change.");
    EXPECT_EQ(changes[i].summary().bundleURL.filename(), "DrevalonKit_DrevalonXML.bundle");
    EXPECT_EQ(drevalonLocalized(changes[i].summary()), expected[i].summary);
    // Removals and additions carry no details; the text change carries one detail keyed by its
    // path with both texts.
    EXPECT_EQ(changes[i].details(), expected[i].details);
  }
  const auto* text = changes[0].as<TextContentChanged>();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->old(), "Sea");
  EXPECT_EQ(text->new_(), "Sky");
}

// The segment shows only the identifying value in brackets, and the key also names the attribute.
// The order is id, then name, then key. An empty value still counts (g[], g#key=), and an
// upper-case ID does not identify, so x:item has only its name.
TEST_F(XMLDiffTest, SegmentsAndMatchingKeys) {
  const struct {
    XMLNode node;
    std::string segment;
    std::string key;
  } cases[] = {
      {XMLNode("book", {{"id", "bk101"}}, "", {}), "book[bk101]", "book#id=bk101"},
      {XMLNode("f", {{"name", "a"}, {"id", "7"}}, "", {}), "f[7]", "f#id=7"},
      {XMLNode("f", {{"key", "k"}, {"name", "n"}}, "", {}), "f[n]", "f#name=n"},
      {XMLNode("g", {{"key", ""}}, "", {}), "g[]", "g#key="},
      {XMLNode("x:item", {{"ID", "1"}}, "", {}), "x:item", "x:item"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(xmlPathSegment(c.node), c.segment);
    EXPECT_EQ(xmlMatchingKey(c.node), c.key);
  }
}

TEST_F(XMLDiffTest, AppendsToTheGivenListAndUsesTheGivenPath) {
  std::vector<AnyChange> changes = {AnyChange(ElementAdded("/earlier"))};
  // The node is named a, but the record uses /custom, so the given path is used as it stands; the
  // record is appended after the existing entry, not in its place.
  diffElements(XMLNode("a", {}, "1", {}), XMLNode("a", {}, "2", {}), "/custom", changes);
  EXPECT_EQ(describe(changes), (std::vector<std::string>{"xml.elementAdded@/earlier", "xml.textChanged@/custom"}));
}

// A collector with a small cap stands for the real one: past it the walk counts by kind what it
// no longer keeps, and the story's numbers are those of every change found.
TEST_F(XMLDiffTest, PastTheCapTheWalkCountsWhatItNoLongerKeeps) {
  const XMLNode old = parse("<r a='1' b='1'><gone/><k>x</k></r>");
  const XMLNode new_ = parse("<r a='2' b='2' c='2'><k>y</k><n/><n/><n/><n/></r>");
  // Nine changes exist: attributes a, b and c, text of k, the removal of gone and four added n.
  // With a cap of two, only the a and b attribute records are kept.
  ChangeCollector changes(2);
  diffElements(old, new_, "/r", changes);
  EXPECT_EQ(describe(changes.changes()),
            (std::vector<std::string>{"xml.attributeChanged@/r", "xml.attributeChanged@/r"}));
  CompareResult result;
  changes.moveInto(result);
  EXPECT_TRUE(result.truncated);
  // Seven records are dropped, but there are four entries, which matches one count per kind.
  ASSERT_EQ(result.dropped.size(), 4u);
  const ChangeFacts facts(result);
  EXPECT_EQ(facts.count(XMLChangeKind::attributeChanged), 3);
  EXPECT_EQ(facts.count(XMLChangeKind::textChanged), 1);
  EXPECT_EQ(facts.count(XMLChangeKind::elementRemoved), 1);
  EXPECT_EQ(facts.count(XMLChangeKind::elementAdded), 4);
  const auto story = XMLStoryRule().evaluate(facts);
  ASSERT_TRUE(story.has_value());
  // Values changed are the three attribute changes plus the one text change, so 4; the dropped
  // records count the same as the kept ones.
  EXPECT_EQ(drevalonLocalized(story->headline),
            "The XML document changed: 4 element(s) added, 1 element(s) removed and 4 value(s) changed.");
}

TEST_F(XMLDiffTest, WideAndDeepTreesDiffInLinearTime) {
  // 100 000 siblings with ids, reversed, one changed: pairing through an index, not a scan.
  std::string wideA = "<r>", wideB = "<r>";
  // The new side lists the ids in reverse and changes only id 500, so each child must be found by
  // id, and the single record names i[500].
  constexpr int kWide = 100000;
  for (int i = 0; i < kWide; ++i) wideA += "<i id='" + std::to_string(i) + "'>v</i>";
  for (int i = kWide - 1; i >= 0; --i) wideB += "<i id='" + std::to_string(i) + "'>" + (i == 500 ? "w" : "v") + "</i>";
  wideA += "</r>";
  wideB += "</r>";
  EXPECT_EQ(describe(diff(wideA, wideB)), std::vector<std::string>{"xml.textChanged@/r/i[500]"});

  // 100 000 levels whose innermost text differs: one record, with the full path.
  constexpr int kDeep = 100000;
  std::string deepA, deepB;
  for (int i = 0; i < kDeep; ++i) deepA += "<d>";
  // The copy is taken before the texts differ, so both sides share the same 100 000 opening tags.
  deepB = deepA;
  deepA += "1";
  deepB += "2";
  for (int i = 0; i < kDeep; ++i) {
    deepA += "</d>";
    deepB += "</d>";
  }
  const std::vector<AnyChange> deep = diff(deepA, deepB);
  ASSERT_EQ(deep.size(), 1u);
  // Each level adds "/d", two characters, so the innermost path is 200 000 characters long.
  EXPECT_EQ(deep[0].location()->text().size(), 2u * kDeep);
}

TEST_F(XMLDiffTest, RecordsShareTheirPathPrefixes) {
  // 50 000 levels, each with another text: one record per level. Paths held as separate texts
  // would take 50 000 x 100 000 / 2 bytes (2.5 GB); shared prefixes keep them to the tree's size.
  constexpr int kDeep = 50000;
  std::string a, b;
  for (int i = 0; i < kDeep; ++i) {
    a += "<d>1";
    b += "<d>2";
  }
  for (int i = 0; i < kDeep; ++i) {
    a += "</d>";
    b += "</d>";
  }
  const std::vector<AnyChange> changes = diff(a, b);
  // Every level has its own differing text, so there is one textChanged record per level,
  // outermost first.
  ASSERT_EQ(changes.size(), static_cast<std::size_t>(kDeep));
  EXPECT_EQ(changes.front().location()->text(), "/d");
  EXPECT_EQ(changes[1].location()->text(), "/d/d");
  // The last record's path is /d repeated 50 000 times, that is 100 000 characters.
  EXPECT_EQ(changes.back().location()->text().size(), 2u * kDeep);
}

// child appends "/" and the segment to the parent's text; an empty segment still adds the slash,
// and a default path has empty text.
TEST(XMLPathTest, ChildrenExtendTheirParentsText) {
  const XMLPath root("/catalog");
  const XMLPath book = root.child("book[bk101]");
  EXPECT_EQ(root.text(), "/catalog");
  EXPECT_EQ(book.text(), "/catalog/book[bk101]");
  EXPECT_EQ(book.child("title").text(), "/catalog/book[bk101]/title");
  EXPECT_EQ(root.child("").text(), "/catalog/");
  EXPECT_EQ(XMLPath().text(), "");
  // A long chain is released without nesting destructors.
  XMLPath deep("/r");
  // Reassigning drops the previous head each time, so the chain must be released without one
  // destructor call nested in another for each link.
  for (int i = 0; i < 200000; ++i) deep = deep.child("x");
  // "/r" gives two characters and each of the 200 000 "/x" links adds two.
  EXPECT_EQ(deep.text().size(), 2u + 2u * 200000);
}

}  // namespace
}  // namespace drevalon
