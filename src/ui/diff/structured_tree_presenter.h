// The merged tree of two structured documents, as the rows a list shows.
//
// Every key and array position of either tree is one node, with its value on both sides, its
// depth and its status (added, removed, changed, unchanged). The visible rows are the nodes in
// document order, without the descendants of collapsed nodes; every node starts expanded.
//
// A large document has millions of rows, so nothing is laid out for the whole tree. Building
// counts the rows under each node once (one pass over both trees, keeping the counts of the
// larger subtrees); a node, its status and its children are made only when a row at or under it
// is asked for, and a row is found by walking down from the root through running totals of the
// children's rows. Collapsing or expanding a node updates those totals along its ancestors, so a
// toggle costs the depth of the node, not the size of the tree.
//
//   StructuredTreePresenter tree(payload->old(), payload->new_());
//   tree.rowCount();                 // the whole tree, expanded
//   tree.toggle(0);                  // collapses the root: one row left
//
// Nothing recurses, so documents of any depth are fine. Not thread-safe: reading rows makes
// nodes, so one thread uses a presenter at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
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
    std::uint32_t firstChild = 0;          // valid once the node's children are made
    std::uint32_t childCount = 0;
    std::uint64_t rows = 1;                // this node's row and the rows shown under it
    Status status = Status::unchanged;
    bool container = false;
    bool expanded = true;
    bool childrenMade = false;
  };

  // What a leaf shows after its label.
  struct ValuePart {
    Status status = Status::unchanged;
    QString oldPreview;  // for removed and changed
    QString newPreview;  // for added, changed and unchanged
  };

  // Values are kept by the presenter; the trees' nodes are shared, never copied. When `cancel`
  // becomes true while the rows are counted, building stops early and cancelled() is true: such
  // a presenter is only fit to be thrown away.
  StructuredTreePresenter(StructuredValue old, StructuredValue new_, const std::atomic<bool>* cancel = nullptr);
  StructuredTreePresenter(const StructuredTreePresenter&) = delete;
  StructuredTreePresenter& operator=(const StructuredTreePresenter&) = delete;

  bool cancelled() const { return cancelled_; }

  int rowCount() const;
  // The node shown at `row` (0 <= row < rowCount()), with its children made. References stay
  // valid for the presenter's lifetime.
  const Node& nodeAt(int row) const { return nodes_[nodeIndex(row)]; }
  std::uint32_t nodeIndex(int row) const;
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

  // For a list model that announces the rows before they change: the number of rows that
  // toggling the container at `row` would remove (when expanded) or insert (when collapsed).
  int collapseCount(int row) const;
  int expansionCount(int row) const;

  // The leading indent of a row: depth × 14, no deeper than 8 levels.
  static int indent(std::uint32_t depth) { return static_cast<int>(std::min<std::uint32_t>(depth, 8) * 14); }

 private:
  using Pair = std::pair<const StructuredValue*, const StructuredValue*>;
  struct PairHash {
    std::size_t operator()(const Pair& p) const noexcept;
  };

  using LargeSubtrees = std::unordered_map<Pair, std::vector<std::uint64_t>, PairHash>;
  // The rows of the fully expanded merged subtree (old, new_). With `keep`, the children's
  // counts of every large subtree go there. Returns nothing when `cancel` turned true.
  static std::optional<std::uint64_t> countRows(const StructuredValue* old, const StructuredValue* new_,
                                                LargeSubtrees* keep, const std::atomic<bool>* cancel);
  void makeChildren(std::uint32_t index) const;
  std::uint64_t childRowsTotal(std::uint32_t index) const;
  void addToChild(std::uint32_t parent, std::uint32_t position, std::int64_t delta);

  StructuredValue oldRoot_;
  StructuredValue newRoot_;
  bool cancelled_ = false;
  // Made on demand, hence mutable; a deque so that references to nodes survive new ones.
  mutable std::deque<Node> nodes_;
  // Per made node, a Fenwick tree over its children's rows (1-based), for finding a row.
  mutable std::deque<std::vector<std::uint64_t>> childRows_;
  // The children's row counts of every subtree with many rows, from the count at building.
  LargeSubtrees largeSubtrees_;
  // The last row found and its node: lists ask for neighbouring rows one after the other.
  mutable std::uint64_t cursorRow_ = 0;
  mutable std::uint32_t cursorNode_ = 0;
};

}  // namespace drevalon
