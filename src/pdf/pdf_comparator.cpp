#include "pdf/pdf_comparator.h"

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "core/change_record.h"
#include "core/drevalon_error.h"
#include "core/localization.h"
#include "core/item_inspector.h"
#include "core/side_error.h"
#include "pdf/internal/pdf_bundle.h"
#include "pdf/pdf_change.h"
#include "pdf/pdf_page_matcher.h"
#include "pdf/pdf_reader.h"
#include "platform/cancellation.h"
#include "platform/task_group.h"

namespace drevalon {

namespace {

std::string withoutDocumentPrefix(std::string key) {
  static const std::string prefix = "PDFDocument";
  for (std::size_t at = key.find(prefix); at != std::string::npos; at = key.find(prefix, at)) key.erase(at, prefix.size());
  return key;
}

// One side's model; a side that is no PDF, or that could not be opened in its time, fails naming
// its file and side (and the time, the limit of the build).
PDFDocumentModel readSide(const ComparisonItem& item, bool before) {
  try {
    return PDFReader().read(item);
  } catch (const DrevalonError& e) {
    if (e.kind() != DrevalonError::Kind::unreadableItem) throw;
    if (e.reason() == PDFReader::kOutOfTime) {
      const std::int64_t seconds = PDFReader::wholeSeconds(PDFReader::kOpeningLimit);
      const std::string name = displaySafeName(item.displayName());
      throw DrevalonError::unreadableItem(drevalonLocalized(
          before ? pdf_bundle::resource("pdf.error.outOfTimeBefore",
                                        "The Before file \u201c%@\u201d could not be opened within %lld seconds.",
                                        {name, seconds})
                 : pdf_bundle::resource("pdf.error.outOfTimeAfter",
                                        "The After file \u201c%@\u201d could not be opened within %lld seconds.",
                                        {name, seconds})));
    }
    if (e.reason() != PDFReader::kUnreadable) throw;
    throw DrevalonError::unreadableItem(drevalonLocalized(
        before ? pdf_bundle::resource("pdf.error.unreadableBefore", "The Before file \u201c%@\u201d is not a readable PDF.",
                                      {displaySafeName(item.displayName())})
               : pdf_bundle::resource("pdf.error.unreadableAfter", "The After file \u201c%@\u201d is not a readable PDF.",
                                      {displaySafeName(item.displayName())})));
  }
}

}  // namespace

const ComparatorID& PDFComparator::staticID() {
  static const ComparatorID id("pdf");
  return id;
}

PDFComparator::PDFComparator() : descriptor_{staticID(), {UTType::pdf()}, 10} {}

CompareResult PDFComparator::compare(const ComparisonPair& pair, const ComparisonContext& context) const {
  const auto start = std::chrono::steady_clock::now();
  context.progress(pdf_bundle::resource("pdf.progress.reading", "Reading pages\u2026"));

  // The two documents are modelled at the same time, each in the child that read its bytes, and
  // awaited Before first: when both sides fail, the Before side's error is the one reported, as
  // when they are modelled one after the other. Slots are declared before the group, so the group
  // (which stops and joins its children when it is left by an error) is gone before them.
  std::optional<ItemSummary> summaryA, summaryB;
  std::optional<PDFDocumentModel> oldModel, newModel;
  ItemPairSummary items;
  {
    TaskGroup<void> group;
    const std::size_t summaryATask = group.add([&](std::stop_token) { summaryA = ItemInspector::summary(pair.a); });
    const std::size_t summaryBTask = group.add([&](std::stop_token) { summaryB = ItemInspector::summary(pair.b); });
    // The files are read where they lie (poppler and qpdf take what they need), never whole.
    const std::size_t modelATask = group.add([&](std::stop_token) { oldModel = readSide(pair.a, true); });
    const std::size_t modelBTask = group.add([&](std::stop_token) { newModel = readSide(pair.b, false); });
    group.await(modelATask);
    group.await(modelBTask);
    group.await(summaryATask);
    group.await(summaryBTask);
    group.awaitAll();
    items = ItemPairSummary{std::move(*summaryA), std::move(*summaryB)};
  }
  checkCancellation();
  const PDFDocumentModel& old = *oldModel;
  const PDFDocumentModel& new_ = *newModel;

  ChangeCollector changes;
  if (old.isEncrypted != new_.isEncrypted) changes.append(EncryptionChanged(old.isEncrypted, new_.isEncrypted));
  CompareResult result;
  result.comparatorID = descriptor_.id;
  result.items = std::move(items);
  // Byte-identical items never reach a comparator: the service settles them first.
  result.identical = false;
  if (old.isLocked || new_.isLocked) {
    // A locked side's pages and properties are unknown, not gone: only the encryption is compared,
    // and the result says so and is incomplete.
    changes.append(DocumentLocked(old.isLocked, new_.isLocked));
    context.partial(changes.changes());
    changes.moveInto(result);
    result.truncated = true;
    result.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    return result;
  }
  std::set<std::string> keys;
  for (const auto& [key, value] : old.attributes) keys.insert(key);
  for (const auto& [key, value] : new_.attributes) keys.insert(key);
  for (const std::string& key : keys) {
    const auto a = old.attributes.find(key);
    const auto b = new_.attributes.find(key);
    std::optional<std::string> oldValue, newValue;
    if (a != old.attributes.end()) oldValue = a->second;
    if (b != new_.attributes.end()) newValue = b->second;
    if (oldValue && newValue && *oldValue == *newValue) continue;
    changes.append(PDFMetadataChanged(withoutDocumentPrefix(key), oldValue, newValue));
  }
  context.partial(changes.changes());

  context.progress(pdf_bundle::resource("pdf.progress.matching", "Matching pages\u2026"));
  PageMatch match = matchPages(old.pages, new_.pages);
  changes.append(std::move(match.changes));

  result.truncated = match.truncated || changes.truncated();
  result.changes = changes.take();
  result.payload = std::make_shared<const PDFDiffPayload>(std::move(match.operations), match.oldPageCount,
                                                          match.newPageCount);
  result.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  return result;
}

}  // namespace drevalon
