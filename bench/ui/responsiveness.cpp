// The window's event loop while it compares: opens the real main window, hands it a pair as the
// command line would, and records the longest gap between the ticks of a 10 ms timer from the
// start of the comparison to its end. With --cancel-after MS it presses Cancel that long after
// the start and records how long the picker takes to be painted again.
//
//   ui_responsiveness BEFORE AFTER [--cancel-after MS]
// prints one JSON object: {"outcome": "finished"|"failed"|"cancelled", "seconds": ...,
//   "worstGapMs": ..., "ticks": ..., "cancelMs": ...}
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include <QFileInfo>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include "ui/app_notifications.h"
#include "ui/compare_model.h"
#include "ui/comparison_workers.h"
#include "ui/main_window.h"
#include "ui/root_view.h"

namespace {

// Fires once when `watched` is painted.
class PaintProbe : public QObject {
 public:
  PaintProbe(QWidget* watched, std::function<void()> onPaint) : onPaint_(std::move(onPaint)) {
    watched->installEventFilter(this);
  }
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Paint && onPaint_) {
      auto call = std::move(onPaint_);
      onPaint_ = nullptr;
      object->removeEventFilter(this);
      call();
    }
    return false;
  }

 private:
  std::function<void()> onPaint_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QStringList args = QApplication::arguments().mid(1);
  int cancelAfter = -1;
  int at = static_cast<int>(args.indexOf("--cancel-after"));
  if (at >= 0 && at + 1 < args.size()) {
    cancelAfter = args[at + 1].toInt();
    args.remove(at, 2);
  }
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: ui_responsiveness BEFORE AFTER [--cancel-after MS]\n");
    return 2;
  }

  drevalon::MainWindow* window = drevalon::MainWindow::open();
  drevalon::RootView* root = window->rootView();
  drevalon::CompareModel* model = root->model();

  QElapsedTimer clock;
  qint64 lastTick = -1;
  qint64 worstGap = 0;
  qint64 worstGapAt = 0;
  long ticks = 0;
  bool measuring = false;
  QTimer tick;
  tick.setInterval(10);
  tick.setTimerType(Qt::PreciseTimer);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    qint64 now = clock.nsecsElapsed();
    if (measuring && lastTick >= 0 && now - lastTick > worstGap) {
      worstGap = now - lastTick;
      worstGapAt = now;
    }
    lastTick = now;
    ++ticks;
  });

  const char* outcome = "running";
  double seconds = 0;
  double cancelMs = -1;
  auto finish = [&](const char* how) {
    if (!measuring) return;
    measuring = false;
    outcome = how;
    seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    QTimer::singleShot(50, &app, [] { QApplication::closeAllWindows(); });
  };
  // With DREVALON_BENCH_TRACE set, every model change is logged with its time, so a long gap can be
  // placed.
  const bool trace = std::getenv("DREVALON_BENCH_TRACE") != nullptr;
  QObject::connect(model, &drevalon::CompareModel::partialChangesChanged, [&] {
    if (trace) std::fprintf(stderr, "%.3f partial changes: %zu\n", clock.nsecsElapsed() / 1e9, model->partialChanges().size());
  });
  QObject::connect(model, &drevalon::CompareModel::phaseChanged, [&] {
    if (trace) std::fprintf(stderr, "%.3f phase %d\n", clock.nsecsElapsed() / 1e9, static_cast<int>(model->phase().kind()));
    using Kind = drevalon::CompareModel::Phase::Kind;
    if (model->phase().kind() == Kind::finished) finish("finished");
    if (model->phase().kind() == Kind::failed) finish("failed");
  });

  // Starts once the window is up, as files named on the command line do.
  QTimer::singleShot(300, &app, [&] {
    clock.start();
    lastTick = -1;
    measuring = true;
    tick.start();
    QList<QUrl> urls;
    for (const QString& path : args) urls << QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    drevalon::AppNotifications::instance().postOpenFiles(urls);
    if (cancelAfter >= 0) {
      QTimer::singleShot(cancelAfter, &app, [&] {
        auto* cancel = root->currentScreen()->findChild<QPushButton*>("cancelButton");
        if (!cancel) return;  // already over
        qint64 pressed = clock.nsecsElapsed();
        cancel->click();
        // The picker is back when it has been painted.
        QTimer::singleShot(0, &app, [&, pressed] {
          new PaintProbe(root->currentScreen(), [&, pressed] {
            cancelMs = static_cast<double>(clock.nsecsElapsed() - pressed) / 1e6;
            finish("cancelled");
          });
          root->currentScreen()->update();
        });
      });
    }
  });

  int status = QApplication::exec();
  std::printf("{\"outcome\": \"%s\", \"seconds\": %.3f, \"worstGapMs\": %.1f, \"ticks\": %ld, \"cancelMs\": %.1f, \"worstGapEndsAt\": %.3f}\n",
              outcome, seconds, static_cast<double>(worstGap) / 1e6, ticks, cancelMs,
              static_cast<double>(worstGapAt) / 1e9);
  for (drevalon::MainWindow* w : drevalon::MainWindow::windows()) delete w;
  if (!drevalon::ComparisonWorkers::waitForAll(std::chrono::seconds(30))) std::_Exit(status);
  return status;
}
