// The time limits the PDF reader holds documents and pages to: PDFReader's constants, unless a
// test has put others in force, so that it can see a time-out run its course without waiting the
// whole limit.
//
//   const pdf_internal::TimeLimits limits = pdf_internal::timeLimits();   // read once per document
//   {
//     pdf_internal::ScopedTimeLimitsForTesting zero({.opening = std::chrono::milliseconds(0)});
//     PDFReader().read(bytes);   // throws DrevalonError::unreadableItem(PDFReader::kOutOfTime)
//   }
//
// Texts that name a limit name PDFReader's constant, the limit of the build, never these.
#pragma once

#include <chrono>

#include "pdf/pdf_reader.h"

namespace drevalon::pdf_internal {

struct TimeLimits {
  std::chrono::milliseconds opening = PDFReader::kOpeningLimit;
  std::chrono::milliseconds page = PDFReader::kPageTimeLimit;
  std::chrono::milliseconds drawing = PDFReader::kDocumentDrawingLimit;
  std::chrono::milliseconds reading = PDFReader::kDocumentReadingLimit;
};

// The limits in force now.
TimeLimits timeLimits();

// For tests only: `limits` are in force in the whole process while this lives; the ones before
// come back when it ends. Not to be nested across threads.
class ScopedTimeLimitsForTesting {
 public:
  explicit ScopedTimeLimitsForTesting(const TimeLimits& limits);
  ~ScopedTimeLimitsForTesting();
  ScopedTimeLimitsForTesting(const ScopedTimeLimitsForTesting&) = delete;
  ScopedTimeLimitsForTesting& operator=(const ScopedTimeLimitsForTesting&) = delete;

 private:
  TimeLimits previous_;
};

}  // namespace drevalon::pdf_internal
