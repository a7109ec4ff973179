// The XML tree diff: walks two element trees from their roots, pairs child elements by name and
// identifying attribute ("id", else "name", else "key"), and appends one record per difference.
//
//   std::vector<AnyChange> changes;
//   diffElements(oldRoot, newRoot, "/" + oldRoot.name, changes);
//   // e.g. AttributeChanged at /catalog/book[bk101], ElementAdded at /catalog/book[bk102]
//
// Per element pair the records come in this order: attribute changes by attribute name, the text
// change, everything below the paired children (depth first, in the old children's order), the
// removed children, then the added children. Equal subtrees give nothing at any depth.
//
// The walk keeps its own stack and compares subtrees through hashes computed once, so deep or
// wide trees cost time in proportion to their size (plus the length of the paths it reports).
#pragma once

#include <string>
#include <vector>

#include "core/change.h"
#include "core/change_record.h"
#include "xml/xml_node.h"
#include "xml/xml_tree.h"

namespace drevalon {

// Appends the records of the differences between `old` and `new_`, whose path is `path`, to
// `into`; past its cap they are counted by kind, not kept. Never fails.
void diffElements(const XMLTree& old, const XMLTree& new_, const std::string& path, ChangeCollector& into);
// The same for trees of XMLNode values.
void diffElements(const XMLNode& old, const XMLNode& new_, const std::string& path, ChangeCollector& into);
// The same into a plain list, which keeps at most kMaximumChangeCount of them.
void diffElements(const XMLNode& old, const XMLNode& new_, const std::string& path, std::vector<AnyChange>& into);

// The path segment of an element: its name, or name[value] of its identifying attribute.
std::string xmlPathSegment(const XMLNode& element);

// The matching key of an element: its name, or name#attribute=value of its identifying attribute.
std::string xmlMatchingKey(const XMLNode& element);

}  // namespace drevalon
