// ComparisonScreen: what a window shows for a finished comparison — the verdict card, the reasons,
// the further insights, the change list and, for a truncated result, the deep-scan banner, in one
// scrolling column; below it a bar with New Comparison, Export Report and, when the result has a
// difference view, Show Differences, which opens the difference sheet.
//
//   auto* screen = new ComparisonScreen(model, *model->verdict());
#pragma once

#include <QPointer>
#include <QWidget>

#include "core/explanation.h"
#include "ui/difference_sheet.h"

class QScrollArea;

namespace drevalon {

class ChangeListView;
class CompareModel;

class ComparisonScreen : public QWidget {
  Q_OBJECT

 public:
  ComparisonScreen(CompareModel* model, Verdict verdict, QWidget* parent = nullptr);

  const Verdict& verdict() const { return verdict_; }
  // The elements of the column, top to bottom.
  QList<QWidget*> columnElements() const;
  ChangeListView* changeList() const { return changeList_; }
  bool showDiff() const { return !sheet_.isNull(); }
  DiffSheet* diffSheet() const { return sheet_.data(); }

  void openDifferences();
  void exportReport();

 signals:
  // An export ended: whether a report file was written (for tests and tools). A failure has
  // already been shown over the screen with its reason.
  void exportFinished(bool written);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Centres the column at no more than 760 pixels in the viewport's width, and lets the padding
  // below it give way when only that padding would make the page scroll.
  void fitColumn();

  CompareModel* model_;
  Verdict verdict_;
  QScrollArea* scroll_;
  QWidget* column_;
  ChangeListView* changeList_ = nullptr;
  QPointer<DiffSheet> sheet_;
};

}  // namespace drevalon
