// DiffSheet: the window-modal sheet that shows the per-kind difference view of a verdict — a
// navigation stack titled "Differences" with a "Done" button that closes it. Its content follows
// the interface language. Shown with open(), so nothing waits for it.
//
//   auto* sheet = new DiffSheet(verdict, model, window);
//   sheet->open();
#pragma once

#include <QDialog>

#include "core/explanation.h"

namespace drevalon {

class CompareModel;
class NavigationStack;

class DiffSheet : public QDialog {
  Q_OBJECT

 public:
  DiffSheet(Verdict verdict, CompareModel* model, QWidget* parent = nullptr);

  // The stack inside (rebuilt when the interface language changes).
  NavigationStack* stack() const;
  QSize sizeHint() const override { return QSize(900, 620); }

 private:
  QWidget* makeStack();

  Verdict verdict_;
  CompareModel* model_;
  class LanguageResponsiveHost* host_;
};

}  // namespace drevalon
