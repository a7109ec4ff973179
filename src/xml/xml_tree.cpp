/*
 * Implements the flat tree's lookups, its conversions to and from XMLNode values, its equality and
 * its builder. The builder takes open, attribute and close calls in document order and appends
 * elements in pre-order. It stores each distinct name once and puts values and texts in one
 * character buffer. It sorts an element's attributes only when the next open or close comes, and
 * computes each element's subtree hash at close from the hashes its children already carry.
 * Conversion and comparison use explicit stacks or flat index ranges, so none of them recurses.
 */
#include "xml/xml_tree.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

#include "platform/unicode.h"
#include "xml/internal/xml_text.h"

namespace drevalon {

namespace {

// Indexes, lengths and subtree sizes are 32-bit fields, so no count may pass the largest uint32.
constexpr std::size_t kMaxCount = std::numeric_limits<std::uint32_t>::max();

}  // namespace

// The binary search depends on the builder having sorted each element's attributes by name bytes;
// a name matches only byte for byte, not under canonical equivalence.
const XMLTree::Attribute* XMLTree::findAttribute(Index e, std::string_view name) const {
  const auto list = attributes(e);
  const auto it = std::lower_bound(list.begin(), list.end(), name,
                                   [&](const Attribute& a, std::string_view n) { return attributeName(a) < n; });
  return (it != list.end() && attributeName(*it) == name) ? &*it : nullptr;
}

// The walk hops over each child's subtree. Example: if root 0 has size 5 and children at 1 (size
// 3) and 4 (size 1), it visits 1 and 4, reaches 5, the end, and counts 2.
std::size_t XMLTree::childCount(Index e) const {
  std::size_t count = 0;
  for ([[maybe_unused]] Index child : children(e)) ++count;
  return count;
}

XMLNode XMLTree::node(Index e) const {
  // A node with this element's name, attributes and text but no children yet; fromPairs sorts the
  // pairs once.
  auto shallow = [&](Index i) {
    std::vector<XMLAttributes::value_type> pairs;
    pairs.reserve(attributes(i).size());
    for (const Attribute& a : attributes(i)) pairs.emplace_back(attributeName(a), attributeValue(a));
    return XMLNode(std::string(name(i)), XMLAttributes::fromPairs(std::move(pairs)), std::string(text(i)), {});
  };
  XMLNode root = shallow(e);
  // Level by level with a list of (element, node) pairs still to fill; the reservation keeps the
  // addresses of a node's new children stable.
  std::vector<std::pair<Index, XMLNode*>> pending{{e, &root}};
  while (!pending.empty()) {
    auto [index, target] = pending.back();
    pending.pop_back();
    target->children.reserve(childCount(index));
    for (Index child : children(index)) target->children.push_back(shallow(child));
    std::size_t k = 0;
    // These pointers into the parent's vector stay valid because that vector is never appended to
    // again; each element is popped once.
    for (Index child : children(index)) pending.emplace_back(child, &target->children[k++]);
  }
  return root;
}

XMLTree XMLTree::fromNode(const XMLNode& root) {
  XMLTreeBuilder builder;
  struct Frame {
    const XMLNode* node;
    std::size_t nextChild;
  };
  auto open = [&](const XMLNode& node) {
    builder.open(node.name);
    for (const auto& [name, value] : node.attributes) builder.attribute(name, value);
  };
  std::vector<Frame> stack{{&root, 0}};
  // The root is opened before the loop, so every frame on the stack stands for an element already
  // open in the builder.
  open(root);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.nextChild < frame.node->children.size()) {
      const XMLNode& child = frame.node->children[frame.nextChild++];
      open(child);
      stack.push_back(Frame{&child, 0});  // `frame` is not used after the push
      continue;
    }
    // An element closes only after all its children, as the builder needs. The text goes in as
    // stored, with no trimming.
    builder.close(frame.node->text);
    stack.pop_back();
  }
  return builder.finish();
}

bool XMLTree::shallowEqual(const XMLTree& a, Index i, const XMLTree& b, Index j) {
  const Element& x = a.elements_[i];
  const Element& y = b.elements_[j];
  // Equal subtree sizes at every place of the walk make equal shapes.
  if (x.size != y.size) return false;
  // Names and texts compare under canonical equivalence, so a precomposed letter equals its
  // decomposed form.
  if (!unicode::canonicallyEqual(a.name(i), b.name(j)) || !unicode::canonicallyEqual(a.text(i), b.text(j))) return false;
  const auto left = a.attributes(i);
  const auto right = b.attributes(j);
  if (left.size() != right.size()) return false;
  bool same = true;
  for (std::size_t k = 0; k < left.size() && same; ++k) {
    same = a.attributeName(left[k]) == b.attributeName(right[k]) &&
           a.attributeValue(left[k]) == b.attributeValue(right[k]);
  }
  // This is the common case: the attributes are equal byte for byte, in the same sorted order.
  if (same) return true;
  // Canonically equivalent names may sort apart as bytes: compare the sorted NFC pairs.
  auto normalized = [](const XMLTree& tree, std::span<const Attribute> list) {
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(list.size());
    for (const Attribute& attribute : list) {
      pairs.emplace_back(unicode::nfc(tree.attributeName(attribute)), unicode::nfc(tree.attributeValue(attribute)));
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
  };
  // Sorting after NFC puts, for example, a precomposed and a decomposed spelling of one name at
  // the same place.
  return normalized(a, left) == normalized(b, right);
}

bool XMLTree::subtreesEqual(const XMLTree& a, Index i, const XMLTree& b, Index j) {
  // In document order the number of children of each element fixes the shape, so two subtrees
  // are equal when their elements are equal one by one.
  const Index size = a.subtreeSize(i);
  // Because shallowEqual also checks the size at each offset, comparing i+k with j+k for every k
  // checks shape and content together.
  if (size != b.subtreeSize(j)) return false;
  for (Index k = 0; k < size; ++k) {
    if (!shallowEqual(a, i + k, b, j + k)) return false;
  }
  return true;
}

bool operator==(const XMLTree& a, const XMLTree& b) {
  // Two empty trees are equal; an empty tree never equals a non-empty one.
  if (a.empty() || b.empty()) return a.empty() && b.empty();
  return XMLTree::subtreesEqual(a, 0, b, 0);
}

XMLTreeBuilder::XMLTreeBuilder(std::size_t expectedElements, std::size_t expectedAttributes,
                               std::size_t expectedCharacters) {
  // More than kMaxCount elements or attributes could never be added, so the reservations stop
  // there. The character buffer has no such cap.
  tree_.elements_.reserve(std::min(expectedElements, kMaxCount));
  tree_.attributes_.reserve(std::min(expectedAttributes, kMaxCount));
  tree_.characters_.reserve(expectedCharacters);
}

XMLTree::Index XMLTreeBuilder::intern(std::string_view name) {
  if (const auto it = nameIndex_.find(name); it != nameIndex_.end()) return it->second;
  if (tree_.names_.size() >= kMaxCount) throw std::length_error("XMLTree: too many names");
  const auto index = static_cast<XMLTree::Index>(tree_.names_.size());
  tree_.names_.emplace_back(name);
  // nameHashes_ runs parallel to names_, so close() hashes a name by its index without hashing its
  // text again.
  nameHashes_.push_back(xml_internal::textHash(name));
  // The map owns a copy of the name; the transparent hash lets lookups use a string_view without
  // building a string.
  nameIndex_.emplace(std::string(name), index);
  return index;
}

std::uint64_t XMLTreeBuilder::store(std::string_view characters) {
  // Offsets are 64-bit, so the buffer may pass 4 GiB, but each piece's length must fit the 32-bit
  // length field.
  if (characters.size() > kMaxCount) throw std::length_error("XMLTree: text too long");
  const std::uint64_t offset = tree_.characters_.size();
  tree_.characters_.append(characters);
  return offset;
}

void XMLTreeBuilder::sortAttributes() {
  attributesPending_ = false;
  // The open element's attributes are the last ones so far.
  auto& list = tree_.attributes_;
  const auto first = list.begin() + static_cast<std::ptrdiff_t>(tree_.elements_[open_.back().index].firstAttribute);
  if (list.end() - first < 2) return;
  const auto& names = tree_.names_;
  // A stable sort followed by unique keeps the first of any duplicates: b=1, a=2, b=3 becomes a=2,
  // b=1.
  std::stable_sort(first, list.end(), [&](const XMLTree::Attribute& a, const XMLTree::Attribute& b) {
    return names[a.name] < names[b.name];
  });
  list.erase(std::unique(first, list.end(),
                         [](const XMLTree::Attribute& a, const XMLTree::Attribute& b) { return a.name == b.name; }),
             list.end());
}

void XMLTreeBuilder::open(std::string_view name) {
  // The parent's attributes must be sorted now, while they are still the last ones in the array.
  if (attributesPending_) sortAttributes();
  if (tree_.elements_.size() >= kMaxCount) throw std::length_error("XMLTree: too many elements");
  const auto index = static_cast<XMLTree::Index>(tree_.elements_.size());
  // Hash, text and size are filled in by close(); firstAttribute is the current count, which makes
  // attributes(e) end where the next element's begin.
  tree_.elements_.push_back(XMLTree::Element{0, 0, 0, intern(name), static_cast<std::uint32_t>(tree_.attributes_.size()), 1});
  // The parent's child count feeds into its hash.
  if (!open_.empty()) ++open_.back().children;
  open_.push_back(Open{index, 0});
}

void XMLTreeBuilder::attribute(std::string_view name, std::string_view value) {
  if (tree_.attributes_.size() >= kMaxCount) throw std::length_error("XMLTree: too many attributes");
  const XMLTree::Index nameIndex = intern(name);
  const std::uint64_t offset = store(value);
  tree_.attributes_.push_back(XMLTree::Attribute{offset, static_cast<std::uint32_t>(value.size()), nameIndex});
  attributesPending_ = true;
}

void XMLTreeBuilder::close(std::string_view text) {
  if (attributesPending_) sortAttributes();
  const auto [index, children] = open_.back();
  open_.pop_back();
  const std::uint64_t offset = store(text);
  XMLTree::Element& element = tree_.elements_[index];
  element.textOffset = offset;
  element.textLength = static_cast<std::uint32_t>(text.size());
  // The subtree is every element added since the open. Example: element 4 with leaf children 5 and
  // 6 gets 7 - 4 = 3.
  element.size = static_cast<std::uint32_t>(tree_.elements_.size() - index);

  // The same hash as the node's: name, attribute set (a sum, independent of order), text,
  // number of children, then each child's subtree hash in order.
  using xml_internal::hashMix;
  std::size_t h = nameHashes_[element.name];
  // Attribute hashes are summed, so their order does not change the result.
  std::size_t attributes = 0;
  for (const XMLTree::Attribute& a : tree_.attributes(index)) {
    attributes += hashMix(nameHashes_[a.name], xml_internal::textHash(tree_.attributeValue(a)));
  }
  h = hashMix(h, attributes);
  h = hashMix(h, xml_internal::textHash(text));
  h = hashMix(h, children);
  // Walking the children depends on the size set above. Each child has already closed, so its hash
  // is final.
  for (XMLTree::Index child : tree_.children(index)) h = hashMix(h, tree_.elements_[child].hash);
  element.hash = h;
}

XMLTree XMLTreeBuilder::finish() {
  // The name tables serve only while building, so they are dropped when the tree is handed over.
  if (!open_.empty()) throw std::logic_error("XMLTreeBuilder::finish: elements still open");
  nameIndex_.clear();
  nameHashes_.clear();
  return std::move(tree_);
}

}  // namespace drevalon
