#include "ui/app_notifications.h"

namespace drevalon {

AppNotifications& AppNotifications::instance() {
  static AppNotifications* notifications = new AppNotifications;  // lives for the process
  return *notifications;
}

}  // namespace drevalon
