// Shared helpers of the XML module: texts compared and hashed under canonical equivalence, and
// the per-element pieces of equality and hashing that the node and the tree diff both use.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "xml/xml_node.h"

namespace drevalon::xml_internal {

// The hash of a text's NFC form, so canonically equivalent texts hash alike.
std::size_t textHash(std::string_view text);

// Folds `value` into `seed`; the node and the flat tree hash with it alike.
inline std::size_t hashMix(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// Equal attribute sets under canonical equivalence, in any order.
bool attributesEqual(const XMLNode::Attributes& a, const XMLNode::Attributes& b);

// Name, attributes, text and number of children equal; children themselves not looked at.
bool shallowEqual(const XMLNode& a, const XMLNode& b);

// Every element of a tree numbered in document (pre-)order, the root 0: the hash of each
// element's subtree (equal to its XMLNode::hashValue) and the number of elements in it. The
// first child of element i is i + 1, and each next sibling follows the previous one's subtree.
struct TreeIndex {
  std::vector<std::size_t> hashes;
  std::vector<std::size_t> sizes;

  // The numbers of the children of element `index`, in order.
  std::vector<std::size_t> childIndices(std::size_t index, std::size_t childCount) const;
};

// Built in one walk with its own stack, never recursing.
TreeIndex indexTree(const XMLNode& root);

}  // namespace drevalon::xml_internal
