// DiffViewResolver: the content of the difference sheet. From a finished verdict and the window's
// compare model it builds the one difference view that suits the result's payload.
#pragma once

#include <QWidget>

#include "core/explanation.h"

namespace drevalon {

class CompareModel;

class DiffViewResolver : public QWidget {
  Q_OBJECT

 public:
  DiffViewResolver(Verdict verdict, CompareModel* model, QWidget* parent = nullptr);

  // Whether the sheet has anything to show for this verdict; the comparison screen offers its
  // Show Differences button only when this is true.
  static bool hasDiffView(const Verdict& verdict, const CompareModel* model);

 private:
  Verdict verdict_;
  CompareModel* model_;
};

}  // namespace drevalon
