// NavigationStack: a titled stack of views with a header bar, as a sheet shows them. The root view
// has no Back button; every pushed view gets one that pops it. A trailing action (the sheet's
// "Done") stays in the header at every depth.
//
//   auto* stack = new NavigationStack(sheet);
//   stack->setRoot(new DiffViewResolver(verdict, model), uiText(localizedResource(...)));
//   stack->setTrailingAction(doneButton);
//   // a view inside the stack shows a detail page:
//   NavigationStack::of(this)->push(new PageDetailView(...), title);
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QHBoxLayout;
class QPushButton;
class QStackedWidget;

namespace drevalon {

class NavigationStack : public QWidget {
  Q_OBJECT

 public:
  explicit NavigationStack(QWidget* parent = nullptr);

  // Replaces every view with `root` (owned by the stack).
  void setRoot(QWidget* root, const QString& title);
  // Shows `view` (owned by the stack) over the current one, with a Back button.
  void push(QWidget* view, const QString& title);
  // Removes and deletes the top view; the root is never popped.
  void pop();
  // Puts `action` (owned by the stack) at the trailing end of the header.
  void setTrailingAction(QWidget* action);

  int depth() const;
  QWidget* top() const;
  QString title() const;

  // The nearest stack that holds `widget`, or nullptr.
  static NavigationStack* of(const QWidget* widget);

 signals:
  void depthChanged(int depth);

 private:
  void updateHeader();

  QStackedWidget* stack_;
  QPushButton* back_;
  QLabel* title_;
  QHBoxLayout* header_;
  QWidget* trailing_ = nullptr;
  QList<QString> titles_;
};

}  // namespace drevalon
