#include "ui/main_window.h"

#include <QApplication>
#include <QMenuBar>
#include <QTimer>
#include <QWindow>

#include "ui/app_language.h"
#include "ui/intro_view.h"
#include "ui/root_view.h"
#include "ui/settings_view.h"
#include "ui/user_defaults.h"

namespace drevalon {

MainWindow::MainWindow(CompareModel::ServiceFactory factory, QWidget* parent)
    : QMainWindow(parent), root_(new RootView(std::move(factory), this)) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(QStringLiteral("Drevalon"));
  setCentralWidget(root_);
  resize(720, 560);
  setMinimumSize(540, 480);

  buildMenus();
  // Queued: the first request comes while the window is being shown.
  connect(root_, &RootView::introRequested, this, &MainWindow::showIntro, Qt::QueuedConnection);
  connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this](const QString& key) {
    if (key == QLatin1String(AppLanguage::overrideKey)) buildMenus();
  });
}

void MainWindow::buildMenus() {
  menuBar()->clear();
  // The application's only File commands. There is no New: a window is opened with files.
  QMenu* file = menuBar()->addMenu(menuText(uiText(localizedResource("ui.menu.file", "&File"))));
  file->setObjectName(QStringLiteral("fileMenu"));
  QAction* close = file->addAction(menuText(uiText(localizedResource("ui.menu.closeWindow", "&Close Window"))));
  close->setShortcut(QKeySequence::Close);
  connect(close, &QAction::triggered, this, &QWidget::close);
  QAction* quit = file->addAction(menuText(uiText(localizedResource("ui.menu.quit", "&Quit"))));
  quit->setShortcut(QKeySequence::Quit);
  connect(quit, &QAction::triggered, qApp, &QApplication::closeAllWindows);

  QMenu* edit = menuBar()->addMenu(menuText(uiText(localizedResource("ui.settings.menuEdit", "&Edit"))));
  edit->setObjectName(QStringLiteral("editMenu"));
  QAction* preferences = edit->addAction(menuText(uiText(localizedResource("ui.settings.menuPreferences", "&Preferences…"))));
  preferences->setObjectName(QStringLiteral("preferencesAction"));
  preferences->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
  preferences->setMenuRole(QAction::PreferencesRole);
  connect(preferences, &QAction::triggered, this, [] { SettingsView::showSingle(); });
}

void MainWindow::showIntro() {
  if (intro_) {
    intro_->raise();
    intro_->activateWindow();
    return;
  }
  // At the first launch the request comes before the window manager has placed the window; the
  // sheet waits for that, so it opens over the window rather than at the screen's corner.
  if (isVisible() && (!windowHandle() || !windowHandle()->isExposed()) && introPlacementTries_ < 40) {
    ++introPlacementTries_;
    QTimer::singleShot(25, this, &MainWindow::showIntro);
    return;
  }
  introPlacementTries_ = 0;
  auto* intro = new IntroView(this);
  intro->setAttribute(Qt::WA_DeleteOnClose);
  intro_ = intro;
  intro->open();
  // Centred over the window, whatever the platform's own placement of a sheet.
  QRect sheet = intro->frameGeometry();
  sheet.moveCenter(frameGeometry().center());
  intro->move(sheet.topLeft());
}

MainWindow* MainWindow::open(CompareModel::ServiceFactory factory) {
  auto* window = new MainWindow(std::move(factory));
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();
  return window;
}

QList<MainWindow*> MainWindow::windows() {
  QList<MainWindow*> result;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* window = qobject_cast<MainWindow*>(widget)) result << window;
  }
  return result;
}

}  // namespace drevalon
