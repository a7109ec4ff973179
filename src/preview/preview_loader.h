// What the preview hosts share: loading the plug-in library and wording its errors.
//
//   QString problem;
//   auto controller = loadPreviewController(&problem);   // null, with `problem` set, on failure
//   std::string message = describePreviewError(path, error);   // in the system language
#pragma once

#include <memory>
#include <string>

#include <QIcon>
#include <QString>
#include <QDialog>

#include "platform/localized_string.h"
#include "preview/preview_controller.h"

namespace drevalon::preview {

// "<folder of the executable>/../libexec/drevalon/libdrevalon-report-preview.so": the same place in the
// build tree and in an installed layout.
QString previewLibraryPath();

// A controller made by the plug-in. The library stays loaded for the rest of the process.
std::unique_ptr<PreviewingController> loadPreviewController(QString* problem);

// Texts of the preview hosts, from the bundle "DrevalonKit_DrevalonPreview".
LocalizedStringResource hostResource(std::string key, std::string defaultValue,
                                     std::vector<LocalizedArgument> arguments = {});
std::string hostText(const LocalizedStringResource& resource);
std::string describePreviewError(const QString& path, const PreviewError& error);

// The application's icon: the installed theme's, else the copy built into the hosts.
QIcon applicationIcon();

// The small window that `drevalon-preview` shows instead of the preview when a report cannot be
// shown: a person who opened the file from a file manager has no terminal to read. Titled with the
// file's name; the reason as plain text; a Close button (Escape closes it too).
std::unique_ptr<QDialog> makeFallbackWindow(const QString& path, const std::string& reason);

}  // namespace drevalon::preview
