// PDFComparator: compares two PDF documents page by page.
//
//   PDFComparator pdf;   // id "pdf", types [com.adobe.pdf], priority 10
//   CompareResult r = pdf.compare(pair, context);
//   r.payloadAs<PDFDiffPayload>()->operations;   // the page grid
//
// Changes come as: an encryption change, the changed document attributes by key, then the page
// matcher's changes. Progress "Reading pages…", one hand-over of the changes found before the
// pages are matched (also when there are none), then "Matching pages…". The two documents are
// modelled at the same time, on the threads that read their bytes.
#pragma once

#include "core/comparator.h"

namespace drevalon {

class PDFComparator final : public FormatComparator {
 public:
  // "pdf".
  static const ComparatorID& staticID();

  PDFComparator();

  const ComparatorDescriptor& descriptor() const override { return descriptor_; }

  // Fails with the first error in this order: bytes of a, read of a ("Not a readable PDF"), bytes
  // of b, read of b, summary of a, summary of b, cancellation; item reads still running are
  // stopped and joined first, and nothing is reported after a failure.
  CompareResult compare(const ComparisonPair& pair, const ComparisonContext& context) const override;

 private:
  ComparatorDescriptor descriptor_;
};

}  // namespace drevalon
