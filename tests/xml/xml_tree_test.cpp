/*
 * Checks XMLTree, the flat form of a parsed document, in which elements are numbered in document
 * order and each element's subtree occupies the indices right after it. Tests walk children by
 * jumping over subtree sizes, read attributes sorted by name, and look them up with findAttribute.
 * They then check that the flat form converts to and from XMLNode, hashes each subtree as the node
 * form does, and compares by shape. Finally, diffElements must give the same records for both
 * forms.
 */
#include "xml/xml_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/change.h"
#include "xml/xml_diff.h"
#include "xml_test_support.h"

namespace drevalon {
namespace {

using xml_test::bytesOf;

// Reads with readTree instead of read, so the result is the flat form rather than an XMLNode.
XMLTree readTree(std::string_view text) { return XMLReader().readTree(bytesOf(text)); }

TEST(XMLTreeTest, ElementsAreNumberedInDocumentOrderWithTheirNamesTextsAndAttributes) {
  // Numbering is preorder: r is 0, the first x 1, y 2, z 3 and the second x 4. r's text is its own
  // runs head and tail joined, and z's trailing space is trimmed.
  const XMLTree tree = readTree(
      "<r a='1'>head<x id='7' b='2' a='3'><y/>in x</x>tail<z>\u00e9 </z><x>second</x></r>");
  ASSERT_EQ(tree.size(), 5u);
  const std::vector<std::string> names{"r", "x", "y", "z", "x"};
  for (XMLTree::Index e = 0; e < tree.size(); ++e) EXPECT_EQ(tree.name(e), names[e]) << e;
  EXPECT_EQ(tree.text(0), "headtail");
  EXPECT_EQ(tree.text(1), "in x");
  EXPECT_EQ(tree.text(3), "\u00e9");
  // subtreeSize counts the element itself and all its descendants: 5 for r, 2 for the first x with
  // its y.
  EXPECT_EQ(tree.subtreeSize(0), 5u);
  EXPECT_EQ(tree.subtreeSize(1), 2u);

  std::vector<XMLTree::Index> children;
  for (XMLTree::Index child : tree.children(0)) children.push_back(child);
  // Children skip the descendants of earlier children. From 1, adding subtreeSize 2 reaches 3,
  // then 3 + 1 reaches 4, so y at 2 is not listed.
  EXPECT_EQ(children, (std::vector<XMLTree::Index>{1, 3, 4}));
  EXPECT_EQ(tree.childCount(0), 3u);
  EXPECT_EQ(tree.childCount(2), 0u);

  std::vector<std::string> attributes;
  for (const auto& a : tree.attributes(1)) {
    attributes.push_back(std::string(tree.attributeName(a)) + "=" + std::string(tree.attributeValue(a)));
  }
  // Attributes come back sorted by name, not in the written order id, b, a.
  EXPECT_EQ(attributes, (std::vector<std::string>{"a=3", "b=2", "id=7"}));
  EXPECT_TRUE(tree.attributes(2).empty());
  EXPECT_TRUE(tree.attributes(4).empty());
  // findAttribute gives a pointer to the attribute entry, or nullptr when the element has no
  // attribute of that name.
  ASSERT_NE(tree.findAttribute(1, "id"), nullptr);
  EXPECT_EQ(tree.attributeValue(*tree.findAttribute(1, "id")), "7");
  EXPECT_EQ(tree.findAttribute(1, "c"), nullptr);
  EXPECT_EQ(tree.findAttribute(3, "a"), nullptr);
}

TEST(XMLTreeTest, AgreesWithTheNodeFormInContentEqualityAndHashes) {
  const std::string document =
      "<catalog xmlns:p='urn:p'><book id='b1' lang='en'><title>Sea \u00e9</title><p:tag>x</p:tag></book>"
      "<book id='b2'><title/><notes><n>1</n><n>2</n></notes></book>mixed</catalog>";
  const XMLTree tree = readTree(document);
  const XMLNode node = xml_test::parse(document);

  // node() rebuilds the whole XMLNode, fromNode goes the other way, and hash(0) must equal the
  // node's hashValue.
  EXPECT_EQ(tree.node(), node);
  EXPECT_EQ(XMLTree::fromNode(node), tree);
  EXPECT_EQ(tree.hash(0), node.hashValue());
  // Every subtree hashes as its node does.
  XMLTree::Index book = 1;
  // book starts at the first child of catalog and jumps by subtree size. The first book holds
  // book, title and p:tag, so subtreeSize(1) is 3 and the second book sits at 4.
  for (const XMLNode& child : node.children) {
    EXPECT_EQ(tree.hash(book), child.hashValue()) << child.name;
    EXPECT_EQ(tree.node(book), child);
    book += tree.subtreeSize(book);
  }

  // Canonically equal trees are equal and hash alike; a changed value makes them differ.
  const XMLTree decomposed = readTree(
      "<catalog xmlns:p='urn:p'><book lang='en' id='b1'><title>Sea e\u0301</title><p:tag>x</p:tag></book>"
      "<book id='b2'><title/><notes><n>1</n><n>2</n></notes></book>mixed</catalog>");
  EXPECT_EQ(decomposed, tree);
  EXPECT_EQ(decomposed.hash(0), tree.hash(0));
  const XMLTree changed = readTree(
      "<catalog xmlns:p='urn:p'><book id='b1' lang='en'><title>Sea \u00e9</title><p:tag>x</p:tag></book>"
      "<book id='b2'><title/><notes><n>1</n><n>3</n></notes></book>mixed</catalog>");
  EXPECT_FALSE(changed == tree);
  // Index 4 is the second book, whose n element changed from 2 to 3, while the first book at 1 is
  // untouched, so subtree comparison localises the difference.
  EXPECT_FALSE(XMLTree::subtreesEqual(tree, 4, changed, 4));
  EXPECT_TRUE(XMLTree::subtreesEqual(tree, 1, changed, 1));
}

TEST(XMLTreeTest, EqualityComparesShapeNotJustTheSequenceOfElements) {
  // The same elements in the same order, nested differently.
  const XMLTree nested = readTree("<r><a><b/></a><c/></r>");
  const XMLTree flat = readTree("<r><a/><b/><c/></r>");
  const XMLTree deeper = readTree("<r><a><b><c/></b></a></r>");
  // All three list r, a, b, c in preorder and differ only in nesting. Equality and hashing must
  // therefore take parent-child structure into account, not just the sequence of names.
  EXPECT_FALSE(nested == flat);
  EXPECT_FALSE(nested == deeper);
  EXPECT_FALSE(flat == deeper);
  EXPECT_NE(nested.hash(0), flat.hash(0));
  // An empty element and a start and end tag pair read to the same tree.
  EXPECT_EQ(nested, readTree("<r><a><b></b></a><c></c></r>"));
}

TEST(XMLTreeTest, TheTreeDiffGivesTheSameRecordsForBothForms) {
  const std::string a = "<r><i id='1' v='a'>x</i><i id='2'/><k>t</k><j/></r>";
  const std::string b = "<r><i id='2'/><i id='1' v='b'>y</i><k>u</k><m/></r>";
  std::vector<AnyChange> fromNodes;
  // The node form writes straight into a vector while the flat form reports through a
  // ChangeCollector; both are described and must match record for record.
  diffElements(xml_test::parse(a), xml_test::parse(b), "/r", fromNodes);
  ChangeCollector collector;
  diffElements(readTree(a), readTree(b), "/r", collector);
  const std::vector<AnyChange> fromTrees = collector.take();
  EXPECT_EQ(xml_test::describe(fromTrees), xml_test::describe(fromNodes));
  // Swapping the two i elements yields no record. Only id 1's changed attribute and text, k's
  // text, the removal of j and the addition of m are reported.
  EXPECT_EQ(xml_test::describe(fromTrees),
            (std::vector<std::string>{"xml.attributeChanged@/r/i[1]", "xml.textChanged@/r/i[1]",
                                      "xml.textChanged@/r/k", "xml.elementRemoved@/r/j", "xml.elementAdded@/r/m"}));
}

TEST(XMLTreeTest, TokensLongerThanManySlicesReadWhole) {
  // One attribute value and one comment, each a single token far longer than the parser's
  // first slices, around ordinary elements.
  const std::string value(std::size_t{6} << 20, 'v');
  // The 5 MiB comment and the 6 MiB attribute value each span many slices on their own.
  std::string document = "<r><a/><!-- " + std::string(std::size_t{5} << 20, 'c') + " --><b v='" + value + "'>t</b>";
  for (int i = 0; i < 1000; ++i) document += "<e>" + std::to_string(i) + "</e>";
  document += "</r>";
  const XMLTree tree = readTree(document);
  // The tree holds r, a, b and the 1000 e elements; the comment adds no element. So b is index 2,
  // and the last e, holding 999, is index 1002.
  ASSERT_EQ(tree.size(), 1003u);
  ASSERT_NE(tree.findAttribute(2, "v"), nullptr);
  EXPECT_EQ(tree.attributeValue(*tree.findAttribute(2, "v")), value);
  EXPECT_EQ(tree.text(2), "t");
  EXPECT_EQ(tree.text(1002), "999");
}

}  // namespace
}  // namespace drevalon
