// AppNotifications: the application-wide messages every main window listens to: files opened with
// the application, and the request to show the intro.
//
//   AppNotifications::instance().postOpenFiles({QUrl::fromLocalFile("/tmp/a.txt")});
#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

namespace drevalon {

class AppNotifications : public QObject {
  Q_OBJECT

 public:
  static AppNotifications& instance();

  void postOpenFiles(const QList<QUrl>& urls) { emit openFiles(urls); }
  void postShowIntro() { emit showIntro(); }

 signals:
  void openFiles(const QList<QUrl>& urls);
  void showIntro();
};

}  // namespace drevalon
