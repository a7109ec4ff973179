// Shared helpers of the XML module: texts compared and hashed under canonical equivalence, and
// the per-element pieces of equality and hashing that the node and the tree diff both use.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "xml/xml_node.h"

namespace drevalon::xml_internal {

// The hash of a text's NFC form, so canonically equivalent texts hash alike.
std::size_t textHash(std::string_view text);

// Equal attribute sets under canonical equivalence, in any order.
bool attributesEqual(const XMLNode::Attributes& a, const XMLNode::Attributes& b);

// Name, attributes, text and number of children equal; children themselves not looked at.
bool shallowEqual(const XMLNode& a, const XMLNode& b);

// The hash of every element of the tree below and including `root`, keyed by address; each
// agrees with XMLNode::hashValue of that element. Computed bottom-up without recursion.
std::unordered_map<const XMLNode*, std::size_t> subtreeHashes(const XMLNode& root);

}  // namespace drevalon::xml_internal
