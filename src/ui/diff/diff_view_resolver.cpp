#include "ui/diff/diff_view_resolver.h"

#include <QVBoxLayout>

#include "ui/compare_model.h"

namespace drevalon {

// Provisional until the per-kind views land: the sheet is offered only for results with a payload
// and stays empty.
DiffViewResolver::DiffViewResolver(Verdict verdict, CompareModel* model, QWidget* parent)
    : QWidget(parent), verdict_(std::move(verdict)), model_(model) {
  setObjectName(QStringLiteral("diffViewResolver"));
  new QVBoxLayout(this);
}

bool DiffViewResolver::hasDiffView(const Verdict& verdict, const CompareModel* /*model*/) {
  return verdict.result.payload != nullptr;
}

}  // namespace drevalon
