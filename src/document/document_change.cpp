/*
 * Gives the two document change records their localized summaries and details. Each text is looked
 * up by key in the document module's bundle, with an English fallback.
 */
#include "document/document_change.h"

#include "document/internal/document_bundle.h"

namespace drevalon {

// The old format fills the first %@ and the new format the second.
LocalizedStringResource FormatBridged::summary() const {
  return document_bundle::resource("document.change.formatBridged",
                                   "The format changed from %@ to %@; the text was compared instead of the bytes.",
                                   {oldFormat_, newFormat_});
}

// A single "format" detail that carries the old and new format names as its before and after
// values.
std::vector<ChangeDetail> FormatBridged::details() const {
  return {ChangeDetail{"format", oldFormat_, newFormat_}};
}

LocalizedStringResource TextUnavailable::summary() const {
  return document_bundle::resource("document.change.textUnavailable",
                                   "Neither document yielded any text, so their contents could not be compared.");
}

}  // namespace drevalon
