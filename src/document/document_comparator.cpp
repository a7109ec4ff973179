/*
 * Compares two items of different extractable formats by their text. compare extracts each side
 * through extractSide on the calling thread while two children read the item summaries, then
 * passes both sides' comparable units to the Text module's paragraph diff. extractSide turns
 * reader failures that name no file into sentences naming the file and its Before or After side,
 * taken from the document bundle. Every result opens with one FormatBridged, also sent early as a
 * partial change. After it come the diff's changes, dropped counts, truncation flag and payload,
 * or a TextUnavailable when neither side holds text.
 */
#include "document/document_comparator.h"

#include <chrono>
#include <memory>

#include "core/change_record.h"
#include "core/drevalon_error.h"
#include "core/item_inspector.h"
#include "core/localization.h"
#include "core/read_both_sides.h"
#include "core/security_scoped_access.h"
#include "core/side_error.h"
#include "core/type_description.h"
#include "pdf/pdf_reader.h"
#include "platform/task_group.h"
#include "document/document_change.h"
#include "document/document_text_extractor.h"
#include "document/internal/document_bundle.h"
#include "platform/unicode.h"
#include "text/text_comparator.h"

namespace drevalon {

// A function-local static, so the ID is built once on first use, and the same object serves the
// descriptor and rule registration.
const ComparatorID& DocumentComparator::staticID() {
  static const ComparatorID id("document");
  return id;
}

// The descriptor's types come from supportedTypes(), so whether .docx is listed depends on whether
// the type table knows it.
DocumentComparator::DocumentComparator() : descriptor_{staticID(), DocumentTextExtractor::supportedTypes(), -10} {}

MatchConfidence DocumentComparator::confidence(const ComparisonPair& pair) const {
  // This comparator only bridges formats. PDF against PDF gives no here even though both extract;
  // PDF against .docx gives generic; PDF against an image type gives no.
  if (pair.a.contentType() == pair.b.contentType()) return MatchConfidence::no;
  if (DocumentTextExtractor::canExtract(pair.a.contentType()) && DocumentTextExtractor::canExtract(pair.b.contentType())) {
    return MatchConfidence::generic;
  }
  return MatchConfidence::no;
}

namespace {

// The text of one side. Files are not read whole into memory first: a PDF is read where it lies and
// a .docx through its archive's directory; a text file above the limit is refused unread.
// Failures that name no file are given again naming the file and its side: in a sentence of their
// own where the reason is one this module words, else after "The Before file “…” cannot be read".
ExtractedDocument extractSide(const ComparisonItem& item, bool before) {
  try {
    // In-memory sources go straight to extract. File sources go to extractFile inside
    // security-scoped access, so the file is not loaded whole first.
    if (const auto* memory = item.source().asInMemory()) {
      return DocumentTextExtractor::extract(memory->data, item.contentType());
    }
    return withSecurityScopedAccess(item, [&item](const std::filesystem::path& url) {
      return DocumentTextExtractor::extractFile(url, item.contentType());
    });
  } catch (const DrevalonError& e) {
    // Only an unreadableItem whose message names no item is reworded; any other DrevalonError
    // leaves unchanged. A throw from inside this handler is not caught by the catch-all below,
    // which only sees non-DrevalonError exceptions from the try block.
    if (e.kind() != DrevalonError::Kind::unreadableItem || e.namesItem()) throw;
    // reason is a std::string, so each == against a reader's constant compares characters, not
    // pointers. A reason whose wording differs from its constant matches none of the branches and
    // falls through to unreadableSide.
    const std::string reason = e.reason();
    const std::string name = displaySafeName(item.displayName());
    // Chooses the Before or After key and English text by side, fills in the display-safe name,
    // and wraps the localized sentence as an error that names the item.
    auto named = [&](const char* beforeKey, const char* beforeText, const char* afterKey, const char* afterText) {
      return DrevalonError::unreadableNamedItem(
          drevalonLocalized(before ? document_bundle::resource(beforeKey, beforeText, {name})
                                   : document_bundle::resource(afterKey, afterText, {name})));
    };
    if (reason == PDFReader::kUnreadable) {
      throw named("document.error.unreadablePDF.before", "The Before file \u201c%@\u201d is not a readable PDF.",
                  "document.error.unreadablePDF.after", "The After file \u201c%@\u201d is not a readable PDF.");
    }
    // Kept apart from named because this sentence takes a second argument. A limit of 30 seconds,
    // for example, reads "…could not be opened within 30 seconds."
    if (reason == PDFReader::kOutOfTime) {
      // The limit of the build, in whole seconds.
      const std::int64_t seconds = PDFReader::wholeSeconds(PDFReader::kOpeningLimit);
      throw DrevalonError::unreadableNamedItem(drevalonLocalized(
          before ? document_bundle::resource("document.error.outOfTime.before",
                                             "The Before file \u201c%@\u201d could not be opened within %lld seconds.",
                                             {name, seconds})
                 : document_bundle::resource("document.error.outOfTime.after",
                                             "The After file \u201c%@\u201d could not be opened within %lld seconds.",
                                             {name, seconds})));
    }
    if (reason == DocumentTextExtractor::kNotValidXML) {
      throw named("document.error.invalidXML.before",
                  "The document part of the Before file \u201c%@\u201d is not valid XML.",
                  "document.error.invalidXML.after",
                  "The document part of the After file \u201c%@\u201d is not valid XML.");
    }
    if (reason == DocumentTextExtractor::kEntityDeclared) {
      throw named("document.error.entity.before",
                  "The document part of the Before file \u201c%@\u201d declares an XML entity. Entity "
                  "declarations are refused, so that a small file cannot expand into a huge one.",
                  "document.error.entity.after",
                  "The document part of the After file \u201c%@\u201d declares an XML entity. Entity "
                  "declarations are refused, so that a small file cannot expand into a huge one.");
    }
    if (reason == DocumentTextExtractor::kLockedPDF) {
      throw named("document.error.locked.before",
                  "The Before file \u201c%@\u201d is password-protected, so its text cannot be read.",
                  "document.error.locked.after",
                  "The After file \u201c%@\u201d is password-protected, so its text cannot be read.");
    }
    if (reason == DocumentTextExtractor::kUnreadablePages) {
      throw named("document.error.unreadablePages.before",
                  "Some pages of the Before file \u201c%@\u201d could not be read (they ask for more work than a "
                  "page may take), so its text was not compared.",
                  "document.error.unreadablePages.after",
                  "Some pages of the After file \u201c%@\u201d could not be read (they ask for more work than a "
                  "page may take), so its text was not compared.");
    }
    if (reason == DocumentTextExtractor::kPagesOutOfTime) {
      throw named("document.error.pagesOutOfTime.before",
                  "Some pages of the Before file \u201c%@\u201d could not be read within the time they may take, so "
                  "its text was not compared.",
                  "document.error.pagesOutOfTime.after",
                  "Some pages of the After file \u201c%@\u201d could not be read within the time they may take, so "
                  "its text was not compared.");
    }
    if (reason == DocumentTextExtractor::kTextTooLarge) {
      throw named("document.error.tooLarge.before",
                  "The Before file \u201c%@\u201d is larger than 128 MiB, the most a comparison of text across "
                  "formats reads.",
                  "document.error.tooLarge.after",
                  "The After file \u201c%@\u201d is larger than 128 MiB, the most a comparison of text across "
                  "formats reads.");
    }
    // Any other reason, such as "Text could not be decoded" or a ZIP reader error, keeps its own
    // wording.
    throw unreadableSide(item, before, reason);
  } catch (...) {
    // Non-DrevalonError exceptions from the try block, such as file system errors, go to
    // rethrowNamingSide with the item and its side.
    rethrowNamingSide(item, before);
  }
}

}  // namespace

std::string DocumentComparator::formatName(const UTType& type) {
  // A type with no description but the extension "md" gives "MD". A type with neither gives its
  // identifier, for example "public.data".
  if (type.localizedDescription()) return typeDescription(type);
  if (std::optional<std::string> extension = type.preferredFilenameExtension()) return unicode::uppercased(*extension);
  return type.identifier();
}

CompareResult DocumentComparator::compare(const ComparisonPair& pair, const ComparisonContext& context) const {
  // Taken before any work, so elapsed covers extraction, the summary reads and the diff.
  const auto start = std::chrono::steady_clock::now();
  context.progress(document_bundle::resource("document.progress.extracting", "Extracting text\u2026"));

  // The summaries are read by two children while the sides are extracted one after the other,
  // Before first, in this thread. The failure reported is the first in the order: Before side,
  // After side, Before summary, After summary.
  std::optional<ItemSummary> summaryA, summaryB;
  std::optional<ExtractedDocument> oldDocument, newDocument;
  ItemPairSummary items;
  {
    // The block bounds the group's lifetime. The children capture summaryA and summaryB by
    // reference, which is why those are declared outside the block and outlive it.
    TaskGroup<void> group;
    const std::size_t summaryATask = group.add([&](std::stop_token) { summaryA = ItemInspector::summary(pair.a); });
    const std::size_t summaryBTask = group.add([&](std::stop_token) { summaryB = ItemInspector::summary(pair.b); });
    // emplace is reached only when extraction returns; if it throws, the optional stays empty and
    // the exception leaves compare.
    oldDocument.emplace(extractSide(pair.a, true));
    newDocument.emplace(extractSide(pair.b, false));
    group.await(summaryATask);
    group.await(summaryBTask);
    group.awaitAll();
    items = ItemPairSummary{std::move(*summaryA), std::move(*summaryB)};
  }
  // Checked after both summaries are joined and before any change is reported, so a cancelled
  // comparison sends no partial FormatBridged.
  checkCancellation();
  Sides<ExtractedDocument> sides{std::move(*oldDocument), std::move(*newDocument), std::move(items)};

  CompareResult result;
  result.comparatorID = descriptor_.id;
  result.items = std::move(sides.items);
  // Byte-identical items never reach a comparator: the service settles them first.
  result.identical = false;

  ChangeCollector changes;
  // Built whatever the texts hold, using formatName for each side, for example "PDF document" and
  // "Word document".
  const AnyChange bridged = FormatBridged(formatName(pair.a.contentType()), formatName(pair.b.contentType()));
  changes.append(bridged);
  // Sent as a partial before the slower diff runs. It is also appended to changes, so the final
  // result holds it too.
  context.partial({bridged});

  // Only both sides empty counts as unavailable. When just one side is empty, the diff still runs
  // against an empty list of units.
  if (sides.old.isEmpty() && sides.new_.isEmpty()) {
    changes.append(TextUnavailable());
  } else {
    context.progress(document_bundle::resource("document.progress.comparing", "Comparing text\u2026"));
    const std::vector<std::string> oldUnits = sides.old.comparableUnits();
    const std::vector<std::string> newUnits = sides.new_.comparableUnits();
    sides.old = {};  // the paragraphs are no longer needed once the units exist
    sides.new_ = {};
    // The lambda passes each unit to ExtractedDocument::matchKey, which is the key the diff pairs
    // units by.
    ParagraphDiff diff = TextComparator::diffParagraphs(
        oldUnits, newUnits, /*wordLevel=*/true, [](std::string_view unit) { return ExtractedDocument::matchKey(unit); });
    changes.append(std::move(diff.changes));
    // Changes the paragraph diff found past the cap still count.
    for (const DroppedChanges& d : diff.dropped) changes.drop(d.kind, d.category, d.impact, d.count);
    result.truncated = diff.truncated;
    // Held as shared const, so holders of the result share one payload.
    result.payload = std::make_shared<const TextDiffPayload>(std::move(diff.payload));
  }

  // Called after every append and drop above, so all of them reach the result.
  changes.moveInto(result);
  result.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  return result;
}

}  // namespace drevalon
