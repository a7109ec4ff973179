// Saving a verdict as a report file (".drevalon"): the document that holds the encoded report,
// the default file name "A vs B", the save panel (replaceable in tests) and the write itself.
//
// The report is built and encoded only when the user has chosen where to save it, on a worker
// thread, and written to a temporary file beside the target that replaces it only when complete,
// so a failed write never leaves half a file. A failure is shown over the window that asked, with
// the path and the system's reason in the interface language; the result stays on screen.
//
//   exportReport(window, verdict);                        // save panel, then the file
//   setSavePathProvider([](QWidget*, const QString& name, auto done) { done("/tmp/" + name + ".drevalon"); });
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include <QString>

#include "core/explanation.h"

class QWidget;

namespace drevalon {

// The bytes of a report file.
struct ReportFileDocument {
  static constexpr const char* contentType = "com.drevalon.report";
  static constexpr const char* fileExtension = "drevalon";

  std::string data;

  // The saved report of the verdict (texts resolved under the comparison locale), encoded
  // pretty-printed with sorted keys; none when it cannot be made.
  static std::optional<ReportFileDocument> make(const Verdict& verdict);
};

// Item A's display name, " vs ", item B's display name, with each "/" replaced by "-" (a file
// name cannot hold one); nothing added or trimmed.
QString defaultExportName(const Verdict& verdict);

// Asks where to save: calls `done` with the chosen path, or with an empty string when cancelled.
using SavePathProvider =
    std::function<void(QWidget* parent, const QString& defaultName, std::function<void(const QString& path)> done)>;
// Replaces the save panel (tests); an empty function restores it.
void setSavePathProvider(SavePathProvider provider);

// The path a report is saved at: `chosen`, with ".drevalon" added unless it already ends so. The
// default name ends in the After file's extension ("a.txt vs b.txt"), which would otherwise stay
// the file's extension, and only ".drevalon" files open as reports again.
QString reportFilePath(const QString& chosen);

// Writes `data` to `path` atomically: whole or not at all, an existing file keeping its
// permissions. False when it could not be written, with the system's error in `error` (when given).
bool writeReportFile(const QString& path, const std::string& data, std::error_code* error = nullptr);

// What the window says when a report could not be saved at `path`: the path and the reason, in
// the interface language. `error` is the system's error; none when the report could not be made.
QString exportFailureText(const QString& path, std::optional<std::error_code> error);

// Offers to save the verdict; `finished` (optional, on the main thread) gets whether a file was
// written. Cancelling finishes with false and says nothing; a failed write shows its reason in a
// message over `parent` (object name "exportFailure") before `finished` is called.
void exportReport(QWidget* parent, const Verdict& verdict, std::function<void(bool written)> finished = {});

}  // namespace drevalon
