/*
 * Implements the value tree of XML elements and the canonical-equivalence helpers shared with the
 * flat tree. Attributes live in a vector kept sorted by the bytes of their names, with each name
 * present once. Copying, moving, destroying and comparing nodes all run on explicit work lists
 * instead of recursion, so a deep document never nests calls. Hashing is left to XMLTree, so a
 * node and its flat tree hash alike.
 */
#include "xml/xml_node.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/unicode.h"
#include "xml/internal/xml_text.h"
#include "xml/xml_tree.h"

namespace drevalon {

namespace xml_internal {

std::size_t textHash(std::string_view text) {
  // ASCII is its own NFC form: hash it in place rather than through a normalised copy.
  for (unsigned char c : text) {
    // One byte at or above 0x80 sends the whole text through NFC. std::hash gives a string and a
    // string_view with the same characters the same value, so both branches agree.
    if (c >= 0x80) return std::hash<std::string>()(unicode::nfc(text));
  }
  return std::hash<std::string_view>()(text);
}

bool attributesEqual(const XMLNode::Attributes& a, const XMLNode::Attributes& b) {
  if (a.size() != b.size()) return false;
  // Byte-identical sets settle here without normalising; only the remaining cases pay for two
  // sorted NFC copies.
  if (a == b) return true;
  // Canonically equivalent names may sort apart as bytes: compare the sorted NFC pairs.
  auto normalized = [](const XMLNode::Attributes& attributes) {
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(attributes.size());
    for (const auto& [name, value] : attributes) pairs.emplace_back(unicode::nfc(name), unicode::nfc(value));
    std::sort(pairs.begin(), pairs.end());
    return pairs;
  };
  // Values are normalised too, so a composed "é" and its decomposed form compare equal in names
  // and values.
  return normalized(a) == normalized(b);
}

bool shallowEqual(const XMLNode& a, const XMLNode& b) {
  return a.children.size() == b.children.size() && unicode::canonicallyEqual(a.name, b.name) &&
         unicode::canonicallyEqual(a.text, b.text) && attributesEqual(a.attributes, b.attributes);
}

}  // namespace xml_internal

XMLAttributes::XMLAttributes(std::initializer_list<value_type> pairs) {
  pairs_.reserve(pairs.size());
  // Through emplace, a repeated name keeps its first value: {b=1, b=2} holds b=1.
  for (const value_type& pair : pairs) emplace(pair.first, pair.second);
}

XMLAttributes XMLAttributes::fromPairs(std::vector<value_type> pairs) {
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const value_type& a, const value_type& b) { return a.first < b.first; });
  // stable_sort leaves equal names in input order and unique keeps the first of each run, so {b=1,
  // a=2, b=3} becomes {a=2, b=1}.
  pairs.erase(std::unique(pairs.begin(), pairs.end(),
                          [](const value_type& a, const value_type& b) { return a.first == b.first; }),
              pairs.end());
  XMLAttributes attributes;
  attributes.pairs_ = std::move(pairs);
  return attributes;
}

XMLAttributes::iterator XMLAttributes::lowerBound(std::string_view name) {
  // Binary search; valid only while pairs_ stays sorted by byte order of names, which emplace and
  // fromPairs keep.
  return std::lower_bound(pairs_.begin(), pairs_.end(), name,
                          [](const value_type& pair, std::string_view n) { return std::string_view(pair.first) < n; });
}

std::pair<XMLAttributes::iterator, bool> XMLAttributes::emplace(std::string name, std::string value) {
  const auto it = lowerBound(name);
  // An existing name is never overwritten: the caller gets its iterator and false.
  if (it != pairs_.end() && it->first == name) return {it, false};
  // Inserting at the lower bound keeps the order; it shifts the later pairs.
  return {pairs_.emplace(it, std::move(name), std::move(value)), true};
}

XMLAttributes::iterator XMLAttributes::find(std::string_view name) {
  const auto it = lowerBound(name);
  return (it != pairs_.end() && it->first == name) ? it : pairs_.end();
}

XMLAttributes::const_iterator XMLAttributes::find(std::string_view name) const {
  // Runs the mutable search, which changes nothing; the result converts to a const_iterator.
  return const_cast<XMLAttributes*>(this)->find(name);
}

const std::string& XMLAttributes::at(std::string_view name) const {
  const auto it = find(name);
  if (it == end()) throw std::out_of_range("XMLAttributes::at: no attribute of that name");
  return it->second;
}

std::string& XMLAttributes::at(std::string_view name) {
  const auto it = find(name);
  if (it == end()) throw std::out_of_range("XMLAttributes::at: no attribute of that name");
  return it->second;
}

std::string& XMLAttributes::operator[](std::string_view name) {
  // Like std::map, a missing name is inserted with an empty value.
  return emplace(std::string(name), std::string()).first->second;
}

XMLNode::XMLNode(std::string name, Attributes attributes, std::string text, std::vector<XMLNode> children)
    : name(std::move(name)), attributes(std::move(attributes)), text(std::move(text)), children(std::move(children)) {}

XMLNode::XMLNode(const XMLNode& other) : name(other.name), attributes(other.attributes), text(other.text) {
  // Level by level with an explicit list of (source, copy) pairs still to fill.
  std::vector<std::pair<const XMLNode*, XMLNode*>> pending{{&other, this}};
  while (!pending.empty()) {
    auto [source, copy] = pending.back();
    pending.pop_back();
    copy->children.reserve(source->children.size());
    // Each child is built through the four-argument constructor with no children, so the copy
    // constructor never calls itself; the grandchildren come from later pops of the list.
    for (const XMLNode& child : source->children) copy->children.emplace_back(child.name, child.attributes, child.text, std::vector<XMLNode>{});
    // The reservation above keeps the addresses of the new children stable.
    for (std::size_t i = 0; i < source->children.size(); ++i) pending.emplace_back(&source->children[i], &copy->children[i]);
  }
}

XMLNode& XMLNode::operator=(const XMLNode& other) {
  // The whole copy is built before *this is touched, so if copying throws, *this stays as it was.
  if (this != &other) *this = XMLNode(other);
  return *this;
}

XMLNode& XMLNode::operator=(XMLNode&& other) noexcept {
  if (this != &other) {
    XMLNode previous(std::move(*this));  // its subtree goes through the non-recursive destructor
    // With *this already emptied, taking other's children cannot free the old subtree through the
    // vector's own nested destruction.
    name = std::move(other.name);
    attributes = std::move(other.attributes);
    text = std::move(other.text);
    children = std::move(other.children);
  }
  return *this;
}

XMLNode::~XMLNode() {
  if (children.empty()) return;
  // Detach every level before it is destroyed, so no destructor call ever nests.
  std::vector<XMLNode> pending = std::move(children);
  while (!pending.empty()) {
    XMLNode node = std::move(pending.back());
    pending.pop_back();
    for (XMLNode& child : node.children) pending.push_back(std::move(child));
    // The moved-from shells are cleared, so the node's own destructor finds no children.
    node.children.clear();
  }
}

bool operator==(const XMLNode& a, const XMLNode& b) {
  std::vector<std::pair<const XMLNode*, const XMLNode*>> pending{{&a, &b}};
  while (!pending.empty()) {
    auto [x, y] = pending.back();
    pending.pop_back();
    // The same address on both sides is equal without a walk, so a node compared with itself
    // returns at once.
    if (x == y) continue;
    // shallowEqual checks that the child counts match, which keeps y->children[i] in range; the
    // walk stops at the first difference.
    if (!xml_internal::shallowEqual(*x, *y)) return false;
    for (std::size_t i = 0; i < x->children.size(); ++i) pending.emplace_back(&x->children[i], &y->children[i]);
  }
  return true;
}

// One definition of the hash, the flat tree's, which it computes as it is built.
std::size_t XMLNode::hashValue() const { return XMLTree::fromNode(*this).hash(0); }

}  // namespace drevalon
