#include "ui/report_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QThreadPool>
#include <QVBoxLayout>

#include "engine/report/verdict_report.h"
#include "platform/logger.h"
#include "platform/unicode.h"
#include "ui/app_language.h"
#include "ui/error_message.h"
#include "ui/theme.h"

namespace drevalon {

namespace {

Logger& exportLog() {
  static Logger logger("com.drevalon.app", "export");
  return logger;
}

SavePathProvider& provider() {
  static SavePathProvider current;
  return current;
}

void showSavePanel(QWidget* parent, const QString& defaultName, std::function<void(const QString&)> done) {
  auto* dialog = new QFileDialog(parent);
  dialog->setObjectName(QStringLiteral("exportDialog"));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setDefaultSuffix(QString::fromLatin1(ReportFileDocument::fileExtension));
  dialog->setNameFilter(uiText(localizedResource("ui.export.filter", "Drevalon report")) + QStringLiteral(" (*.drevalon)"));
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
  dialog->setDirectory(folder);
  // Offered with the extension: the panel's default suffix applies only to a name without one, and
  // the default name usually ends in the After file's extension.
  dialog->selectFile(reportFilePath(defaultName));
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto answered = std::make_shared<bool>(false);
  QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done, answered](const QString& path) {
    *answered = true;
    done(path);
  });
  QObject::connect(dialog, &QDialog::finished, dialog, [done, answered] {
    if (!*answered) done(QString());
  });
  dialog->open();
}

// The message over the window when a report was not saved: a warning symbol, the title, the
// reason (it holds a path, so plain text) and one button that closes it. Window-modal and not
// waited for: the result stays on screen behind it.
void showExportFailure(QWidget* parent, const QString& reason) {
  auto* dialog = new QDialog(parent);
  dialog->setObjectName(QStringLiteral("exportFailure"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  const QString title = uiText(localizedResource("ui.export.failedTitle", "The report was not saved"));
  dialog->setWindowTitle(title);

  auto* icon = new QLabel(dialog);
  icon->setObjectName(QStringLiteral("exportFailureSymbol"));
  Theme::setSymbol(icon, QStringLiteral("exclamationmark.triangle"), 40, Theme::Role::secondary);
  auto* heading = new QLabel(title, dialog);
  heading->setObjectName(QStringLiteral("exportFailureTitle"));
  heading->setTextFormat(Qt::PlainText);
  heading->setWordWrap(true);
  QFont bold = Theme::font(Theme::TextStyle::headline);
  bold.setWeight(QFont::Bold);
  heading->setFont(bold);
  auto* detail = new QLabel(reason, dialog);
  detail->setObjectName(QStringLiteral("exportFailureReason"));
  detail->setTextFormat(Qt::PlainText);
  detail->setWordWrap(true);
  detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* close = new QPushButton(uiText(localizedResource("ui.export.failedDismiss", "OK")), dialog);
  close->setObjectName(QStringLiteral("exportFailureClose"));
  close->setDefault(true);
  QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);

  auto* text = new QVBoxLayout;
  text->setSpacing(8);
  text->addWidget(heading);
  text->addWidget(detail);
  text->addStretch(1);
  auto* top = new QHBoxLayout;
  top->setSpacing(16);
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addLayout(text, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(20, 20, 20, 16);
  layout->setSpacing(16);
  layout->addLayout(top, 1);
  layout->addLayout(buttons);
  dialog->setMinimumWidth(360);
  dialog->resize(440, dialog->sizeHint().height());
  dialog->open();
  close->setFocus();
}

}  // namespace

std::optional<ReportFileDocument> ReportFileDocument::make(const Verdict& verdict) {
  try {
    return ReportFileDocument{VerdictReport(verdict).encoded()};
  } catch (const std::exception& error) {
    exportLog().error(std::string("the report could not be encoded: ") + error.what());
    return std::nullopt;
  }
}

QString defaultExportName(const Verdict& verdict) {
  QString name = uiText(localizedResource("ui.export.suggestedName", "%@ vs %@",
                                          {verdict.result.items.a.displayName, verdict.result.items.b.displayName}));
  name.replace(QLatin1Char('/'), QLatin1Char('-'));
  return name;
}

QString reportFilePath(const QString& chosen) {
  const QString suffix = QLatin1Char('.') + QLatin1String(ReportFileDocument::fileExtension);
  // Case-sensitive, like the check that opens a report: "x.DREVALON" would open as an item.
  if (chosen.endsWith(suffix, Qt::CaseSensitive) && chosen.size() > suffix.size() &&
      !chosen.endsWith(QLatin1Char('/') + suffix)) {
    return chosen;
  }
  return chosen + suffix;
}

void setSavePathProvider(SavePathProvider replacement) { provider() = std::move(replacement); }

bool writeReportFile(const QString& path, const std::string& data, std::error_code* error) {
  // Written with the system's own calls, so the reason of a failure is the system's error and
  // not a text made for developers.
  auto failed = [error](int code) {
    if (error) *error = std::error_code(code, std::generic_category());
    return false;
  };
  QFileInfo info(path);
  // A link is followed: the file it names is replaced, the link stays.
  if (info.isSymLink() && info.exists()) info = QFileInfo(info.canonicalFilePath());
  if (info.fileName().isEmpty()) return failed(EISDIR);
  const QByteArray target = QFile::encodeName(info.absoluteFilePath());
  const QByteArray folder = QFile::encodeName(info.absolutePath());

  struct stat existing {};
  const bool replaces = ::stat(target.constData(), &existing) == 0;
  if (replaces && S_ISDIR(existing.st_mode)) return failed(EISDIR);

  // A short name of our own beside the target (a long target name must not make it too long).
  static std::atomic<unsigned> counter{0};
  QByteArray temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 64 && fd < 0; ++attempt) {
    temporary = folder + "/.drevalon-" + QByteArray::number(::getpid()) + '-' + QByteArray::number(counter++);
    fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return failed(errno);
  }
  if (fd < 0) return failed(EEXIST);
  auto abandon = [&](int code) {
    if (fd >= 0) ::close(fd);
    ::unlink(temporary.constData());
    return failed(code);
  };
  // A replaced report keeps who may read it.
  if (replaces) (void)::fchmod(fd, existing.st_mode & 07777);
  const char* next = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, next, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return abandon(errno);
    }
    next += written;
    left -= static_cast<std::size_t>(written);
  }
  // On the disk before it takes the report's name; file systems that cannot sync say EINVAL.
  if (::fsync(fd) != 0 && errno != EINVAL) return abandon(errno);
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0 && errno != EINTR) return abandon(errno);
  if (::rename(temporary.constData(), target.constData()) != 0) return abandon(errno);
  return true;
}

QString exportFailureText(const QString& path, std::optional<std::error_code> error) {
  if (!error) {
    return uiText(localizedResource("ui.export.notMade", "The report could not be made from this result."));
  }
  // The path is isolated from the sentence, so a right-to-left translation keeps its slashes in order.
  const std::string shown = isolated(unicode::sanitizeUTF8(path.toStdString()));
  return uiText(localizedResource("ui.export.failed", "“%@” could not be written: %@.",
                                  {shown, systemReason(*error).toStdString()}));
}

void exportReport(QWidget* parent, const Verdict& verdict, std::function<void(bool)> finished) {
  QPointer<QWidget> context(parent);
  const bool hadParent = parent != nullptr;
  auto done = [verdict, finished, context, hadParent](const QString& chosen) {
    if (chosen.isEmpty()) {
      if (finished) finished(false);
      return;
    }
    const QString path = reportFilePath(chosen);
    // Resolving every text and encoding a long list takes a while: done off the main thread.
    QThreadPool::globalInstance()->start([verdict, finished, context, hadParent, path] {
      bool written = false;
      std::optional<std::error_code> error;
      if (std::optional<ReportFileDocument> document = ReportFileDocument::make(verdict)) {
        std::error_code code;
        written = writeReportFile(path, document->data, &code);
        if (!written) {
          error = code;
          exportLog().error("the report could not be written to " + path.toStdString() + ": " + code.message());
        }
      }
      // The pointer is read on the main thread only: the window may have closed meanwhile.
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [finished, written, error, path, context, hadParent] {
            if (hadParent && !context) return;
            // Worded now, in the interface language the window has at this moment.
            if (!written) showExportFailure(context, exportFailureText(path, error));
            if (finished) finished(written);
          },
          Qt::QueuedConnection);
    });
  };
  const QString name = defaultExportName(verdict);
  if (provider()) {
    provider()(parent, name, done);
  } else {
    showSavePanel(parent, name, done);
  }
}

}  // namespace drevalon
