// drevalon-preview FILE: shows a saved report in a 640×480 read-only window, as the file managers'
// "Open With" entry for Drevalon reports. A file that cannot be shown is reported on standard
// error and in a small window that gives the reason; the program ends with status 1 when that
// window is closed.
//
// drevalon-preview --help, --version: print the usage or the version and end, without a display.
#include <cstdio>
#include <memory>
#include <optional>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

#include "preview/host_options.h"
#include "preview/preview_loader.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }
#endif

namespace {
void fail(const std::string& message) { std::fprintf(stderr, "drevalon-preview: %s\n", message.c_str()); }
}  // namespace

int main(int argc, char** argv) {
  // Read before any window system is touched: the options are answered without a display, and a
  // file is never taken for one of Qt's own options.
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QFile::decodeName(argv[i]);
  if (std::optional<std::string> text = drevalon::preview::hostInformation(arguments, drevalon::preview::HostProgram::preview)) {
    std::fputs(text->c_str(), stdout);
    return 0;
  }
  const QStringList operands = drevalon::preview::hostOperands(arguments);
  if (operands.size() != 1) {
    fail(drevalon::preview::hostText(drevalon::preview::hostResource("preview.usage.host", "Usage: drevalon-preview FILE")));
    return 64;
  }
  const QString path = operands[0];

  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  QApplication::setApplicationName(QStringLiteral("Drevalon"));
  QApplication::setDesktopFileName(QStringLiteral("com.drevalon.Drevalon.Preview"));
  QApplication::setWindowIcon(drevalon::preview::applicationIcon());

  // Shown in place of the preview: the reason goes to standard error and into a window.
  std::unique_ptr<QDialog> fallback;
  auto showFallback = [&](const std::string& reason) {
    fail(reason);
    fallback = drevalon::preview::makeFallbackWindow(path, reason);
    QObject::connect(fallback.get(), &QDialog::finished, &app, [] { QApplication::exit(1); });
    fallback->show();
  };

  QString problem;
  auto controller = drevalon::preview::loadPreviewController(&problem);
  if (!controller) {
    showFallback(drevalon::preview::hostText(drevalon::preview::hostResource(
        "preview.error.plugin", "The report preview could not be loaded: %@", {problem.toStdString()})));
    QApplication::exec();
    return 1;
  }
  controller->loadView();
  controller->view()->setWindowTitle(QFileInfo(path).fileName());
  bool failed = false;
  controller->preparePreviewOfFile(path, [&](std::optional<drevalon::preview::PreviewError> error) {
    if (error) {
      failed = true;
      showFallback(drevalon::preview::describePreviewError(path, *error));
      return;
    }
    controller->view()->show();
  });
  int loop = QApplication::exec();
  return failed ? 1 : loop;
}
