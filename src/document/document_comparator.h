// DocumentComparator: compares two documents of different formats (PDF, .docx, any text type) by
// the text they hold rather than by their bytes.
//
//   DocumentComparator documents;   // id "document", types [PDF, public.text, .docx], priority -10
//   documents.confidence(pair);     // no for one content type on both sides; generic when both extract
//   CompareResult r = documents.compare(pair, context);
//   r.changes[0];                   // always FormatBridged
//   r.payloadAs<TextDiffPayload>(); // the sentence diff, absent when neither side holds text
//
// Both sides are extracted (DocumentTextExtractor), Before first; the result starts with one
// FormatBridged, handed over at once as a partial change. When neither side holds text a
// TextUnavailable follows and there is no payload; otherwise the two sides' comparable units go
// through the Text module's paragraph diff (word level on, ExtractedDocument::matchKey as key),
// whose changes follow and whose payload is the result's.
#pragma once

#include <string>

#include "core/comparator.h"
#include "platform/ut_type.h"

namespace drevalon {

class DocumentComparator final : public FormatComparator {
 public:
  // "document".
  static const ComparatorID& staticID();

  DocumentComparator();

  const ComparatorDescriptor& descriptor() const override { return descriptor_; }

  // No when both items have the same content type; generic when both types are extractable;
  // otherwise no.
  MatchConfidence confidence(const ComparisonPair& pair) const override;

  // Progress "document.progress.extracting", the partial FormatBridged, then (when some text
  // exists) "document.progress.comparing". Fails with the first error in the order: extraction of
  // a, extraction of b, summary of a, summary of b, cancellation; summary reads still running are
  // stopped and joined first. Files are not read whole (DocumentTextExtractor::extractFile): a text
  // file above DocumentTextExtractor::maximumTextBytes is refused. A failure that would not say
  // which file failed (not a readable PDF, a document part that is not valid XML or declares an
  // entity, a locked PDF, unreadable PDF pages, a text file too large) names the file and its side. The result is marked truncated only when the
  // paragraph diff had to give a coarser answer than the exact one.
  CompareResult compare(const ComparisonPair& pair, const ComparisonContext& context) const override;

  // What a content type is called in FormatBridged: its description, else its preferred filename
  // extension in upper case, else its identifier.
  static std::string formatName(const UTType& type);

 private:
  ComparatorDescriptor descriptor_;
};

}  // namespace drevalon
