#include "ui/report_export.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>

#include "engine/report/verdict_report.h"
#include "platform/logger.h"
#include "ui/app_language.h"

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
  QString name = QString::fromStdString(verdict.result.items.a.displayName) + QStringLiteral(" vs ") +
                 QString::fromStdString(verdict.result.items.b.displayName);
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

bool writeReportFile(const QString& path, const std::string& data) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (file.write(data.data(), static_cast<qint64>(data.size())) != static_cast<qint64>(data.size())) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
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
      if (std::optional<ReportFileDocument> document = ReportFileDocument::make(verdict)) {
        written = writeReportFile(path, document->data);
        if (!written) exportLog().error("the report could not be written to " + path.toStdString());
      }
      if (!finished) return;
      // The pointer is read on the main thread only: the window may have closed meanwhile.
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [finished, written, context, hadParent] {
            if (!hadParent || context) finished(written);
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
