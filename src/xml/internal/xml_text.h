// Shared helpers of the XML module: texts compared and hashed under canonical equivalence, and
// the per-element pieces of equality and hashing that the node and the flat tree use.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "xml/xml_node.h"

namespace drevalon::xml_internal {

// The hash of a text's NFC form, so canonically equivalent texts hash alike.
std::size_t textHash(std::string_view text);

// Folds `value` into `seed`, as the flat tree hashes a subtree.
inline std::size_t hashMix(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// Equal attribute sets under canonical equivalence, in any order.
bool attributesEqual(const XMLNode::Attributes& a, const XMLNode::Attributes& b);

// Name, attributes, text and number of children equal; children themselves not looked at.
bool shallowEqual(const XMLNode& a, const XMLNode& b);

}  // namespace drevalon::xml_internal
