// The plug-in library: the report preview controller and its factory. It links the saved-report
// model and nothing else of Drevalon; its own symbols stay hidden apart from the factory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include "preview/json_string_caps.h"
#include "preview/preview_controller.h"
#include "preview/preview_report_reader.h"

namespace drevalon::preview {
namespace {

struct Reading {
  PreviewSummary summary;
  std::optional<PreviewError> error;
};

// Reads the report through one descriptor, so that what is checked is what is read, in pieces
// through the string caps and the streaming reader: neither the file nor its tree is ever held
// whole. Only regular files are read (a FIFO or a device would block or never end).
Reading readReport(const QString& path) {
  Reading result;
  auto failed = [&](PreviewError::Kind kind, const QString& detail) {
    result.error = PreviewError{kind, detail};
    return result;
  };
  const QByteArray name = path.toLocal8Bit();
  int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return failed(PreviewError::Kind::unreadable, QString::fromLocal8Bit(std::strerror(errno)));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return failed(PreviewError::Kind::unreadable, QString::fromLocal8Bit(std::strerror(errno)));
  if (!S_ISREG(info.st_mode)) return failed(PreviewError::Kind::unreadable, QStringLiteral("not a regular file"));
  if (info.st_size > kMaximumReportBytes) {
    return failed(PreviewError::Kind::tooLarge, QString::number(static_cast<qint64>(info.st_size)));
  }
  JsonStringCaps caps(kMaximumStringBytes);
  std::vector<char> chunk(65536);
  std::int64_t total = 0;
  // A failure to read stops the text where it is; it is reported instead of whatever the reader
  // made of the cut text.
  std::optional<PreviewError> readFailure;
  // What the caps may still shorten: the start of a string not yet ended.
  std::string open;
  bool ended = false;
  auto source = [&](std::string& piece) {
    while (!readFailure && !ended) {
      ssize_t n = ::read(fd, chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        readFailure = PreviewError{PreviewError::Kind::unreadable, QString::fromLocal8Bit(std::strerror(errno))};
        return false;
      }
      if (n == 0) {
        // A string left open at the end: the reader refuses it.
        piece = std::move(open);
        ended = true;
        return true;
      }
      total += n;
      // The file may grow while it is read; read on to the end, but never past the cap.
      if (total > kMaximumReportBytes) {
        readFailure = PreviewError{PreviewError::Kind::tooLarge, QString::number(total)};
        return false;
      }
      caps.feed(chunk.data(), static_cast<std::size_t>(n), open);
      caps.release(open, piece);
      return true;
    }
    return false;
  };
  try {
    result.summary = decodePreviewSummary(source);
  } catch (const std::exception& e) {
    result.error = PreviewError{PreviewError::Kind::notAReport, QString::fromUtf8(e.what())};
  }
  if (readFailure) result.error = readFailure;
  return result;
}

QFont systemFont(int pixelSize, bool semibold) {
  QFont font = QApplication::font();
  font.setPixelSize(pixelSize);
  if (semibold) font.setWeight(QFont::DemiBold);
  return font;
}

QTextCharFormat fontOnly(int pixelSize, bool semibold) {
  QTextCharFormat format;
  format.setFont(systemFont(pixelSize, semibold), QTextCharFormat::FontPropertiesAll);
  return format;
}

QTextCharFormat secondary(int pixelSize) {
  QTextCharFormat format = fontOnly(pixelSize, false);
  format.setForeground(QApplication::palette().color(QPalette::PlaceholderText));
  return format;
}

QString text(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// The preview text: headline, items, reasons, the count of changes and the first fifty summaries.
// Reasons are few in any real report; a file with a great many is cut like the changes, with a
// last bullet that says there are more.
void renderReport(const PreviewSummary& report, QTextDocument& document) {
  document.clear();
  QTextCursor cursor(&document);
  const QTextCharFormat body = fontOnly(13, false);
  cursor.insertText(text(report.headline) + QStringLiteral("\n\n"), fontOnly(20, true));
  cursor.insertText(text(report.nameA) + QStringLiteral(" \u2192 ") + text(report.nameB) + QStringLiteral("\n\n"),
                    secondary(13));
  for (const std::string& reason : report.reasons) {
    cursor.insertText(QStringLiteral("\u2022 ") + text(reason) + QStringLiteral("\n"), body);
  }
  if (report.reasonCount > report.reasons.size()) cursor.insertText(QStringLiteral("\u2022 \u2026\n"), body);
  if (report.changeCount == 0) return;
  cursor.insertText(QStringLiteral("\n%1 change(s):\n").arg(report.changeCount), fontOnly(13, true));
  const QTextCharFormat changeLine = secondary(12);
  for (const std::string& summary : report.changeSummaries) {
    cursor.insertText(QStringLiteral("  \u2013 ") + text(summary) + QStringLiteral("\n"), changeLine);
  }
}

class PreviewViewController final : public PreviewingController {
 public:
  PreviewViewController() : textView_(new QTextEdit) {}
  ~PreviewViewController() override { delete textView_; }

  void loadView() override {
    textView_->resize(640, 480);
    textView_->setReadOnly(true);
    textView_->setAcceptRichText(false);
    textView_->document()->setDocumentMargin(20);
    textView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  }

  QWidget* view() const override { return textView_; }
  QTextEdit* textView() const override { return textView_; }

  void preparePreviewOfFile(const QString& path, PreviewCompletion completion) override {
    // Runs on the next turn of the event loop, on this (the main) thread; the text view is the
    // context, so nothing runs once the controller has gone.
    QTimer::singleShot(0, textView_, [this, path, completion = std::move(completion)] {
      std::optional<PreviewError> error = preparePreview(path);
      if (completion) completion(std::move(error));
    });
  }

 private:
  std::optional<PreviewError> preparePreview(const QString& path) {
    Reading reading = readReport(path);
    if (reading.error) return reading.error;
    // Replaced whole only once the report decoded, so a failure leaves the old text.
    renderReport(reading.summary, *textView_->document());
    // The view's own cursor ran to the end with the inserted text, and the view keeps its cursor
    // in sight: put it back at the start so the preview opens at the headline.
    textView_->moveCursor(QTextCursor::Start);
    textView_->verticalScrollBar()->setValue(0);
    return std::nullopt;
  }

  QTextEdit* textView_;
};

}  // namespace
}  // namespace drevalon::preview

extern "C" __attribute__((visibility("default"))) drevalon::preview::PreviewingController* drevalon_preview_create() {
  return new drevalon::preview::PreviewViewController();
}
