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
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace drevalon {

// An element's attributes, looked up like a map from name to value and walked in the byte order
// of their names, each name at most once. They are held as one sorted array: an element's
// attributes take one allocation, not one tree node each.
//
//   XMLAttributes a{{"id", "7"}, {"lang", "en"}};
//   a.at("id");                      // "7"
//   for (const auto& [name, value] : a) ...
class XMLAttributes {
 public:
  using value_type = std::pair<std::string, std::string>;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;

  XMLAttributes() = default;
  // Of pairs with the same name the first stays, as a map built from them would keep.
  XMLAttributes(std::initializer_list<value_type> pairs);
  // The same from pairs in any order, sorted once (no insertion per pair).
  static XMLAttributes fromPairs(std::vector<value_type> pairs);

  // Adds the pair unless the name is there already; the position of the name's pair, and
  // whether it was added.
  std::pair<iterator, bool> emplace(std::string name, std::string value);
  iterator find(std::string_view name);
  const_iterator find(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name) != end(); }
  std::size_t count(std::string_view name) const { return contains(name) ? 1 : 0; }
  // std::out_of_range when the name is missing.
  const std::string& at(std::string_view name) const;
  std::string& at(std::string_view name);
  // The value of the name, added empty if missing.
  std::string& operator[](std::string_view name);

  std::size_t size() const { return pairs_.size(); }
  bool empty() const { return pairs_.empty(); }
  iterator begin() { return pairs_.begin(); }
  iterator end() { return pairs_.end(); }
  const_iterator begin() const { return pairs_.begin(); }
  const_iterator end() const { return pairs_.end(); }

  friend bool operator==(const XMLAttributes&, const XMLAttributes&) = default;

 private:
  iterator lowerBound(std::string_view name);
  std::vector<value_type> pairs_;
};

struct XMLNode {
  using Attributes = XMLAttributes;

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
