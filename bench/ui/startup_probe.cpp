// Start-up to the first painted window, for hyperfine: the application's own main window (with the
// assembled engine, as `drevalon` opens it) or, with --minimal, a bare QWidget window of the same
// size. Either quits as soon as the window has been painted once.
#include <cstring>

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "ui/main_window.h"

namespace {

class QuitOnFirstPaint : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && !quitting_) {
      quitting_ = true;
      QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
    return false;
  }

 private:
  bool quitting_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  bool minimal = argc > 1 && std::strcmp(argv[1], "--minimal") == 0;
  QApplication app(argc, argv);
  QuitOnFirstPaint probe;
  QPointer<QWidget> window;
  if (minimal) {
    window = new QWidget;
    window->resize(720, 560);
    window->show();
  } else {
    window = drevalon::MainWindow::open();
  }
  window->installEventFilter(&probe);
  int status = QApplication::exec();
  delete window.data();  // closing on quit may have deleted it already
  return status;
}
