/*
 * Keeps a QStackedWidget of views beside a list holding one title per view, under a header whose
 * Back button and title are reset by updateHeader after setRoot, push and pop. updateHeader also
 * emits depthChanged. Removed views are deleted later rather than at once, so code still running
 * inside a removed view can return first.
 */
#include "ui/navigation_stack.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "ui/app_language.h"
#include "ui/theme.h"

namespace drevalon {

NavigationStack::NavigationStack(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("navigationStack"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("navigationHeader"));
  header_ = new QHBoxLayout(bar);
  header_->setContentsMargins(12, 8, 12, 8);
  back_ = new QPushButton(uiText(localizedResource("ui.navigation.back", "Back")), bar);
  back_->setObjectName(QStringLiteral("navigationBack"));
  back_->hide();
  connect(back_, &QPushButton::clicked, this, &NavigationStack::pop);
  title_ = new QLabel(bar);
  title_->setObjectName(QStringLiteral("navigationTitle"));
  title_->setTextFormat(Qt::PlainText);
  title_->setAlignment(Qt::AlignCenter);
  title_->setFont(Theme::font(Theme::TextStyle::headline));
  header_->addWidget(back_, 0);
  header_->addWidget(title_, 1);
  layout->addWidget(bar);

  stack_ = new QStackedWidget(this);
  layout->addWidget(stack_, 1);
}

void NavigationStack::setRoot(QWidget* root, const QString& title) {
  while (stack_->count() > 0) {
    QWidget* view = stack_->widget(stack_->count() - 1);
    stack_->removeWidget(view);
    view->deleteLater();
  }
  titles_.clear();
  // With the stack emptied above, the first widget added becomes current by itself, so no
  // setCurrentWidget is needed.
  stack_->addWidget(root);
  titles_.append(title);
  updateHeader();
}

void NavigationStack::push(QWidget* view, const QString& title) {
  stack_->addWidget(view);
  stack_->setCurrentWidget(view);
  titles_.append(title);
  updateHeader();
}

void NavigationStack::pop() {
  // At depth one or zero nothing happens, so the root stays.
  if (stack_->count() <= 1) return;
  QWidget* view = stack_->widget(stack_->count() - 1);
  stack_->removeWidget(view);
  view->deleteLater();
  titles_.removeLast();
  // The new last view is shown; at depth 3, popping leaves index 1 on screen.
  stack_->setCurrentIndex(stack_->count() - 1);
  updateHeader();
}

void NavigationStack::setTrailingAction(QWidget* action) {
  // The previous action is removed and deleted first, so the header holds at most one; passing
  // nullptr only removes it.
  if (trailing_ != nullptr) {
    header_->removeWidget(trailing_);
    trailing_->deleteLater();
  }
  trailing_ = action;
  if (action != nullptr) {
    // Reparenting into the header bar gives the stack ownership.
    action->setParent(header_->parentWidget());
    header_->addWidget(action, 0);
    action->show();
  }
}

int NavigationStack::depth() const { return stack_->count(); }

QWidget* NavigationStack::top() const { return stack_->currentWidget(); }

QString NavigationStack::title() const { return titles_.isEmpty() ? QString() : titles_.last(); }

NavigationStack* NavigationStack::of(const QWidget* widget) {
  // The walk starts at the parent, so a NavigationStack passed in does not find itself; a null
  // widget gives nullptr.
  for (QObject* object = widget != nullptr ? widget->parent() : nullptr; object != nullptr;
       object = object->parent()) {
    if (auto* stack = qobject_cast<NavigationStack*>(object)) return stack;
  }
  return nullptr;
}

void NavigationStack::updateHeader() {
  back_->setVisible(stack_->count() > 1);
  title_->setText(title());
  emit depthChanged(stack_->count());
}

}  // namespace drevalon
