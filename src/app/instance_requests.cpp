/*
 * Carries files between launches: instanceRequest turns a later launch's URLs into a command
 * followed by absolute paths, and handleInstanceRequest checks that command and those paths in the
 * running instance, brings a window forward and posts the files. A refused request raises no
 * window and posts nothing.
 */
#include "app/instance_requests.h"

#include <QDir>
#include <QUrl>
#include <QWidget>

#include "app/services.h"
#include "ui/app_notifications.h"

namespace drevalon {

QStringList instanceRequest(bool services, const QList<QUrl>& urls) {
  QStringList request{QString::fromLatin1(services ? kServicesRequest : kOpenRequest)};
  for (const QUrl& url : urls) request << url.toLocalFile();
  return request;
}

InstanceReply handleInstanceRequest(const QStringList& request, const std::function<QWidget*()>& window) {
  if (request.isEmpty()) return InstanceReply::refused(QStringLiteral("empty request"));
  const QString command = request.front();
  QList<QUrl> urls;
  for (qsizetype i = 1; i < request.size(); ++i) {
    // Only absolute paths travel between instances; anything else is not a request of ours.
    if (!QDir::isAbsolutePath(request[i])) return InstanceReply::refused(QStringLiteral("relative path"));
    urls << QUrl::fromLocalFile(request[i]);
  }
  // The paths are checked before the command, so a relative path is refused even under an unknown
  // command.
  if (command == QLatin1String(kServicesRequest)) {
    if (urls.size() != 2) return InstanceReply::refused(servicesSelectionError());
  } else if (command != QLatin1String(kOpenRequest)) {
    return InstanceReply::refused(QStringLiteral("unknown request"));
  }
  if (QWidget* shown = window ? window() : nullptr) {
    shown->show();
    shown->raise();
    shown->activateWindow();
  }
  if (!urls.isEmpty()) AppNotifications::instance().postOpenFiles(urls);
  return InstanceReply::ok();
}

}  // namespace drevalon
