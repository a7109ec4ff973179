// XMLNode: one element of an XML document as a plain value: its name (prefix included), its
// attributes, its own character data (trimmed at both ends) and its child elements.
//
//   XMLNode book("book", {{"id", "bk101"}}, "", {XMLNode("title", {}, "Sea", {})});
//   book.children[0].text;                        // "Sea"
//   book == other;                                 // memberwise, texts under canonical equivalence
//   std::hash<XMLNode>()(book);                    // agrees with ==
//
// Copying, comparing, hashing and destroying a tree never recurse, so a tree nested as deep as
// memory allows is handled without running out of stack.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace drevalon {

struct XMLNode {
  using Attributes = std::map<std::string, std::string>;

  std::string name;
  Attributes attributes;
  std::string text;
  std::vector<XMLNode> children;

  XMLNode() = default;
  XMLNode(std::string name, Attributes attributes, std::string text, std::vector<XMLNode> children);
  XMLNode(const XMLNode& other);
  XMLNode(XMLNode&& other) noexcept = default;
  XMLNode& operator=(const XMLNode& other);
  XMLNode& operator=(XMLNode&& other) noexcept;
  ~XMLNode();

  // Equal names, equal attribute sets (in any order), equal texts and pairwise equal children;
  // every text compares under Unicode canonical equivalence.
  friend bool operator==(const XMLNode& a, const XMLNode& b);

  // The name, the attribute set (independent of order), the text, then the number of
  // children and each child in order; canonically equivalent texts hash alike.
  std::size_t hashValue() const;
};

}  // namespace drevalon

template <>
struct std::hash<drevalon::XMLNode> {
  std::size_t operator()(const drevalon::XMLNode& node) const { return node.hashValue(); }
};
