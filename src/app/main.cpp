// drevalon [BEFORE AFTER]: opens a window; files named on the command line are opened with the
// application as soon as the window shows (two of them fill both slots and start a quick
// comparison). The program ends when its last window closes.
#include <chrono>
#include <cstdlib>

#include <QApplication>
#include <QDir>
#include <QTimer>

#include "app/app_arguments.h"
#include "ui/app_notifications.h"
#include "ui/comparison_workers.h"
#include "ui/main_window.h"

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig keeps its caches until the process ends; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }
#endif

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Drevalon"));
  QApplication::setOrganizationName(QStringLiteral("Drevalon"));
  QApplication::setDesktopFileName(QStringLiteral("com.drevalon.Drevalon"));
  QApplication::setQuitOnLastWindowClosed(true);

  const QList<QUrl> urls = drevalon::openedURLs(QApplication::arguments().mid(1), QDir::currentPath());
  drevalon::MainWindow::open();
  if (!urls.isEmpty()) {
    // Posted once the window is listening, like files opened with a running application.
    QTimer::singleShot(0, &app, [urls] { drevalon::AppNotifications::instance().postOpenFiles(urls); });
  }
  int status = QApplication::exec();

  // Closing a window asks its comparison to stop; the workers still reading get a moment to end
  // before the program's objects go.
  for (drevalon::MainWindow* window : drevalon::MainWindow::windows()) delete window;
  if (!drevalon::ComparisonWorkers::waitForAll(std::chrono::seconds(5))) std::_Exit(status);
  return status;
}
