#include "ui/diff/diff_view_resolver.h"

#include <QVBoxLayout>

#include "folder/folder_change.h"
#include "image/image_change.h"
#include "pdf/pdf_change.h"
#include "structured/structured_diff.h"
#include "text/text_diff.h"
#include "ui/compare_model.h"
#include "ui/diff/folder_diff_view.h"
#include "ui/diff/generic_diff_view.h"
#include "ui/diff/image_diff_view.h"
#include "ui/diff/pdf_diff_view.h"
#include "ui/diff/structured_tree_diff_view.h"
#include "ui/diff/text_diff_view.h"

namespace drevalon {
namespace {

// The payload as its concrete type, sharing ownership with the result.
template <class T>
std::shared_ptr<const T> payloadAs(const CompareResult& result) {
  const T* typed = result.payloadAs<T>();
  if (typed == nullptr) return nullptr;
  return std::shared_ptr<const T>(result.payload, typed);
}

}  // namespace

DiffViewResolver::DiffViewResolver(Verdict verdict, CompareModel* model, QWidget* parent)
    : QWidget(parent), verdict_(std::move(verdict)), model_(model) {
  setObjectName(QStringLiteral("diffViewResolver"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  const CompareResult& result = verdict_.result;
  switch (viewKind(result)) {
    case ViewKind::text: view_ = new TextDiffView(payloadAs<TextDiffPayload>(result), this); break;
    case ViewKind::structured:
      view_ = new StructuredTreeDiffView(payloadAs<StructuredDiffPayload>(result), result.changes, this);
      break;
    case ViewKind::image: view_ = new ImageDiffView(payloadAs<ImageDiffPayload>(result), model_, this); break;
    case ViewKind::pdf: view_ = new PDFDiffView(payloadAs<PDFDiffPayload>(result), this); break;
    case ViewKind::folder: view_ = new FolderDiffView(payloadAs<FolderDiffPayload>(result), this); break;
    case ViewKind::generic: view_ = new GenericDiffView(result, model_, this); break;
  }
  layout->addWidget(view_);
}

DiffViewResolver::ViewKind DiffViewResolver::viewKind(const CompareResult& result) {
  if (result.payloadAs<TextDiffPayload>() != nullptr) return ViewKind::text;
  if (result.payloadAs<StructuredDiffPayload>() != nullptr) return ViewKind::structured;
  if (result.payloadAs<ImageDiffPayload>() != nullptr) return ViewKind::image;
  if (result.payloadAs<PDFDiffPayload>() != nullptr) return ViewKind::pdf;
  if (result.payloadAs<FolderDiffPayload>() != nullptr) return ViewKind::folder;
  return ViewKind::generic;
}

bool DiffViewResolver::hasDiffView(const Verdict& verdict, const CompareModel* model) {
  // A payload with a view of its own always has something to show. The generic view shows the
  // two pictures, when there are any, and the content hashes, which the comparison screen already
  // gives; without pictures it would open a sheet with nothing new in it.
  if (viewKind(verdict.result) != ViewKind::generic) return true;
  if (model == nullptr) return false;
  return PreviewSplitView::canPreview(model->itemA()) || PreviewSplitView::canPreview(model->itemB());
}

}  // namespace drevalon
