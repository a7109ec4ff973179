/*
 * Reduces what a file manager passes to this machine's files and requires exactly two of them.
 * localFileURLs skips empty arguments, remote URLs and file: URLs naming another host, then hands
 * the rest to openedURLs to be made absolute. servicesSelection turns any other count into the
 * localized refusal.
 */
#include "app/services.h"

#include <QRegularExpression>

#include "app/app_arguments.h"
#include "ui/app_language.h"

namespace drevalon {
namespace {

// "scheme:" followed by "//", the shape of the URLs file managers pass for remote items.
bool isNonFileURL(const QString& argument) {
  static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
  return scheme.match(argument).hasMatch() && !argument.startsWith(QLatin1String("file:"), Qt::CaseSensitive);
}

}  // namespace

QList<QUrl> localFileURLs(const QStringList& arguments, const QString& workingDirectory) {
  QStringList local;
  for (const QString& argument : arguments) {
    if (argument.isEmpty() || isNonFileURL(argument)) continue;
    if (argument.startsWith(QLatin1String("file:"), Qt::CaseSensitive)) {
      QUrl url(argument);
      // file://host/... names a file on another machine; only this machine's files count.
      if (!url.isValid() || !url.isLocalFile() ||
          !(url.host().isEmpty() || url.host() == QLatin1String("localhost"))) {
        continue;
      }
    }
    local << argument;
  }
  // Only the kept arguments reach openedURLs, which drops a first "--" and resolves relative paths
  // against the working directory.
  return openedURLs(local, workingDirectory);
}

QString servicesSelectionError() {
  // The English sentence is both the lookup key and the fallback text.
  return uiText(localizedResource("Select exactly two files or folders to compare.",
                                  "Select exactly two files or folders to compare."));
}

ServicesSelection servicesSelection(const QStringList& arguments, const QString& workingDirectory) {
  ServicesSelection selection;
  QList<QUrl> urls = localFileURLs(arguments, workingDirectory);
  if (urls.size() != 2) {
    selection.error = servicesSelectionError();
    return selection;
  }
  selection.urls = std::move(urls);
  return selection;
}

}  // namespace drevalon
