#include "document/document_comparator.h"

#include <chrono>
#include <memory>

#include "core/change_record.h"
#include "core/read_both_sides.h"
#include "core/type_description.h"
#include "document/document_change.h"
#include "document/document_text_extractor.h"
#include "document/internal/document_bundle.h"
#include "platform/unicode.h"
#include "text/text_comparator.h"

namespace drevalon {

const ComparatorID& DocumentComparator::staticID() {
  static const ComparatorID id("document");
  return id;
}

DocumentComparator::DocumentComparator() : descriptor_{staticID(), DocumentTextExtractor::supportedTypes(), -10} {}

MatchConfidence DocumentComparator::confidence(const ComparisonPair& pair) const {
  if (pair.a.contentType() == pair.b.contentType()) return MatchConfidence::no;
  if (DocumentTextExtractor::canExtract(pair.a.contentType()) && DocumentTextExtractor::canExtract(pair.b.contentType())) {
    return MatchConfidence::generic;
  }
  return MatchConfidence::no;
}

std::string DocumentComparator::formatName(const UTType& type) {
  if (type.localizedDescription()) return typeDescription(type);
  if (std::optional<std::string> extension = type.preferredFilenameExtension()) return unicode::uppercased(*extension);
  return type.identifier();
}

CompareResult DocumentComparator::compare(const ComparisonPair& pair, const ComparisonContext& context) const {
  const auto start = std::chrono::steady_clock::now();
  context.progress(document_bundle::resource("document.progress.extracting", "Extracting text\u2026"));

  // The reader parses the Before bytes first, then the After bytes: each with its own item's type.
  bool readingBefore = true;
  Sides<ExtractedDocument> sides = readBothSides<ExtractedDocument>(pair, [&](std::span<const std::uint8_t> bytes) {
    const UTType& type = readingBefore ? pair.a.contentType() : pair.b.contentType();
    readingBefore = false;
    return DocumentTextExtractor::extract(bytes, type);
  });

  CompareResult result;
  result.comparatorID = descriptor_.id;
  result.items = std::move(sides.items);
  // Byte-identical items never reach a comparator: the service settles them first.
  result.identical = false;

  ChangeCollector changes;
  const AnyChange bridged = FormatBridged(formatName(pair.a.contentType()), formatName(pair.b.contentType()));
  changes.append(bridged);
  context.partial({bridged});

  if (sides.old.isEmpty() && sides.new_.isEmpty()) {
    changes.append(TextUnavailable());
  } else {
    context.progress(document_bundle::resource("document.progress.comparing", "Comparing text\u2026"));
    const std::vector<std::string> oldUnits = sides.old.comparableUnits();
    const std::vector<std::string> newUnits = sides.new_.comparableUnits();
    sides.old = {};  // the paragraphs are no longer needed once the units exist
    sides.new_ = {};
    ParagraphDiff diff = TextComparator::diffParagraphs(
        oldUnits, newUnits, /*wordLevel=*/true, [](std::string_view unit) { return ExtractedDocument::matchKey(unit); });
    changes.append(std::move(diff.changes));
    // Changes the paragraph diff found past the cap still count.
    for (const DroppedChanges& d : diff.dropped) changes.drop(d.kind, d.category, d.impact, d.count);
    result.truncated = diff.truncated;
    result.payload = std::make_shared<const TextDiffPayload>(std::move(diff.payload));
  }

  changes.moveInto(result);
  result.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  return result;
}

}  // namespace drevalon
