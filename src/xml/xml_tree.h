// XMLTree: a whole XML element tree held flat, the form the comparison reads documents into.
// Elements are numbered in document (pre-)order, the root 0; the first child of element e is
// e + 1 and each next sibling follows the previous one's subtree. Element and attribute names are
// stored once per document, texts and attribute values in one shared character buffer, and each
// element's subtree hash is computed when the element is built.
//
//   XMLTree tree = XMLReader().readTree(bytes);
//   tree.name(0);                                  // "catalog"
//   for (XMLTree::Index c : tree.children(0)) tree.text(c);
//   tree.node();                                    // the same tree as XMLNode values
//
// A document of a million elements is then a few arrays instead of a million nodes with strings
// and vectors of their own. Building, comparing and converting never recurse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xml/xml_node.h"

namespace drevalon {

class XMLTree {
 public:
  using Index = std::uint32_t;

  struct Attribute {
    std::uint64_t valueOffset;
    std::uint32_t valueLength;
    Index name;
  };

  // Child elements of one element, walked in order.
  class Children {
   public:
    class iterator {
     public:
      using value_type = Index;
      using difference_type = std::ptrdiff_t;
      iterator() = default;
      iterator(const XMLTree* tree, Index at) : tree_(tree), at_(at) {}
      Index operator*() const { return at_; }
      iterator& operator++() {
        at_ += tree_->subtreeSize(at_);
        return *this;
      }
      iterator operator++(int) {
        iterator previous = *this;
        ++*this;
        return previous;
      }
      friend bool operator==(const iterator& a, const iterator& b) { return a.at_ == b.at_; }

     private:
      const XMLTree* tree_ = nullptr;
      Index at_ = 0;
    };
    Children(const XMLTree* tree, Index parent) : tree_(tree), parent_(parent) {}
    iterator begin() const { return iterator(tree_, parent_ + 1); }
    // The children end where the parent's subtree does.
    iterator end() const { return iterator(tree_, parent_ + tree_->subtreeSize(parent_)); }

   private:
    const XMLTree* tree_;
    Index parent_;
  };

  XMLTree() = default;
  // The tree of `root` and everything below it.
  static XMLTree fromNode(const XMLNode& root);

  // The number of elements; 0 only for a default-constructed tree.
  std::size_t size() const { return elements_.size(); }
  bool empty() const { return elements_.empty(); }

  std::string_view name(Index e) const { return names_[elements_[e].name]; }
  // The element's own character data, trimmed at both ends.
  std::string_view text(Index e) const {
    return std::string_view(characters_).substr(elements_[e].textOffset, elements_[e].textLength);
  }
  // Sorted by the bytes of their names, each name once.
  // An element's attributes end where the next element's begin.
  std::span<const Attribute> attributes(Index e) const {
    const std::size_t first = elements_[e].firstAttribute;
    const std::size_t end = e + 1 < elements_.size() ? elements_[e + 1].firstAttribute : attributes_.size();
    return std::span<const Attribute>(attributes_).subspan(first, end - first);
  }
  std::string_view attributeName(const Attribute& a) const { return names_[a.name]; }
  std::string_view attributeValue(const Attribute& a) const {
    return std::string_view(characters_).substr(a.valueOffset, a.valueLength);
  }
  // The attribute of exactly that name, or nullptr.
  const Attribute* findAttribute(Index e, std::string_view name) const;

  // Counted by walking them.
  std::size_t childCount(Index e) const;
  Children children(Index e) const { return Children(this, e); }
  // The number of elements in the subtree of `e`, `e` included.
  Index subtreeSize(Index e) const { return elements_[e].size; }
  // The same value as XMLNode::hashValue of the subtree, so canonically equal subtrees hash alike.
  std::size_t hash(Index e) const { return elements_[e].hash; }

  // The subtree of `e` as XMLNode values.
  XMLNode node(Index e = 0) const;

  // The subtrees of `i` in `a` and `j` in `b` are equal as XMLNode values would be.
  static bool subtreesEqual(const XMLTree& a, Index i, const XMLTree& b, Index j);
  friend bool operator==(const XMLTree& a, const XMLTree& b);
  friend bool operator==(const XMLTree& a, const XMLNode& b) { return a == fromNode(b); }

 private:
  friend class XMLTreeBuilder;
  // What the order of the elements and attributes already tells (the number of children, of
  // attributes) is not stored: an element is 32 bytes.
  struct Element {
    std::size_t hash;
    std::uint64_t textOffset;
    std::uint32_t textLength;
    Index name;
    std::uint32_t firstAttribute;
    std::uint32_t size;
  };
  static bool shallowEqual(const XMLTree& a, Index i, const XMLTree& b, Index j);

  std::vector<Element> elements_;
  std::vector<Attribute> attributes_;
  std::vector<std::string> names_;
  std::string characters_;
};

// Builds an XMLTree from events in document order: open an element, add its attributes, then
// its children, then close it with its text.
class XMLTreeBuilder {
 public:
  // Room for about so many elements and characters is taken at once; more still fits.
  explicit XMLTreeBuilder(std::size_t expectedElements = 0, std::size_t expectedAttributes = 0,
                          std::size_t expectedCharacters = 0);

  void open(std::string_view name);
  // Only between open() and the first child or close(); of two attributes of one name the
  // first stays.
  void attribute(std::string_view name, std::string_view value);
  // Closes the innermost open element with `text` as its character data, taken as it is.
  void close(std::string_view text);
  std::size_t depth() const { return open_.size(); }

  // The tree built so far; every element must be closed.
  XMLTree finish();

 private:
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  XMLTree::Index intern(std::string_view name);
  std::uint64_t store(std::string_view characters);
  void sortAttributes();

  struct Open {
    XMLTree::Index index;
    std::uint32_t children;
  };
  XMLTree tree_;
  std::vector<Open> open_;
  // Whether the innermost open element's attributes still wait to be sorted.
  bool attributesPending_ = false;
  std::unordered_map<std::string, XMLTree::Index, NameHash, std::equal_to<>> nameIndex_;
  std::vector<std::size_t> nameHashes_;
};

}  // namespace drevalon
