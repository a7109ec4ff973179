// DiffViewResolver: the content of the difference sheet. From a finished verdict and the window's
// compare model it builds the one difference view that suits the result's payload: text,
// structured tree, image, PDF pages or folder list, and otherwise the generic preview with the
// content hashes.
//
//   stack->setRoot(new DiffViewResolver(verdict, model), title);
//   if (DiffViewResolver::hasDiffView(verdict, model)) offerShowDifferences();
#pragma once

#include <QWidget>

#include "core/explanation.h"

namespace drevalon {

class CompareModel;

class DiffViewResolver : public QWidget {
  Q_OBJECT

 public:
  enum class ViewKind { text, structured, image, pdf, folder, generic };

  DiffViewResolver(Verdict verdict, CompareModel* model, QWidget* parent = nullptr);

  // Whether the sheet has anything to show for this verdict; the comparison screen offers its
  // Show Differences button only when this is true.
  static bool hasDiffView(const Verdict& verdict, const CompareModel* model);
  // The view a result gets, by the type of its payload.
  static ViewKind viewKind(const CompareResult& result);

  // The view built.
  QWidget* view() const { return view_; }

 private:
  Verdict verdict_;
  CompareModel* model_;
  QWidget* view_ = nullptr;
};

}  // namespace drevalon
