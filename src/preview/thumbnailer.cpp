// drevalon-thumbnailer -s SIZE INPUT OUTPUT: draws the first screen of a report's preview into a
// PNG whose larger side is at most SIZE pixels, for the file managers' thumbnails. Exits 0 with
// the PNG written, or non-zero with no output file.
//
// drevalon-thumbnailer --help, --version: print the usage or the version and end.
#include <cstdio>
#include <optional>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QTextDocument>
#include <QTextEdit>

#include "preview/host_options.h"
#include "preview/preview_loader.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }
#endif

namespace {

constexpr int kPageWidth = 640;
constexpr int kPageHeight = 480;
constexpr int kMaximumSize = 1024;
constexpr int kUsage = 64;

void fail(const std::string& message) { std::fprintf(stderr, "drevalon-thumbnailer: %s\n", message.c_str()); }

std::string usage() {
  return drevalon::preview::hostText(drevalon::preview::hostResource(
      "preview.usage.thumbnailer", "Usage: drevalon-thumbnailer -s SIZE INPUT OUTPUT"));
}

// The document's first 640×480 on white, scaled to fit within size × size.
QImage draw(QTextDocument& document, int size) {
  QImage page(kPageWidth, kPageHeight, QImage::Format_RGB32);
  page.fill(Qt::white);
  document.setTextWidth(kPageWidth);
  {
    QPainter painter(&page);
    painter.setRenderHint(QPainter::TextAntialiasing);
    document.drawContents(&painter, QRectF(0, 0, kPageWidth, kPageHeight));
  }
  if (size >= kPageWidth) return page;
  return page.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

int main(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QFile::decodeName(argv[i]);
  if (std::optional<std::string> text =
          drevalon::preview::hostInformation(arguments, drevalon::preview::HostProgram::thumbnailer)) {
    std::fputs(text->c_str(), stdout);
    return 0;
  }
  const QStringList operands = drevalon::preview::hostOperands(arguments);
  if (operands.size() != 4 || operands[0] != QLatin1String("-s")) {
    fail(usage());
    return kUsage;
  }
  bool number = false;
  const int size = operands[1].toInt(&number);
  if (!number || size < 1 || size > kMaximumSize) {
    fail(usage());
    return kUsage;
  }
  const QString input = operands[2];
  const QString output = operands[3];

  // Thumbnails are drawn off screen; the file manager may run this without any display. The
  // names are not given to Qt: its own options must not be read out of them.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  QApplication app(qtArgc, argv);

  QString problem;
  auto controller = drevalon::preview::loadPreviewController(&problem);
  if (!controller) {
    fail(drevalon::preview::hostText(drevalon::preview::hostResource(
        "preview.error.plugin", "The report preview could not be loaded: %@", {problem.toStdString()})));
    return 1;
  }
  controller->loadView();
  int status = 1;
  controller->preparePreviewOfFile(input, [&](std::optional<drevalon::preview::PreviewError> error) {
    QApplication::exit(0);
    if (error) {
      fail(drevalon::preview::describePreviewError(input, *error));
      return;
    }
    QImage image = draw(*controller->textView()->document(), size);
    // Written whole or not at all: the file manager never sees half a PNG.
    QSaveFile file(output);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
      fail(drevalon::preview::hostText(drevalon::preview::hostResource(
          "preview.error.write", "Cannot write the thumbnail %@.", {output.toStdString()})));
      return;
    }
    status = 0;
  });
  QApplication::exec();
  return status;
}
