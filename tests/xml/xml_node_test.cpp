/*
 * Checks XMLNode as a value type. Equality and hashValue() treat canonically equivalent Unicode
 * spellings as equal while staying case-sensitive. Attributes behave as a name-to-value map whose
 * order is ignored, child order counts, and copies are deep. Trees 100000 levels deep can be
 * compared, hashed, copied and destroyed. Nodes are built directly with the four-argument
 * constructor (name, attributes, text, children), mostly through the leaf helper.
 */
#include "xml/xml_node.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

namespace drevalon {
namespace {

// Builds a node with no attributes and no children; text defaults to empty, so leaf("a") is a bare
// element.
XMLNode leaf(std::string name, std::string text = "") { return XMLNode(std::move(name), {}, std::move(text), {}); }

TEST(XMLNodeTest, EqualityIsMemberwiseUnderCanonicalEquivalence) {
  // The two nodes differ in two ways. One spells é precomposed (U+00E9), the other as e plus a
  // combining acute accent (U+0301). They also list their attributes in opposite order. Both
  // differences must vanish in equality and in the hash.
  const XMLNode base("caf\u00e9", {{"k\u00e9y", "v\u00e9"}, {"a", "1"}}, "t\u00e9xt", {leaf("c", "x")});
  const XMLNode decomposed("cafe\u0301", {{"a", "1"}, {"ke\u0301y", "ve\u0301"}}, "te\u0301xt", {leaf("c", "x")});
  EXPECT_EQ(base, decomposed);
  EXPECT_EQ(base.hashValue(), decomposed.hashValue());

  struct Case {
    std::string name;
    XMLNode other;
  };
  const Case differing[] = {
      {"name", XMLNode("cafe", base.attributes, base.text, {leaf("c", "x")})},
      {"attribute value", XMLNode(base.name, {{"k\u00e9y", "V\u00e9"}, {"a", "1"}}, base.text, {leaf("c", "x")})},
      {"attribute missing", XMLNode(base.name, {{"a", "1"}}, base.text, {leaf("c", "x")})},
      {"text case", XMLNode(base.name, base.attributes, "T\u00e9xt", {leaf("c", "x")})},
      {"child text", XMLNode(base.name, base.attributes, base.text, {leaf("c", "y")})},
      {"extra child", XMLNode(base.name, base.attributes, base.text, {leaf("c", "x"), leaf("c", "x")})},
      {"no children", XMLNode(base.name, base.attributes, base.text, {})},
  };
  for (const Case& c : differing) EXPECT_NE(base, c.other) << c.name;
}

TEST(XMLNodeTest, ChildOrderMattersButAttributeOrderDoesNot) {
  const XMLNode ab("r", {}, "", {leaf("a"), leaf("b")});
  const XMLNode ba("r", {}, "", {leaf("b"), leaf("a")});
  EXPECT_NE(ab, ba);
  // The set compiles only because std::hash is specialised for XMLNode. The copy of ab collapses
  // into ab while ba stays separate, giving 2.
  std::unordered_set<XMLNode> set = {ab, ba, XMLNode(ab)};
  EXPECT_EQ(set.size(), 2u);
}

TEST(XMLNodeTest, AttributesActLikeAMapFromNameToValue) {
  XMLNode::Attributes attributes{{"b", "1"}, {"a", "2"}, {"b", "3"}};
  // Of a repeated name the first pair stays.
  EXPECT_EQ(attributes.size(), 2u);
  EXPECT_EQ(attributes.at("b"), "1");
  EXPECT_TRUE(attributes.contains("a"));
  EXPECT_EQ(attributes.find("c"), attributes.end());
  EXPECT_THROW((void)attributes.at("c"), std::out_of_range);
  EXPECT_FALSE(attributes.emplace("a", "9").second);
  EXPECT_EQ(attributes.at("a"), "2");
  attributes["c"] = "4";
  attributes["a"] = "5";
  // Equality of attribute maps ignores the order in which pairs are written, and operator[] both
  // inserts c and overwrites a.
  EXPECT_EQ(attributes, (XMLNode::Attributes{{"c", "4"}, {"a", "5"}, {"b", "1"}}));
  // fromPairs follows the same first-wins rule as the initializer list, so the later y=3 is
  // dropped.
  EXPECT_EQ(XMLAttributes::fromPairs({{"y", "1"}, {"x", "2"}, {"y", "3"}}), (XMLNode::Attributes{{"x", "2"}, {"y", "1"}}));
}

TEST(XMLNodeTest, CopiesAreIndependent) {
  XMLNode original("r", {{"id", "1"}}, "t", {XMLNode("c", {}, "", {leaf("g", "deep")})});
  XMLNode copy = original;
  // Writing two levels down in the copy checks that children are copied deeply, not shared.
  copy.children[0].children[0].text = "changed";
  copy.attributes["id"] = "2";
  EXPECT_EQ(original.children[0].children[0].text, "deep");
  EXPECT_EQ(original.attributes.at("id"), "1");
  XMLNode assigned;
  assigned = original;
  EXPECT_EQ(assigned, original);
  assigned = std::move(copy);
  EXPECT_EQ(assigned.children[0].children[0].text, "changed");
  assigned = assigned;  // self-assignment keeps the value
  EXPECT_EQ(assigned.attributes.at("id"), "2");
}

TEST(XMLNodeTest, DeepTreesBuiltInCodeCompareHashCopyAndFree) {
  constexpr int kDepth = 100000;
  auto chain = [](const std::string& leafText) {
    XMLNode root = leaf("n", leafText);
    // Each pass moves the current chain into a new parent, so after kDepth - 1 passes the root
    // sits kDepth - 1 levels above the leaf holding leafText.
    for (int i = 1; i < kDepth; ++i) {
      XMLNode parent = leaf("n");
      parent.children.push_back(std::move(root));
      root = std::move(parent);
    }
    return root;
  };
  const XMLNode a = chain("x");
  const XMLNode b = chain("x");
  // c differs only in the deepest leaf's text, so telling it apart from a requires walking the
  // full depth.
  const XMLNode c = chain("y");
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(a.hashValue(), b.hashValue());
  EXPECT_NE(a.hashValue(), c.hashValue());
  XMLNode copy(a);
  EXPECT_EQ(copy, a);
}

}  // namespace
}  // namespace drevalon
