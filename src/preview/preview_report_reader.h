// PreviewReportReader: reads a saved report in one streaming pass and keeps only what the preview
// shows, so that any report under the size limit costs a bounded amount of memory and time. A
// report of hundreds of thousands of changes or millions of reasons is never held as a tree.
//
// It accepts and refuses exactly what VerdictReport::decode accepts and refuses, with the same
// DecodingError (kind, coding path and wording): the same strict JSON, the same nesting limit,
// every required key, type and integer range of every change, detail, item and reason, and the
// last of duplicated keys winning.
//
//   PreviewSummary summary = decodePreviewSummary(text);     // throws DecodingError
//   PreviewSummary summary = decodePreviewSummary([&](std::string& piece) { return readMore(piece); });
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace drevalon::preview {

// How many reasons and change summaries a summary keeps; the counts cover them all.
inline constexpr std::size_t kPreviewListLength = 50;

struct PreviewSummary {
  std::string headline;
  std::string nameA;
  std::string nameB;
  std::vector<std::string> reasons;          // the first kPreviewListLength
  std::size_t reasonCount = 0;
  std::vector<std::string> changeSummaries;  // the first kPreviewListLength
  std::size_t changeCount = 0;
};

// Replaces `piece` with the next piece of the text; false once the text has ended.
using PreviewTextSource = std::function<bool(std::string& piece)>;

PreviewSummary decodePreviewSummary(const PreviewTextSource& source);
PreviewSummary decodePreviewSummary(std::string_view text);

}  // namespace drevalon::preview
