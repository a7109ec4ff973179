// MainWindow: one window per comparison (720×560, at least 540×480) with its RootView. The File
// menu closes the window or quits; there is no command for a new window.
//
//   auto* window = MainWindow::open();   // shown, deleted when closed
#pragma once

#include <QMainWindow>

#include "ui/compare_model.h"

namespace drevalon {

class RootView;

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(CompareModel::ServiceFactory factory = CompareModel::engineServiceFactory(),
                      QWidget* parent = nullptr);
  RootView* rootView() const { return root_; }

  // A new window, shown; it deletes itself when closed.
  static MainWindow* open(CompareModel::ServiceFactory factory = CompareModel::engineServiceFactory());
  // The main windows open now.
  static QList<MainWindow*> windows();

 private:
  void buildMenus();

  RootView* root_;
};

}  // namespace drevalon
