#include "ui/diff/structured_tree_presenter.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace drevalon {
namespace {

using Kind = StructuredValue::Kind;

bool isContainer(const StructuredValue* value) {
  return value != nullptr && (value->kind() == Kind::array || value->kind() == Kind::object);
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

}  // namespace

StructuredTreePresenter::StructuredTreePresenter(StructuredValue old, StructuredValue new_)
    : oldRoot_(std::move(old)), newRoot_(std::move(new_)) {
  build();
}

void StructuredTreePresenter::build() {
  Node root;
  root.old = &oldRoot_;
  root.new_ = &newRoot_;
  root.container = isContainer(root.new_);
  nodes_.push_back(root);
  // Breadth first: a node's children lie together, after it.
  for (std::size_t i = 0; i < nodes_.size(); ++i) addChildren(static_cast<std::uint32_t>(i));
  computeStatuses();
  visible_.reserve(nodes_.size());
  flatten(0, visible_);
}

void StructuredTreePresenter::addChildren(std::uint32_t index) {
  const StructuredValue* old = nodes_[index].old;
  const StructuredValue* new_ = nodes_[index].new_;
  const StructuredValue* deciding = old != nullptr ? old : new_;
  const StructuredValue* other = old != nullptr ? new_ : nullptr;
  if (deciding == nullptr) return;
  const std::uint32_t depth = nodes_[index].depth + 1;
  const auto first = static_cast<std::uint32_t>(nodes_.size());
  auto add = [&](const StructuredValue* o, const StructuredValue* n, std::string_view key, std::int64_t position) {
    Node child;
    child.old = o;
    child.new_ = n;
    child.key = key;
    child.index = position;
    child.parent = index;
    child.depth = depth;
    child.container = isContainer(n != nullptr ? n : o);
    nodes_.push_back(child);
  };

  if (deciding->kind() == Kind::object && (other == nullptr || other->kind() == Kind::object)) {
    std::span<const StructuredValue::Field> oldFields;
    std::span<const StructuredValue::Field> newFields;
    if (old != nullptr && old->kind() == Kind::object) oldFields = *old->fields();
    if (new_ != nullptr && new_->kind() == Kind::object) newFields = *new_->fields();
    // The first occurrence of a key wins on each side. Small objects (most of them) are matched
    // by a plain scan; larger ones through hash tables.
    bool duplicates = false;
    constexpr std::size_t kSmall = 16;
    if (oldFields.size() <= kSmall && newFields.size() <= kSmall) {
      auto firstIndex = [](std::span<const StructuredValue::Field> fields, std::string_view key, std::size_t end) {
        for (std::size_t i = 0; i < end; ++i) {
          if (fields[i].key() == key) return i;
        }
        return end;
      };
      for (std::size_t i = 0; i < newFields.size(); ++i) {
        const std::string_view key = newFields[i].key();
        if (firstIndex(newFields, key, i) != i) {
          duplicates = true;
          continue;
        }
        const std::size_t inOld = firstIndex(oldFields, key, oldFields.size());
        add(inOld < oldFields.size() ? &oldFields[inOld].value() : nullptr, &newFields[i].value(), key, -1);
      }
      for (std::size_t i = 0; i < oldFields.size(); ++i) {
        const std::string_view key = oldFields[i].key();
        if (firstIndex(oldFields, key, i) != i) {
          duplicates = true;
          continue;
        }
        if (firstIndex(newFields, key, newFields.size()) < newFields.size()) continue;
        add(&oldFields[i].value(), nullptr, key, -1);
      }
    } else {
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
        add(found != oldLookup.end() ? found->second : nullptr, &field.value(), field.key(), -1);
      }
      for (const StructuredValue::Field& field : oldFields) {
        if (!seen.insert(field.key()).second) continue;
        add(&field.value(), nullptr, field.key(), -1);
      }
    }
    nodes_[index].duplicateKeys = duplicates;
  } else if (deciding->kind() == Kind::array && (other == nullptr || other->kind() == Kind::array)) {
    std::span<const StructuredValue> oldItems;
    std::span<const StructuredValue> newItems;
    if (old != nullptr && old->kind() == Kind::array) oldItems = *old->items();
    if (new_ != nullptr && new_->kind() == Kind::array) newItems = *new_->items();
    const std::size_t count = std::max(oldItems.size(), newItems.size());
    for (std::size_t i = 0; i < count; ++i) {
      add(i < oldItems.size() ? &oldItems[i] : nullptr, i < newItems.size() ? &newItems[i] : nullptr, {},
          static_cast<std::int64_t>(i));
    }
  }
  nodes_[index].firstChild = first;
  nodes_[index].childCount = static_cast<std::uint32_t>(nodes_.size() - first);
}

void StructuredTreePresenter::computeStatuses() {
  // Children come after their parents, so walking backwards settles every child first.
  for (std::size_t i = nodes_.size(); i-- > 0;) {
    Node& node = nodes_[i];
    if (node.old == nullptr) {
      node.status = Status::added;
      continue;
    }
    if (node.new_ == nullptr) {
      node.status = Status::removed;
      continue;
    }
    const Kind oldKind = node.old->kind();
    const bool paired = oldKind == node.new_->kind() && (oldKind == Kind::object || oldKind == Kind::array);
    if (paired && !node.duplicateKeys) {
      bool anyChanged = false;
      bool anyOneSided = false;
      for (std::uint32_t c = node.firstChild; c < node.firstChild + node.childCount; ++c) {
        switch (nodes_[c].status) {
          case Status::changed: anyChanged = true; break;
          case Status::added:
          case Status::removed: anyOneSided = true; break;
          case Status::unchanged: break;
        }
      }
      if (anyChanged) {
        node.status = Status::changed;
      } else if (!anyOneSided) {
        node.status = Status::unchanged;
      } else if (oldKind == Kind::array) {
        node.status = Status::changed;
      } else {
        // Keys that differ only in their byte form may still be equal keys.
        node.status = *node.old == *node.new_ ? Status::unchanged : Status::changed;
      }
    } else {
      node.status = *node.old == *node.new_ ? Status::unchanged : Status::changed;
    }
  }
}

void StructuredTreePresenter::flatten(std::uint32_t from, std::vector<std::uint32_t>& out) const {
  std::vector<std::uint32_t> stack{from};
  while (!stack.empty()) {
    const std::uint32_t index = stack.back();
    stack.pop_back();
    out.push_back(index);
    const Node& node = nodes_[index];
    if (!node.expanded) continue;
    for (std::uint32_t c = node.firstChild + node.childCount; c-- > node.firstChild;) stack.push_back(c);
  }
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

int StructuredTreePresenter::collapseCount(int row) const {
  const std::uint32_t depth = nodeAt(row).depth;
  int count = 0;
  for (std::size_t r = static_cast<std::size_t>(row) + 1; r < visible_.size() && nodes_[visible_[r]].depth > depth; ++r) {
    ++count;
  }
  return count;
}

std::vector<std::uint32_t> StructuredTreePresenter::expansionRows(int row) const {
  const std::uint32_t index = visible_[static_cast<std::size_t>(row)];
  const Node& node = nodes_[index];
  std::vector<std::uint32_t> rows;
  for (std::uint32_t c = node.firstChild; c < node.firstChild + node.childCount; ++c) flatten(c, rows);
  return rows;
}

void StructuredTreePresenter::applyExpansion(int row, const std::vector<std::uint32_t>& rows) {
  nodes_[visible_[static_cast<std::size_t>(row)]].expanded = true;
  visible_.insert(visible_.begin() + row + 1, rows.begin(), rows.end());
}

std::optional<StructuredTreePresenter::Toggle> StructuredTreePresenter::toggle(int row) {
  if (row < 0 || row >= rowCount()) return std::nullopt;
  Node& node = nodes_[visible_[static_cast<std::size_t>(row)]];
  if (!node.container) return std::nullopt;
  if (node.expanded) {
    const int count = collapseCount(row);
    node.expanded = false;
    visible_.erase(visible_.begin() + row + 1, visible_.begin() + row + 1 + count);
    return Toggle{row, count, false};
  }
  const std::vector<std::uint32_t> rows = expansionRows(row);
  applyExpansion(row, rows);
  return Toggle{row, static_cast<int>(rows.size()), true};
}

}  // namespace drevalon
