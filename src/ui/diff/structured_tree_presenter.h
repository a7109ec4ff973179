// The merged tree of two structured documents, flattened into the rows a list shows.
//
// Every key and array position of either tree is one node, with its value on both sides, its
// depth and its status (added, removed, changed, unchanged). The statuses are worked out once,
// from the leaves up, so the equality of a subtree is never computed again for each of its
// ancestors. The visible rows are the nodes in document order, without the descendants of
// collapsed nodes; every node starts expanded.
//
//   StructuredTreePresenter tree(payload->old(), payload->new_());
//   tree.rowCount();                 // the whole tree, expanded
//   tree.toggle(0);                  // collapses the root: one row left
//
// Building walks the trees without recursion, so documents of any depth are fine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

#include "structured/structured_value.h"

namespace drevalon {

class StructuredTreePresenter {
 public:
  enum class Status : std::uint8_t { added, removed, changed, unchanged };

  struct Node {
    const StructuredValue* old = nullptr;  // absent when the node does not exist in the old tree
    const StructuredValue* new_ = nullptr;
    std::string_view key;                  // an object member's key
    std::int64_t index = -1;               // an array position; -1 for keys and the root
    std::uint32_t parent = 0;
    std::uint32_t depth = 0;
    std::uint32_t firstChild = 0;
    std::uint32_t childCount = 0;
    Status status = Status::unchanged;
    bool container = false;
    bool expanded = true;
    bool duplicateKeys = false;  // either side's object repeats a key
  };

  // What a leaf shows after its label.
  struct ValuePart {
    Status status = Status::unchanged;
    QString oldPreview;  // for removed and changed
    QString newPreview;  // for added, changed and unchanged
  };

  // Values are kept by the presenter; the trees' nodes are shared, never copied.
  StructuredTreePresenter(StructuredValue old, StructuredValue new_);

  int rowCount() const { return static_cast<int>(visible_.size()); }
  std::size_t nodeCount() const { return nodes_.size(); }
  const Node& nodeAt(int row) const { return nodes_[visible_[static_cast<std::size_t>(row)]]; }
  std::uint32_t nodeIndex(int row) const { return visible_[static_cast<std::size_t>(row)]; }
  const Node& node(std::uint32_t index) const { return nodes_[index]; }

  QString label(const Node& node) const;
  ValuePart valuePart(const Node& node) const;

  // What a toggle did to the rows: `count` rows after `row` were removed or inserted.
  struct Toggle {
    int row = 0;
    int count = 0;
    bool inserted = false;
  };
  // Collapses or expands the container at `row`; nothing for a leaf.
  std::optional<Toggle> toggle(int row);

  // The two steps of a toggle, for a list model that announces the rows before they change.
  // The number of rows under the expanded container at `row`.
  int collapseCount(int row) const;
  // The rows that expanding the collapsed container at `row` shows, then showing them.
  std::vector<std::uint32_t> expansionRows(int row) const;
  void applyExpansion(int row, const std::vector<std::uint32_t>& rows);

  // The leading indent of a row: depth × 14, no deeper than 8 levels.
  static int indent(std::uint32_t depth) { return static_cast<int>(std::min<std::uint32_t>(depth, 8) * 14); }

 private:
  void build();
  void addChildren(std::uint32_t index);
  void computeStatuses();
  void flatten(std::uint32_t from, std::vector<std::uint32_t>& out) const;

  StructuredValue oldRoot_;
  StructuredValue newRoot_;
  std::vector<Node> nodes_;
  std::vector<std::uint32_t> visible_;
};

}  // namespace drevalon
