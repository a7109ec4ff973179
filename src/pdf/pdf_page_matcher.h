// The page matcher: which pages of two documents stayed, moved, were edited, removed or added.
//
//   PageMatch m = matchPages(oldDocument.pages, newDocument.pages);
//   m.changes;       // annotation changes of aligned pages, moves, edits, removals, additions
//   m.operations;    // unchanged, moved, modified, removed, added (not sorted by page)
//
// Pages are aligned by their fingerprints with the Myers diff; an unaligned page whose exact key
// reappears among the other side's unaligned pages is a move; the rest are paired greedily by
// score (content-word Jaccard of at least 0.6 for pages with text, 1 − d/64 for two textless
// pages whose picture hashes differ in d ≤ 10 bits), best score first and, among equal scores,
// the earliest old page, then the earliest new page. Each pair is an edited page with the counts
// of the paragraph diff of its two versions; edited pages are reported in page order. A "move"
// that leaves a page at its own page number is no move: the page is unchanged.
//
// Two textless pages with the same key look alike only when their grey cells agree as well (see
// PDFPageModel::grayGrid): aligned pages that do not are an edited page (paired by their picture),
// and such a pair is never taken as a move.
//
// An unreadable page (PDFPageModel::unreadable) is never aligned, moved or paired: it is reported
// as PageUnreadable, and it stands against one otherwise unclaimed page of the other side between
// the same aligned pages, which is then reported neither as removed nor as added. Neither has an
// operation in the payload.
#pragma once

#include <cstdint>
#include <vector>

#include "core/change.h"
#include "pdf/pdf_change.h"
#include "pdf/pdf_reader.h"

namespace drevalon {

struct PageMatch {
  std::vector<AnyChange> changes;
  std::vector<PDFDiffPayload::PageOp> operations;
  std::int64_t oldPageCount = 0;
  std::int64_t newPageCount = 0;
  // True when the documents were too far apart to align or pair within the matcher's budget: the
  // pages left over are then reported as removed and added.
  bool truncated = false;
};

// Whether two pages look alike as far as their grey cells tell: always for pages with text (they
// are matched by their words); for two textless pages, when no cell differs by more than
// kMaximumCellShift grey levels and their mean brightness by no more than kMaximumMeanShift.
bool looksAlike(const PDFPageModel& old, const PDFPageModel& new_);
inline constexpr int kMaximumCellShift = 2;
inline constexpr double kMaximumMeanShift = 1.0;

// Checks the current task's cancellation between steps (throws CancellationError).
PageMatch matchPages(const std::vector<PDFPageModel>& oldPages, const std::vector<PDFPageModel>& newPages);

}  // namespace drevalon
