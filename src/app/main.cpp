// drevalon [PATH...]: opens a window; files named on the command line are opened with the
// application as soon as the window shows (two of them fill both slots and start a quick
// comparison). When Drevalon already runs for this user, the files go to that instance instead
// and this process ends at once.
//
// drevalon --help, drevalon --version: print the usage or the version and end.
//
// drevalon --services PATH...: the file managers' "Compare with Drevalon" entry. Exactly two local
// files or folders are opened as a pair; any other selection prints "Select exactly two files or
// folders to compare." and ends with status 2, without a window.
//
// The program ends when its last window closes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QTimer>

#include "app/app_arguments.h"
#include "app/instance_requests.h"
#include "app/services.h"
#include "app/single_instance.h"
#include "ui/app_notifications.h"
#include "ui/comparison_workers.h"
#include "ui/main_window.h"

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig keeps its caches until the process ends; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }
#endif

namespace {

constexpr int kSelectionRefused = 2;

void printError(const QString& text) {
  std::fprintf(stderr, "drevalon: %s\n", text.toLocal8Bit().constData());
}

// Hands the request to the running instance. Returns the exit status when it was delivered.
std::optional<int> forward(const std::optional<QString>& socketPath, const QStringList& request) {
  if (!socketPath) return std::nullopt;
  drevalon::InstanceForward sent = drevalon::forwardToRunningInstance(*socketPath, request);
  if (sent.status != drevalon::InstanceForward::Status::delivered) return std::nullopt;
  if (sent.reply.accepted) return 0;
  printError(sent.reply.error);
  return kSelectionRefused;
}

QWidget* frontWindow() {
  QList<drevalon::MainWindow*> windows = drevalon::MainWindow::windows();
  return windows.isEmpty() ? drevalon::MainWindow::open() : windows.front();
}

int run(QApplication& app, bool services, const QList<QUrl>& urls, const std::optional<QString>& socketPath) {
  drevalon::SingleInstanceServer server(
      [](const QStringList& request) { return drevalon::handleInstanceRequest(request, frontWindow); });
  if (socketPath) {
    switch (server.listen(*socketPath)) {
      case drevalon::SingleInstanceServer::ListenResult::listening:
        break;
      case drevalon::SingleInstanceServer::ListenResult::instanceRunning:
        if (std::optional<int> status = forward(socketPath, drevalon::instanceRequest(services, urls))) {
          return *status;
        }
        break;
      case drevalon::SingleInstanceServer::ListenResult::refused:
        printError(QStringLiteral("%1 is not this user's socket; this window runs on its own").arg(*socketPath));
        break;
      case drevalon::SingleInstanceServer::ListenResult::failed:
        break;
    }
  }

  // Once the last window has closed the program is on its way out: a launch handed its files now
  // would lose them with it, so later launches open their own window instead.
  QObject::connect(&app, &QGuiApplication::lastWindowClosed, &server, &drevalon::SingleInstanceServer::stopListening);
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

void describeApplication() {
  QApplication::setApplicationName(QStringLiteral("Drevalon"));
  QApplication::setOrganizationName(QStringLiteral("Drevalon"));
  QApplication::setDesktopFileName(QStringLiteral("com.drevalon.Drevalon"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("com.drevalon.Drevalon"), QIcon(QStringLiteral(":/drevalon/icons/256x256/apps/com.drevalon.Drevalon.png"))));
  QApplication::setQuitOnLastWindowClosed(true);
}

}  // namespace

int main(int argc, char** argv) {
  {
    // Answered before any window system or running instance is touched.
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QFile::decodeName(argv[i]);
    if (std::optional<QString> text = drevalon::informationText(arguments, QStringLiteral("drevalon"))) {
      std::fputs(text->toLocal8Bit().constData(), stdout);
      return 0;
    }
  }
  const std::optional<QString> socketPath = drevalon::instanceSocketPath();

  if (argc > 1 && std::string_view(argv[1]) == "--services") {
    // Decided before any window system is touched: a refused selection shows no window.
    QStringList arguments;
    for (int i = 2; i < argc; ++i) arguments << QFile::decodeName(argv[i]);
    drevalon::ServicesSelection selection = drevalon::servicesSelection(arguments, QDir::currentPath());
    if (!selection.accepted()) {
      printError(selection.error);
      return kSelectionRefused;
    }
    if (std::optional<int> status = forward(socketPath, drevalon::instanceRequest(true, selection.urls))) {
      return *status;
    }
    // The paths are not given to Qt: its own options must not be read out of file names.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    describeApplication();
    return run(app, true, selection.urls, socketPath);
  }

  QApplication app(argc, argv);
  describeApplication();
  const QList<QUrl> urls = drevalon::openedURLs(QApplication::arguments().mid(1), QDir::currentPath());
  if (std::optional<int> status = forward(socketPath, drevalon::instanceRequest(false, urls))) return *status;
  return run(app, false, urls, socketPath);
}
