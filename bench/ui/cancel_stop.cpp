// How soon the engine's work stops after Cancel, and how soon the program ends after Quit, in the
// middle of a comparison. Opens the real main window, hands it a pair as the command line would,
// and at --after MS either presses Cancel or quits the way the File menu's Quit does.
//
//   ui_cancel_stop BEFORE AFTER --after MS [--quit]
//
// Cancel prints one JSON object: {"outcome": "cancelled", "stopMs": ..., "busyThreadsAtCancel": ...,
//   "cpuMsAfterCancel": ..., "rssMbAtCancel": ..., "rssMbPeakAfter": ...}
// where stopMs is the time from the press until every thread that served the comparison has
// ended, and cpuMsAfterCancel the processor time the whole process spent in that interval.
// Quit prints {"outcome": "quit", "quitAtNs": ...} as soon as Quit is chosen (steady clock), then
// ends as the program does; the caller takes the end of the process as the end of Quit.
#include <dirent.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <QApplication>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include "ui/app_notifications.h"
#include "ui/compare_model.h"
#include "ui/comparison_workers.h"
#include "ui/main_window.h"
#include "ui/root_view.h"

namespace {

using Clock = std::chrono::steady_clock;

double cpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

double rssMb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

// Threads of this process that are running or waiting for a processor now.
int busyThreads() {
  int busy = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return -1;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream stat(std::string("/proc/self/task/") + entry->d_name + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::size_t close = text.rfind(')');
    if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'R') ++busy;
  }
  closedir(tasks);
  return busy;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QStringList args = QApplication::arguments().mid(1);
  int after = -1;
  bool quit = args.removeAll(QStringLiteral("--quit")) > 0;
  int at = static_cast<int>(args.indexOf("--after"));
  if (at >= 0 && at + 1 < args.size()) {
    after = args[at + 1].toInt();
    args.remove(at, 2);
  }
  if (args.size() != 2 || after < 0) {
    std::fprintf(stderr, "usage: ui_cancel_stop BEFORE AFTER --after MS [--quit]\n");
    return 2;
  }

  drevalon::MainWindow* window = drevalon::MainWindow::open();
  drevalon::RootView* root = window->rootView();
  const char* outcome = "finished-first";

  QTimer::singleShot(300, &app, [&] {
    QList<QUrl> urls;
    for (const QString& path : args) urls << QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    drevalon::AppNotifications::instance().postOpenFiles(urls);
    QTimer::singleShot(after, &app, [&] {
      auto* cancel = root->currentScreen()->findChild<QPushButton*>("cancelButton");
      if (!cancel) {
        QApplication::closeAllWindows();  // already over: nothing to measure
        return;
      }
      if (quit) {
        outcome = "quit";
        const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
        std::printf("{\"outcome\": \"quit\", \"quitAtNs\": %lld}\n", static_cast<long long>(now));
        std::fflush(stdout);
        QApplication::closeAllWindows();  // what File → Quit does
        return;
      }
      outcome = "cancelled";
      const int busy = busyThreads();
      const double rssAtCancel = rssMb();
      const double cpuAtCancel = cpuMs();
      const Clock::time_point pressed = Clock::now();
      cancel->click();
      // Watched from a thread of its own, so a busy event loop cannot delay the reading.
      std::thread([=] {
        double peak = rssAtCancel;
        while (drevalon::ComparisonWorkers::activeCount() > 0 && Clock::now() - pressed < std::chrono::seconds(30)) {
          peak = std::max(peak, rssMb());
          std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        const double stopMs = std::chrono::duration<double, std::milli>(Clock::now() - pressed).count();
        std::printf(
            "{\"outcome\": \"cancelled\", \"stopMs\": %.1f, \"busyThreadsAtCancel\": %d, \"cpuMsAfterCancel\": %.1f, "
            "\"rssMbAtCancel\": %.0f, \"rssMbPeakAfter\": %.0f}\n",
            stopMs, busy, cpuMs() - cpuAtCancel, rssAtCancel, peak);
        std::fflush(stdout);
        QMetaObject::invokeMethod(qApp, [] { QApplication::closeAllWindows(); }, Qt::QueuedConnection);
      }).detach();
    });
  });

  int status = QApplication::exec();
  // The program's own ending (the application's entry does the same).
  for (drevalon::MainWindow* w : drevalon::MainWindow::windows()) delete w;
  if (!drevalon::ComparisonWorkers::waitForAll(std::chrono::seconds(5))) std::_Exit(status);
  if (std::string(outcome) == "finished-first") std::printf("{\"outcome\": \"finished-first\"}\n");
  return status;
}
