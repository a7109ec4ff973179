#include "ui/diff/structured_tree_presenter.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace drevalon {
namespace {

using ValueKind = StructuredValue::Kind;

bool isContainer(const StructuredValue* value) {
  return value != nullptr && (value->kind() == ValueKind::array || value->kind() == ValueKind::object);
}

// A node has a chevron when it can list children: its one side is an array or an object, or both
// sides are of the same one of those kinds. An object that became an array (or a value that became
// a container) lists nothing under a chevron; it is shown as a leaf, its old value struck through
// before the new one.
bool isContainerPair(const StructuredValue* old, const StructuredValue* new_) {
  if (old != nullptr && new_ != nullptr) return isContainer(old) && old->kind() == new_->kind();
  return isContainer(old != nullptr ? old : new_);
}

// A long text keeps its beginning and end (the row elides the middle anyway).
QString shortened(std::string_view text) {
  constexpr std::size_t kKeep = 600;
  if (text.size() <= 2 * kKeep + 16) return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  std::size_t head = kKeep;
  while (head > 0 && (static_cast<unsigned char>(text[head]) & 0xC0) == 0x80) --head;
  std::size_t tail = text.size() - kKeep;
  while (tail < text.size() && (static_cast<unsigned char>(text[tail]) & 0xC0) == 0x80) ++tail;
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(head)) + QChar(0x2026) +
         QString::fromUtf8(text.data() + tail, static_cast<qsizetype>(text.size() - tail));
}

QString preview(const StructuredValue* value) {
  if (value == nullptr) return {};
  return shortened(value->preview());
}

// Calls add(old, new, key, position) for each child of the merged node (old, new_), in the order
// they are shown: an object's keys in the new order, then the keys only the old object has, each
// key once (its first occurrence wins on each side); an array's positions up to the longer side.
// The side that decides is the old one when present. Returns true when either object repeats a
// key.
template <class Add>
bool forEachChild(const StructuredValue* old, const StructuredValue* new_, Add&& add) {
  const StructuredValue* deciding = old != nullptr ? old : new_;
  const StructuredValue* other = old != nullptr ? new_ : nullptr;
  if (deciding == nullptr) return false;
  if (deciding->kind() == ValueKind::object && (other == nullptr || other->kind() == ValueKind::object)) {
    std::span<const StructuredValue::Field> oldFields;
    std::span<const StructuredValue::Field> newFields;
    if (old != nullptr && old->kind() == ValueKind::object) oldFields = *old->fields();
    if (new_ != nullptr && new_->kind() == ValueKind::object) newFields = *new_->fields();
    bool duplicates = false;
    constexpr std::size_t kSmall = 16;
    if (oldFields.size() <= kSmall && newFields.size() <= kSmall) {
      // Small objects (most of them) are matched by a plain scan.
      auto firstIndex = [](std::span<const StructuredValue::Field> fields, std::string_view key, std::size_t end) {
        for (std::size_t i = 0; i < end; ++i) {
          if (fields[i].key() == key) return i;
        }
        return end;
      };
      bool sameKeys = oldFields.size() == newFields.size();
      for (std::size_t i = 0; i < newFields.size() && sameKeys; ++i) sameKeys = oldFields[i].key() == newFields[i].key();
      if (sameKeys) {
        // The usual case: the same keys in the same order pair up by position.
        for (std::size_t i = 0; i < newFields.size(); ++i) {
          if (firstIndex(newFields, newFields[i].key(), i) != i) {
            duplicates = true;
            continue;
          }
          add(&oldFields[i].value(), &newFields[i].value(), std::string_view(newFields[i].key()), std::int64_t{-1});
        }
        return duplicates;
      }
      for (std::size_t i = 0; i < newFields.size(); ++i) {
        const std::string_view key = newFields[i].key();
        if (firstIndex(newFields, key, i) != i) {
          duplicates = true;
          continue;
        }
        const std::size_t inOld = firstIndex(oldFields, key, oldFields.size());
        add(inOld < oldFields.size() ? &oldFields[inOld].value() : nullptr, &newFields[i].value(), key,
            std::int64_t{-1});
      }
      for (std::size_t i = 0; i < oldFields.size(); ++i) {
        const std::string_view key = oldFields[i].key();
        if (firstIndex(oldFields, key, i) != i) {
          duplicates = true;
          continue;
        }
        if (firstIndex(newFields, key, newFields.size()) < newFields.size()) continue;
        add(&oldFields[i].value(), static_cast<const StructuredValue*>(nullptr), key, std::int64_t{-1});
      }
      return duplicates;
    }
    // Larger ones through hash tables.
    std::unordered_map<std::string_view, const StructuredValue*> oldLookup;
    oldLookup.reserve(oldFields.size());
    for (const StructuredValue::Field& field : oldFields) {
      if (!oldLookup.emplace(field.key(), &field.value()).second) duplicates = true;
    }
    std::unordered_set<std::string_view> seen;
    seen.reserve(newFields.size() + oldFields.size());
    for (const StructuredValue::Field& field : newFields) {
      if (!seen.insert(field.key()).second) {
        duplicates = true;
        continue;
      }
      auto found = oldLookup.find(field.key());
      add(found != oldLookup.end() ? found->second : nullptr, &field.value(), std::string_view(field.key()),
          std::int64_t{-1});
    }
    for (const StructuredValue::Field& field : oldFields) {
      if (!seen.insert(field.key()).second) continue;
      add(&field.value(), static_cast<const StructuredValue*>(nullptr), std::string_view(field.key()),
          std::int64_t{-1});
    }
    return duplicates;
  }
  if (deciding->kind() == ValueKind::array && (other == nullptr || other->kind() == ValueKind::array)) {
    std::span<const StructuredValue> oldItems;
    std::span<const StructuredValue> newItems;
    if (old != nullptr && old->kind() == ValueKind::array) oldItems = *old->items();
    if (new_ != nullptr && new_->kind() == ValueKind::array) newItems = *new_->items();
    const std::size_t count = std::max(oldItems.size(), newItems.size());
    for (std::size_t i = 0; i < count; ++i) {
      add(i < oldItems.size() ? &oldItems[i] : nullptr, i < newItems.size() ? &newItems[i] : nullptr,
          std::string_view(), static_cast<std::int64_t>(i));
    }
  }
  return false;
}

// Whether the merged node (old, new_) has any child, without listing them.
bool hasChildren(const StructuredValue* old, const StructuredValue* new_) {
  const StructuredValue* deciding = old != nullptr ? old : new_;
  const StructuredValue* other = old != nullptr ? new_ : nullptr;
  if (deciding == nullptr) return false;
  const ValueKind kind = deciding->kind();
  if (kind != ValueKind::object && kind != ValueKind::array) return false;
  if (other != nullptr && other->kind() != kind) return false;
  auto size = [kind](const StructuredValue* value) -> std::size_t {
    if (value == nullptr) return 0;
    if (kind == ValueKind::object) {
      const std::optional<std::span<const StructuredValue::Field>> fields = value->fields();
      return fields ? fields->size() : 0;
    }
    const std::optional<std::span<const StructuredValue>> items = value->items();
    return items ? items->size() : 0;
  };
  return size(deciding) + size(other) > 0;
}

bool asciiKeys(const StructuredValue* value) {
  const std::optional<std::span<const StructuredValue::Field>> fields = value->fields();
  if (!fields) return false;
  for (const StructuredValue::Field& field : *fields) {
    for (const char c : field.key()) {
      if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
  }
  return true;
}

// Subtrees with at least this many rows keep their children's row counts from the count made at
// building; the children of smaller ones are counted again when they are made, which costs at
// most this many steps.
constexpr std::uint64_t kLargeSubtree = 512;

// Fenwick tree helpers over 1-based `tree` of n = tree.size() - 1 entries.
std::vector<std::uint64_t> fenwick(const std::vector<std::uint64_t>& values) {
  std::vector<std::uint64_t> tree(values.size() + 1, 0);
  for (std::size_t i = 1; i < tree.size(); ++i) {
    tree[i] += values[i - 1];
    const std::size_t up = i + (i & (~i + 1));
    if (up < tree.size()) tree[up] += tree[i];
  }
  return tree;
}

std::uint64_t fenwickPrefix(const std::vector<std::uint64_t>& tree, std::size_t count) {
  std::uint64_t sum = 0;
  for (std::size_t i = count; i > 0; i -= i & (~i + 1)) sum += tree[i];
  return sum;
}

}  // namespace

StructuredTreePresenter::StructuredTreePresenter(StructuredValue old, StructuredValue new_,
                                                 const std::atomic<bool>* cancel)
    : oldRoot_(std::move(old)), newRoot_(std::move(new_)) {
  Node root;
  root.old = &oldRoot_;
  root.new_ = &newRoot_;
  root.container = isContainerPair(root.old, root.new_);
  const std::optional<std::uint64_t> rows = countRows(&oldRoot_, &newRoot_, &largeSubtrees_, cancel);
  if (!rows) {
    cancelled_ = true;
    return;
  }
  root.rows = *rows;
  // Comparing the roots hashes both trees once; every later comparison of two unequal subtrees
  // is then decided by their hashes.
  root.status = oldRoot_ == newRoot_ ? Status::unchanged : Status::changed;
  nodes_.push_back(root);
  childRows_.emplace_back();
}

std::size_t StructuredTreePresenter::PairHash::operator()(const Pair& p) const noexcept {
  const auto a = reinterpret_cast<std::uintptr_t>(p.first);
  const auto b = reinterpret_cast<std::uintptr_t>(p.second);
  return std::hash<std::uintptr_t>()(a * 0x9E3779B97F4A7C15ULL ^ b);
}

// A post-order walk with its own stack.
std::optional<std::uint64_t> StructuredTreePresenter::countRows(const StructuredValue* old,
                                                                const StructuredValue* new_, LargeSubtrees* keep,
                                                                const std::atomic<bool>* cancel) {
  if (!hasChildren(old, new_)) return 1;
  struct Frame {
    Pair pair;
    std::size_t childBegin;
    std::size_t next;
    std::size_t end;
    std::size_t countsBegin;
  };
  std::vector<Pair> pending;
  std::vector<std::uint64_t> counts;
  std::vector<Frame> frames;
  auto open = [&](Pair pair) {
    const std::size_t begin = pending.size();
    forEachChild(pair.first, pair.second,
                 [&](const StructuredValue* o, const StructuredValue* n, std::string_view, std::int64_t) {
                   pending.emplace_back(o, n);
                 });
    frames.push_back(Frame{pair, begin, begin, pending.size(), counts.size()});
  };
  open({old, new_});
  std::uint64_t total = 1;
  std::size_t steps = 0;
  while (!frames.empty()) {
    Frame& frame = frames.back();
    if (frame.next < frame.end) {
      const Pair child = pending[frame.next++];
      if (hasChildren(child.first, child.second)) {
        open(child);
      } else {
        counts.push_back(1);
      }
      if (cancel != nullptr && (++steps & 0xFFFF) == 0 && cancel->load(std::memory_order_relaxed)) {
        return std::nullopt;
      }
      continue;
    }
    total = 1;
    for (std::size_t i = frame.countsBegin; i < counts.size(); ++i) total += counts[i];
    if (keep != nullptr && total >= kLargeSubtree) {
      keep->emplace(frame.pair, std::vector<std::uint64_t>(counts.begin() + static_cast<std::ptrdiff_t>(frame.countsBegin), counts.end()));
    }
    counts.resize(frame.countsBegin);
    pending.resize(frame.childBegin);
    frames.pop_back();
    if (!frames.empty()) counts.push_back(total);
  }
  return total;
}

void StructuredTreePresenter::makeChildren(std::uint32_t index) const {
  if (nodes_[index].childrenMade) return;
  nodes_[index].childrenMade = true;
  const Node parent = nodes_[index];
  const auto first = static_cast<std::uint32_t>(nodes_.size());
  const bool duplicates = forEachChild(
      parent.old, parent.new_, [&](const StructuredValue* o, const StructuredValue* n, std::string_view key, std::int64_t position) {
        Node child;
        child.old = o;
        child.new_ = n;
        child.key = key;
        child.index = position;
        child.parent = index;
        child.depth = parent.depth + 1;
        child.container = isContainerPair(o, n);
        nodes_.push_back(child);
        childRows_.emplace_back();
      });
  const auto count = static_cast<std::uint32_t>(nodes_.size() - first);
  nodes_[index].firstChild = first;
  nodes_[index].childCount = count;
  if (count == 0) return;

  std::vector<std::uint64_t> rows;
  const auto large = largeSubtrees_.find(Pair{parent.old, parent.new_});
  if (large != largeSubtrees_.end() && large->second.size() == count) {
    rows = large->second;
  } else {
    rows.reserve(count);
    for (std::uint32_t c = first; c < first + count; ++c) {
      rows.push_back(*countRows(nodes_[c].old, nodes_[c].new_, nullptr, nullptr));
    }
  }

  // Equal arrays hold equal items at every position, and equal objects equal values under every
  // key, as long as each key is spelled one way only (no repeats, nothing but ASCII): then the
  // children of an unchanged node need no comparison of their own.
  bool inherited = false;
  if (parent.status == Status::unchanged && parent.old != nullptr && parent.new_ != nullptr) {
    const ValueKind kind = parent.old->kind();
    if (kind == parent.new_->kind()) {
      inherited = kind == ValueKind::array ||
                  (kind == ValueKind::object && !duplicates && asciiKeys(parent.old) && asciiKeys(parent.new_));
    }
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    Node& child = nodes_[first + i];
    child.rows = rows[i];
    if (child.old == nullptr) {
      child.status = Status::added;
    } else if (child.new_ == nullptr) {
      child.status = Status::removed;
    } else if (inherited) {
      child.status = Status::unchanged;
    } else {
      child.status = *child.old == *child.new_ ? Status::unchanged : Status::changed;
    }
  }
  childRows_[index] = fenwick(rows);
}

std::uint64_t StructuredTreePresenter::childRowsTotal(std::uint32_t index) const {
  makeChildren(index);
  return fenwickPrefix(childRows_[index], nodes_[index].childCount);
}

void StructuredTreePresenter::addToChild(std::uint32_t parent, std::uint32_t position, std::int64_t delta) {
  std::vector<std::uint64_t>& tree = childRows_[parent];
  for (std::size_t i = position + 1; i < tree.size(); i += i & (~i + 1)) {
    tree[i] = static_cast<std::uint64_t>(static_cast<std::int64_t>(tree[i]) + delta);
  }
}

int StructuredTreePresenter::rowCount() const {
  if (nodes_.empty()) return 0;
  return static_cast<int>(std::min<std::uint64_t>(nodes_.front().rows, std::numeric_limits<int>::max()));
}

std::uint32_t StructuredTreePresenter::nodeIndex(int row) const {
  const auto target = static_cast<std::uint64_t>(row);
  std::uint32_t at = 0;
  if (target == cursorRow_) {
    at = cursorNode_;
  } else if (target == cursorRow_ + 1) {
    // The next row in document order: the first child when shown, else the next sibling of the
    // node or of its nearest ancestor that has one.
    at = cursorNode_;
    makeChildren(at);
    if (nodes_[at].expanded && nodes_[at].childCount > 0) {
      at = nodes_[at].firstChild;
    } else {
      while (at != 0) {
        const Node& parent = nodes_[nodes_[at].parent];
        if (at + 1 < parent.firstChild + parent.childCount) {
          ++at;
          break;
        }
        at = nodes_[at].parent;
      }
    }
  } else {
    std::uint64_t rest = target;
    while (rest > 0) {
      makeChildren(at);
      rest -= 1;
      const std::vector<std::uint64_t>& tree = childRows_[at];
      const std::size_t count = nodes_[at].childCount;
      std::size_t position = 0;
      for (std::size_t step = std::bit_floor(count); step > 0; step >>= 1) {
        if (position + step <= count && tree[position + step] <= rest) {
          position += step;
          rest -= tree[position];
        }
      }
      at = nodes_[at].firstChild + static_cast<std::uint32_t>(position);
    }
  }
  makeChildren(at);
  cursorRow_ = target;
  cursorNode_ = at;
  return at;
}

QString StructuredTreePresenter::label(const Node& node) const {
  if (&node == &nodes_.front()) return QStringLiteral("$");
  if (node.index >= 0) return QStringLiteral("[%1]").arg(node.index);
  return shortened(node.key);
}

StructuredTreePresenter::ValuePart StructuredTreePresenter::valuePart(const Node& node) const {
  ValuePart part;
  part.status = node.status;
  switch (node.status) {
    case Status::added: part.newPreview = preview(node.new_); break;
    case Status::removed: part.oldPreview = preview(node.old); break;
    case Status::unchanged: part.newPreview = preview(node.new_); break;
    case Status::changed:
      part.oldPreview = preview(node.old);
      part.newPreview = preview(node.new_);
      break;
  }
  return part;
}

namespace {
int clampedRows(std::uint64_t rows) {
  return static_cast<int>(std::min<std::uint64_t>(rows, std::numeric_limits<int>::max()));
}
}  // namespace

int StructuredTreePresenter::collapseCount(int row) const {
  const Node& node = nodeAt(row);
  return node.expanded ? clampedRows(node.rows - 1) : 0;
}

int StructuredTreePresenter::expansionCount(int row) const {
  const std::uint32_t at = nodeIndex(row);
  return nodes_[at].expanded ? 0 : clampedRows(childRowsTotal(at));
}

std::optional<StructuredTreePresenter::Toggle> StructuredTreePresenter::toggle(int row) {
  if (row < 0 || row >= rowCount()) return std::nullopt;
  const std::uint32_t at = nodeIndex(row);
  Node& node = nodes_[at];
  if (!node.container) return std::nullopt;
  std::uint64_t count = 0;
  std::int64_t delta = 0;
  if (node.expanded) {
    count = node.rows - 1;
    node.expanded = false;
    node.rows = 1;
    delta = -static_cast<std::int64_t>(count);
  } else {
    count = childRowsTotal(at);
    node.expanded = true;
    node.rows = 1 + count;
    delta = static_cast<std::int64_t>(count);
  }
  // Every ancestor of a shown node is expanded: each shows the change.
  for (std::uint32_t child = at; child != 0;) {
    const std::uint32_t parent = nodes_[child].parent;
    addToChild(parent, child - nodes_[parent].firstChild, delta);
    nodes_[parent].rows = static_cast<std::uint64_t>(static_cast<std::int64_t>(nodes_[parent].rows) + delta);
    child = parent;
  }
  cursorRow_ = static_cast<std::uint64_t>(row);
  cursorNode_ = at;
  return Toggle{row, clampedRows(count), node.expanded};
}

}  // namespace drevalon
