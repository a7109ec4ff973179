// libFuzzer target for the PDF reader with the page matcher behind it. The input is one PDF file.
// It either reads into a model or fails as not a readable PDF or as not opened in its time; never a
// crash, hang or leak.
// A model that reads is matched against itself (which must report nothing but unchanged pages)
// and against the empty document, and every record's summary is built.
//
//   build-fuzz/bin/pdf_reader_fuzz -dict=fuzz/pdf.dict -max_total_time=600 -rss_limit_mb=4096 corpus-pdf/ fuzz/seeds/pdf_reader/
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/drevalon_error.h"
#include "pdf/pdf_page_matcher.h"
#include "pdf/pdf_reader.h"

// fontconfig, through which poppler finds the standard fonts, keeps its configuration for the
// life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace drevalon;
  PDFDocumentModel model;
  try {
    model = PDFReader().read(std::span<const std::uint8_t>(data, size));
  } catch (const DrevalonError& error) {
    const std::string reason = error.reason();
    if (reason != PDFReader::kUnreadable && reason != PDFReader::kOutOfTime) __builtin_trap();
    return 0;
  }
  const PageMatch self = matchPages(model.pages, model.pages);
  if (!self.changes.empty() || self.operations.size() != model.pages.size()) __builtin_trap();
  const PageMatch removed = matchPages(model.pages, {});
  for (const AnyChange& change : removed.changes) (void)change.summary().resolved();
  for (const PDFPageModel& page : model.pages) (void)page.synopsis.phrase();
  return 0;
}
