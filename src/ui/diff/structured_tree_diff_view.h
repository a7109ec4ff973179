// StructuredTreeDiffView: two structured documents as one merged tree, one row per key or array
// position, tinted by what happened to it; a changed leaf shows its old value struck through in
// red, an arrow and its new value in green. Containers have a chevron that collapses them.
//
// The rows are counted on a worker thread (a large document takes a moment); a spinner shows
// until they are. The rows are painted by a scroll area of their own that draws only the rows in
// sight: a list view would lay out every row of the tree, millions for a large document, on
// opening and after every toggle. The rows take the keyboard: the arrows move a focus ring and
// open or close the ring's container, Space and Return toggle it.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include <QAbstractListModel>
#include <QWidget>

#include "core/change.h"
#include "structured/structured_diff.h"
#include "ui/diff/structured_tree_presenter.h"

class QAbstractScrollArea;
class QStackedWidget;

namespace drevalon {

class StructuredTreeModel : public QAbstractListModel {
  Q_OBJECT

 public:
  explicit StructuredTreeModel(std::unique_ptr<StructuredTreePresenter> presenter, QObject* parent = nullptr);
  ~StructuredTreeModel() override;

  const StructuredTreePresenter& presenter() const { return *presenter_; }
  void toggle(int row);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::unique_ptr<StructuredTreePresenter> presenter_;
};

class StructuredTreeDiffView : public QWidget {
  Q_OBJECT

 public:
  StructuredTreeDiffView(std::shared_ptr<const StructuredDiffPayload> payload, std::vector<AnyChange> changes,
                         QWidget* parent = nullptr);
  // Stops counting the rows when the view goes before the tree is ready.
  ~StructuredTreeDiffView() override;

  // Null until the tree has been built.
  StructuredTreeModel* treeModel() const { return model_; }
  // The scrolling rows; null until the tree has been built.
  QAbstractScrollArea* list() const { return list_; }
  // The row with the keyboard focus ring; -1 before the rows first had the focus.
  int currentRow() const;
  // The chevron's rectangle in `row`, in the list's viewport.
  QRect chevronRect(int row) const;

 signals:
  void treeReady();

 private:
  void showTree(std::unique_ptr<StructuredTreePresenter> presenter);

  std::shared_ptr<const StructuredDiffPayload> payload_;
  std::vector<AnyChange> changes_;
  std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
  QStackedWidget* stack_;
  QAbstractScrollArea* list_ = nullptr;
  StructuredTreeModel* model_ = nullptr;
};

}  // namespace drevalon
