// drevalon-preview FILE: shows a saved report in a 640×480 read-only window, as the file managers'
// "Open With" entry for Drevalon reports. A file that cannot be shown is reported on standard
// error and the program ends with status 1.
#include <cstdio>
#include <optional>

#include <QApplication>
#include <QFileInfo>
#include <QWidget>

#include "preview/preview_loader.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }
#endif

namespace {
void fail(const std::string& message) { std::fprintf(stderr, "drevalon-preview: %s\n", message.c_str()); }
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Drevalon"));
  QApplication::setDesktopFileName(QStringLiteral("com.drevalon.Drevalon.Preview"));
  const QStringList arguments = QApplication::arguments();
  if (arguments.size() != 2) {
    fail(drevalon::preview::hostText(drevalon::preview::hostResource("preview.usage.host", "Usage: drevalon-preview FILE")));
    return 64;
  }
  QString problem;
  auto controller = drevalon::preview::loadPreviewController(&problem);
  if (!controller) {
    fail(drevalon::preview::hostText(drevalon::preview::hostResource(
        "preview.error.plugin", "The report preview could not be loaded: %@", {problem.toStdString()})));
    return 1;
  }
  const QString path = arguments[1];
  controller->loadView();
  controller->view()->setWindowTitle(QFileInfo(path).fileName());
  int status = 0;
  controller->preparePreviewOfFile(path, [&](std::optional<drevalon::preview::PreviewError> error) {
    if (error) {
      fail(drevalon::preview::describePreviewError(path, *error));
      status = 1;
      QApplication::exit(1);
      return;
    }
    controller->view()->show();
  });
  int loop = QApplication::exec();
  return status != 0 ? status : loop;
}
