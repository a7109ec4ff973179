#include "app/app_arguments.h"

#include <QDir>

namespace drevalon {

QList<QUrl> openedURLs(const QStringList& arguments, const QString& workingDirectory) {
  QList<QUrl> urls;
  const QDir base(workingDirectory);
  for (const QString& argument : arguments) {
    if (argument.isEmpty()) continue;
    if (argument.startsWith(QLatin1String("file:"))) {
      QUrl url(argument);
      if (url.isValid() && url.isLocalFile()) {
        urls << url;
        continue;
      }
    }
    // Made absolute but not canonical: the name the user typed is the name the window shows.
    urls << QUrl::fromLocalFile(QDir::cleanPath(base.absoluteFilePath(argument)));
  }
  return urls;
}

}  // namespace drevalon
