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

// The first of "id", "name" and "key" that the element has; an empty value counts.
const XMLAttributes::value_type* identifyingAttribute(const XMLNode& element) {
  for (const char* candidate : {"id", "name", "key"}) {
    auto it = element.attributes.find(candidate);
    if (it != element.attributes.end()) return &*it;
  }
  return nullptr;
}

// A key that is equal exactly when the names, the identifying attribute and its value are
// canonically equal. The name's length goes first, so no name can run into the attribute part.
std::string indexKey(const XMLNode& element) {
  const std::string name = unicode::nfc(element.name);
  std::string key = std::to_string(name.size());
  key += ':';
  key += name;
  if (const auto* attribute = identifyingAttribute(element)) {
    key += attribute->first;
    key += '=';
    key += unicode::nfc(attribute->second);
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

struct PairTask {
  const XMLNode* old;
  const XMLNode* new_;
  std::size_t oldIndex;  // the elements' numbers in their trees' indexes
  std::size_t newIndex;
  XMLPath path;
};
// The removed and added children of a pair, reported once everything below the pair's children
// has been: they wait as indexes, so a million added elements are not a million records early.
struct EmitTask {
  XMLPath path;
  const XMLNode* old;
  const XMLNode* new_;
  std::vector<std::size_t> removed;  // children of `old`
  std::vector<std::size_t> added;    // children of `new_`
};

class TreeDiff {
 public:
  TreeDiff(const XMLNode& old, const XMLNode& new_)
      : oldTree_(xml_internal::indexTree(old)), newTree_(xml_internal::indexTree(new_)) {}

  void run(const XMLNode& old, const XMLNode& new_, const std::string& path, ChangeCollector& into) {
    std::vector<std::variant<PairTask, EmitTask>> stack;
    stack.emplace_back(PairTask{&old, &new_, 0, 0, XMLPath(path)});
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
    if (oldTree_.hashes[pair.oldIndex] != newTree_.hashes[pair.newIndex]) return false;
    return *pair.old == *pair.new_;
  }

  // Past the collector's cap the walk goes on counting, so the headline's numbers stay exact;
  // it no longer builds the records it would drop.
  static void report(const EmitTask& emit, ChangeCollector& into) {
    std::size_t k = 0;
    for (; k < emit.removed.size() && !into.full(); ++k)
      into.append(ElementRemoved(emit.path.child(xmlPathSegment(emit.old->children[emit.removed[k]]))));
    into.drop<ElementRemoved>(static_cast<std::int64_t>(emit.removed.size() - k));
    k = 0;
    for (; k < emit.added.size() && !into.full(); ++k)
      into.append(ElementAdded(emit.path.child(xmlPathSegment(emit.new_->children[emit.added[k]]))));
    into.drop<ElementAdded>(static_cast<std::int64_t>(emit.added.size() - k));
  }

  void visit(const PairTask& pair, std::vector<std::variant<PairTask, EmitTask>>& stack, ChangeCollector& into) {
    const XMLNode& old = *pair.old;
    const XMLNode& new_ = *pair.new_;
    if (subtreesEqual(pair)) return;

    // Attributes, by the code-point order of their NFC names.
    struct Sides {
      const std::string* name = nullptr;
      const std::string* old = nullptr;
      const std::string* new_ = nullptr;
    };
    std::map<std::string, Sides> attributes;
    for (const auto& [name, value] : old.attributes) {
      Sides& s = attributes[unicode::nfc(name)];
      s.name = &name;
      s.old = &value;
    }
    for (const auto& [name, value] : new_.attributes) {
      Sides& s = attributes[unicode::nfc(name)];
      if (!s.name) s.name = &name;
      s.new_ = &value;
    }
    for (const auto& [key, s] : attributes) {
      if (s.old && s.new_ && unicode::canonicallyEqual(*s.old, *s.new_)) continue;
      if (into.full()) {
        into.drop<AttributeChanged>();
        continue;
      }
      into.append(AttributeChanged(pair.path, *s.name, s.old ? std::optional<std::string>(*s.old) : std::nullopt,
                                      s.new_ ? std::optional<std::string>(*s.new_) : std::nullopt));
    }

    if (!unicode::canonicallyEqual(old.text, new_.text)) {
      if (into.full()) {
        into.drop<TextContentChanged>();
      } else {
        into.append(TextContentChanged(pair.path, old.text, new_.text));
      }
    }

    // Pairing: each old child takes the first new child with an equal key not yet taken.
    struct Waiting {
      std::vector<std::size_t> children;  // new children with the key, in document order
      std::size_t next = 0;               // the first one not yet taken
    };
    std::unordered_map<std::string, Waiting> waiting;
    waiting.reserve(new_.children.size());
    for (std::size_t i = 0; i < new_.children.size(); ++i) waiting[indexKey(new_.children[i])].children.push_back(i);
    std::vector<bool> taken(new_.children.size(), false);
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    std::vector<std::size_t> removed;
    for (std::size_t i = 0; i < old.children.size(); ++i) {
      auto it = waiting.find(indexKey(old.children[i]));
      if (it == waiting.end() || it->second.next == it->second.children.size()) {
        removed.push_back(i);
        continue;
      }
      const std::size_t j = it->second.children[it->second.next++];
      taken[j] = true;
      pairs.emplace_back(i, j);
    }

    EmitTask after{pair.path, &old, &new_, std::move(removed), {}};
    for (std::size_t j = 0; j < new_.children.size(); ++j) {
      if (!taken[j]) after.added.push_back(j);
    }
    if (!after.removed.empty() || !after.added.empty()) stack.emplace_back(std::move(after));
    // Pushed last-first, so the pairs are visited in the old children's order.
    const std::vector<std::size_t> oldNumbers = oldTree_.childIndices(pair.oldIndex, old.children.size());
    const std::vector<std::size_t> newNumbers = newTree_.childIndices(pair.newIndex, new_.children.size());
    for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
      const XMLNode& oldChild = old.children[it->first];
      stack.emplace_back(PairTask{&oldChild, &new_.children[it->second], oldNumbers[it->first], newNumbers[it->second],
                                  pair.path.child(xmlPathSegment(oldChild))});
    }
  }

  xml_internal::TreeIndex oldTree_;
  xml_internal::TreeIndex newTree_;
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

void diffElements(const XMLNode& old, const XMLNode& new_, const std::string& path, ChangeCollector& into) {
  TreeDiff(old, new_).run(old, new_, path, into);
}

void diffElements(const XMLNode& old, const XMLNode& new_, const std::string& path, std::vector<AnyChange>& into) {
  ChangeCollector changes;
  diffElements(old, new_, path, changes);
  for (AnyChange& change : changes.take()) into.push_back(std::move(change));
}

}  // namespace drevalon
