/*
 * Builds the difference dialog: a margin-free layout holds a language-responsive host, and the
 * host calls makeStack to build a navigation stack. The stack's root is the diff view resolver for
 * the verdict and model, and a default Done button accepts the dialog. stack() reaches the current
 * stack through the host.
 */
#include "ui/difference_sheet.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "ui/app_language.h"
#include "ui/diff/diff_view_resolver.h"
#include "ui/language_responsive_host.h"
#include "ui/navigation_stack.h"

namespace drevalon {

DiffSheet::DiffSheet(Verdict verdict, CompareModel* model, QWidget* parent)
    : QDialog(parent), verdict_(std::move(verdict)), model_(model) {
  setObjectName(QStringLiteral("diffSheet"));
  setWindowModality(Qt::WindowModal);
  setMinimumSize(480, 360);
  resize(900, 620);
  setWindowTitle(uiText(localizedResource("ui.diff.title", "Differences")));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The host gets a factory rather than a ready widget, so it can build the stack again whenever
  // it needs to.
  host_ = new LanguageResponsiveHost([this] { return makeStack(); }, this);
  layout->addWidget(host_);
}

QWidget* DiffSheet::makeStack() {
  auto* stack = new NavigationStack;
  stack->setObjectName(QStringLiteral("diffStack"));
  stack->setRoot(new DiffViewResolver(verdict_, model_), uiText(localizedResource("ui.diff.title", "Differences")));
  auto* done = new QPushButton(uiText(localizedResource("ui.diff.done", "Done")));
  done->setObjectName(QStringLiteral("diffDoneButton"));
  done->setDefault(true);
  connect(done, &QPushButton::clicked, this, &QDialog::accept);
  stack->setTrailingAction(done);
  // The title is set again here because makeStack runs on every build by the host, so the title is
  // re-read in the current interface language.
  setWindowTitle(uiText(localizedResource("ui.diff.title", "Differences")));
  return stack;
}

// qobject_cast gives null while the host's content is not a NavigationStack.
NavigationStack* DiffSheet::stack() const { return qobject_cast<NavigationStack*>(host_->content()); }

}  // namespace drevalon
