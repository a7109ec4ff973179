// The report preview plug-in's interface: a controller that shows a saved report (".drevalon") as
// formatted, read-only text. The plug-in library exports one C function that creates it; the hosts
// (`drevalon-preview`, `drevalon-thumbnailer`) load the library at run time and know nothing else
// of it.
//
//   std::unique_ptr<PreviewingController> c = loadPreviewController(&error);
//   c->loadView();                                     // a 640×480 read-only text view
//   c->preparePreviewOfFile("/tmp/r.drevalon", [](std::optional<PreviewError> e) { ... });
//
// The text is inserted as plain text with character formats, never as markup: names and summaries
// from a report are shown exactly as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include <QString>

class QTextEdit;
class QWidget;

namespace drevalon::preview {

// Reports larger than this are not read: the preview stays small whatever file it is handed.
inline constexpr std::int64_t kMaximumReportBytes = 64 * 1024 * 1024;
// Every string of a report is cut to this many bytes (and "…") as it is read, so no headline,
// name, reason or summary costs more to hold and lay out than a few screens of text.
inline constexpr std::size_t kMaximumStringBytes = 4096;

struct PreviewError {
  enum class Kind {
    unreadable,  // missing, no permission, not a regular file, or a read error
    tooLarge,    // over kMaximumReportBytes
    notAReport,  // not JSON, a required field missing or of the wrong type
  };
  Kind kind;
  QString detail;  // what the system or the decoder said, in English
};

using PreviewCompletion = std::function<void(std::optional<PreviewError>)>;

class PreviewingController {
 public:
  virtual ~PreviewingController() = default;

  // Sets up the view: 640×480, not editable, 20-point margins, vertical scroll bar always shown.
  virtual void loadView() = 0;
  // The controller's view (the text view itself, which scrolls its own contents).
  virtual QWidget* view() const = 0;
  virtual QTextEdit* textView() const = 0;

  // Returns at once. Reads the report and replaces the whole text on the next turn of the event
  // loop, then calls `completion` with no error; on failure calls it with the error and leaves the
  // text as it was. The completion is not called when the controller is destroyed first.
  virtual void preparePreviewOfFile(const QString& path, PreviewCompletion completion) = 0;
};

// The plug-in's factory: `extern "C" PreviewingController* drevalon_preview_create()`; the caller owns
// the result. Needs a QApplication.
using CreatePreviewController = PreviewingController* (*)();
inline constexpr const char* kPreviewFactorySymbol = "drevalon_preview_create";
inline constexpr const char* kPreviewLibraryName = "libdrevalon-report-preview.so";

}  // namespace drevalon::preview
