// What the running instance does with a request from a later `drevalon` process. Requests are
// lists of strings: {"open", PATH...} for files opened with the application (any number, in
// order) and {"services", PATH, PATH} for the file-manager entry. Paths arrive absolute.
//
//   InstanceReply r = handleInstanceRequest({"open", "/tmp/a.txt"}, [] { return showMainWindow(); });
#pragma once

#include <functional>

#include <QStringList>

#include "app/single_instance.h"

class QWidget;

namespace drevalon {

inline constexpr const char* kOpenRequest = "open";
inline constexpr const char* kServicesRequest = "services";

// The request a later process sends for its arguments (already resolved to absolute paths).
QStringList instanceRequest(bool services, const QList<QUrl>& urls);

// Posts the open-files message for a valid request and brings a window forward (`window` returns a
// main window, creating one when none is open). A services request of other than two local paths,
// or an unknown request, is refused and nothing is posted.
InstanceReply handleInstanceRequest(const QStringList& request, const std::function<QWidget*()>& window);

}  // namespace drevalon
