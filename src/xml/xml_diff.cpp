#include "xml/xml_diff.h"

#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>

#include "platform/unicode.h"
#include "xml/internal/xml_text.h"
#include "xml/xml_change.h"
#include "xml/xml_path.h"

namespace drevalon {

namespace {

using Index = XMLTree::Index;

// The first of "id", "name" and "key" that the element has; an empty value counts.
const XMLAttributes::value_type* identifyingAttribute(const XMLNode& element) {
  for (const char* candidate : {"id", "name", "key"}) {
    auto it = element.attributes.find(candidate);
    if (it != element.attributes.end()) return &*it;
  }
  return nullptr;
}

const XMLTree::Attribute* identifyingAttribute(const XMLTree& tree, Index element) {
  if (tree.attributes(element).empty()) return nullptr;
  for (const char* candidate : {"id", "name", "key"}) {
    if (const auto* attribute = tree.findAttribute(element, candidate)) return attribute;
  }
  return nullptr;
}

// A key that is equal exactly when the names, the identifying attribute and its value are
// canonically equal. The name's length goes first, so no name can run into the attribute part.
std::string indexKey(const XMLTree& tree, Index element) {
  const std::string name = unicode::nfc(tree.name(element));
  std::string key = std::to_string(name.size());
  key += ':';
  key += name;
  if (const auto* attribute = identifyingAttribute(tree, element)) {
    key += tree.attributeName(*attribute);
    key += '=';
    key += unicode::nfc(tree.attributeValue(*attribute));
  }
  return key;
}

// Joins texts by appending to one reserved string (no temporaries, and none of GCC 12's
// -Wrestrict false positives on chained operator+).
std::string joined(std::initializer_list<std::string_view> pieces) {
  std::size_t length = 0;
  for (std::string_view piece : pieces) length += piece.size();
  std::string text;
  text.reserve(length);
  for (std::string_view piece : pieces) text.append(piece);
  return text;
}

std::string pathSegment(const XMLTree& tree, Index element) {
  if (const auto* attribute = identifyingAttribute(tree, element)) {
    return joined({tree.name(element), "[", tree.attributeValue(*attribute), "]"});
  }
  return std::string(tree.name(element));
}

struct PairTask {
  Index old;  // the elements' numbers in their trees
  Index new_;
  XMLPath path;
};
// The removed and added children of a pair, reported once everything below the pair's children
// has been: they wait as numbers, so a million added elements are not a million records early.
struct EmitTask {
  XMLPath path;
  std::vector<Index> removed;  // elements of the old tree
  std::vector<Index> added;    // elements of the new tree
};

class TreeDiff {
 public:
  TreeDiff(const XMLTree& old, const XMLTree& new_) : old_(old), new_(new_) {}

  void run(const std::string& path, ChangeCollector& into) {
    std::vector<std::variant<PairTask, EmitTask>> stack;
    stack.emplace_back(PairTask{0, 0, XMLPath(path)});
    while (!stack.empty()) {
      auto task = std::move(stack.back());
      stack.pop_back();
      if (auto* emit = std::get_if<EmitTask>(&task)) {
        report(*emit, into);
        continue;
      }
      visit(std::get<PairTask>(task), stack, into);
    }
  }

 private:
  bool subtreesEqual(const PairTask& pair) const {
    // Unequal hashes settle most pairs at once; equal ones are confirmed by the full walk,
    // after which the walk does not descend into the pair.
    if (old_.hash(pair.old) != new_.hash(pair.new_)) return false;
    return XMLTree::subtreesEqual(old_, pair.old, new_, pair.new_);
  }

  // Past the collector's cap the walk goes on counting, so the headline's numbers stay exact;
  // it no longer builds the records it would drop.
  void report(const EmitTask& emit, ChangeCollector& into) const {
    std::size_t k = 0;
    for (; k < emit.removed.size() && !into.full(); ++k)
      into.append(ElementRemoved(emit.path.child(pathSegment(old_, emit.removed[k]))));
    into.drop<ElementRemoved>(static_cast<std::int64_t>(emit.removed.size() - k));
    k = 0;
    for (; k < emit.added.size() && !into.full(); ++k)
      into.append(ElementAdded(emit.path.child(pathSegment(new_, emit.added[k]))));
    into.drop<ElementAdded>(static_cast<std::int64_t>(emit.added.size() - k));
  }

  void visit(const PairTask& pair, std::vector<std::variant<PairTask, EmitTask>>& stack, ChangeCollector& into) {
    if (subtreesEqual(pair)) return;

    // Attributes, by the code-point order of their NFC names.
    struct Sides {
      std::optional<std::string_view> name;
      std::optional<std::string_view> old;
      std::optional<std::string_view> new_;
    };
    std::map<std::string, Sides> attributes;
    for (const XMLTree::Attribute& a : old_.attributes(pair.old)) {
      Sides& s = attributes[unicode::nfc(old_.attributeName(a))];
      s.name = old_.attributeName(a);
      s.old = old_.attributeValue(a);
    }
    for (const XMLTree::Attribute& a : new_.attributes(pair.new_)) {
      Sides& s = attributes[unicode::nfc(new_.attributeName(a))];
      if (!s.name) s.name = new_.attributeName(a);
      s.new_ = new_.attributeValue(a);
    }
    for (const auto& [key, s] : attributes) {
      if (s.old && s.new_ && unicode::canonicallyEqual(*s.old, *s.new_)) continue;
      if (into.full()) {
        into.drop<AttributeChanged>();
        continue;
      }
      into.append(AttributeChanged(pair.path, std::string(*s.name),
                                      s.old ? std::optional<std::string>(*s.old) : std::nullopt,
                                      s.new_ ? std::optional<std::string>(*s.new_) : std::nullopt));
    }

    const std::string_view oldText = old_.text(pair.old);
    const std::string_view newText = new_.text(pair.new_);
    if (!unicode::canonicallyEqual(oldText, newText)) {
      if (into.full()) {
        into.drop<TextContentChanged>();
      } else {
        into.append(TextContentChanged(pair.path, std::string(oldText), std::string(newText)));
      }
    }

    // Pairing: each old child takes the first new child with an equal key not yet taken.
    struct Waiting {
      std::vector<std::size_t> children;  // places in `newChildren` of the children with the key
      std::size_t next = 0;               // the first one not yet taken
    };
    std::vector<Index> newChildren;
    newChildren.reserve(new_.childCount(pair.new_));
    for (Index child : new_.children(pair.new_)) newChildren.push_back(child);
    std::unordered_map<std::string, Waiting> waiting;
    waiting.reserve(newChildren.size());
    for (std::size_t k = 0; k < newChildren.size(); ++k) waiting[indexKey(new_, newChildren[k])].children.push_back(k);
    std::vector<bool> taken(newChildren.size(), false);
    std::vector<std::pair<Index, Index>> pairs;
    EmitTask after{pair.path, {}, {}};
    for (Index child : old_.children(pair.old)) {
      auto it = waiting.find(indexKey(old_, child));
      if (it == waiting.end() || it->second.next == it->second.children.size()) {
        after.removed.push_back(child);
        continue;
      }
      const std::size_t k = it->second.children[it->second.next++];
      taken[k] = true;
      pairs.emplace_back(child, newChildren[k]);
    }
    waiting = {};
    for (std::size_t k = 0; k < newChildren.size(); ++k) {
      if (!taken[k]) after.added.push_back(newChildren[k]);
    }
    if (!after.removed.empty() || !after.added.empty()) stack.emplace_back(std::move(after));
    // Pushed last-first, so the pairs are visited in the old children's order.
    for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
      stack.emplace_back(PairTask{it->first, it->second, pair.path.child(pathSegment(old_, it->first))});
    }
  }

  const XMLTree& old_;
  const XMLTree& new_;
};

}  // namespace

std::string xmlPathSegment(const XMLNode& element) {
  if (const auto* attribute = identifyingAttribute(element)) return joined({element.name, "[", attribute->second, "]"});
  return element.name;
}

std::string xmlMatchingKey(const XMLNode& element) {
  if (const auto* attribute = identifyingAttribute(element)) {
    return joined({element.name, "#", attribute->first, "=", attribute->second});
  }
  return element.name;
}

void diffElements(const XMLTree& old, const XMLTree& new_, const std::string& path, ChangeCollector& into) {
  if (old.empty() || new_.empty()) return;
  if (!unicode::canonicallyEqual(old.name(0), new_.name(0))) {
    // Roots of different names are different elements, as children of different names are: the
    // old root was removed and the new one, under its own name, added.
    const std::size_t slash = path.rfind('/');
    const std::string parent = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    into.append(ElementRemoved(XMLPath(path)));
    into.append(ElementAdded(XMLPath(parent + std::string(new_.name(0)))));
    return;
  }
  TreeDiff(old, new_).run(path, into);
}

void diffElements(const XMLNode& old, const XMLNode& new_, const std::string& path, ChangeCollector& into) {
  diffElements(XMLTree::fromNode(old), XMLTree::fromNode(new_), path, into);
}

void diffElements(const XMLNode& old, const XMLNode& new_, const std::string& path, std::vector<AnyChange>& into) {
  ChangeCollector changes;
  diffElements(old, new_, path, changes);
  for (AnyChange& change : changes.take()) into.push_back(std::move(change));
}

}  // namespace drevalon
