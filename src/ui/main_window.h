// MainWindow: one window per comparison (720×560, at least 540×480) with its RootView. The File
// menu closes the window or quits; there is no command for a new window. Edit → Preferences…
// (Ctrl+,) opens the Settings window; the intro sheet shows over the window when the root view asks.
//
//   auto* window = MainWindow::open();   // shown, deleted when closed
#pragma once

#include <QMainWindow>
#include <QPointer>

#include "ui/compare_model.h"
#include "ui/intro_view.h"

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

  // Shows the intro sheet over this window, or raises the one already shown.
  void showIntro();
  IntroView* intro() const { return intro_; }

 private:
  void buildMenus();

  RootView* root_;
  QPointer<IntroView> intro_;
  int introPlacementTries_ = 0;
};

}  // namespace drevalon
