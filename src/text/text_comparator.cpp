#include "text/text_comparator.h"

#include <atomic>
#include <chrono>
#include <optional>

#include "core/generic_binary_comparator.h"
#include "core/item_inspector.h"
#include "core/side_error.h"
#include "platform/cancellation.h"
#include "platform/task_group.h"
#include "text/internal/background_release.h"
#include "text/internal/text_bundle.h"
#include "text/internal/text_scan.h"
#include "text/text_change.h"
#include "text/text_reader.h"

namespace drevalon {

namespace {

// How much of each file is looked at before either is read whole.
constexpr std::size_t kStartBytes = 65536;

// Whether the item's first bytes already show that it is no text (TextReader::startShowsNoText):
// a large binary file taken for text is then left unread. Errors are those of opening the item.
bool startShowsNoText(const ComparisonItem& item) {
  std::vector<std::uint8_t> start;
  ItemInspector::read(item, [&](ByteSource& source) {
    start.resize(kStartBytes);
    start.resize(source.fill(start));
  });
  return TextReader::startShowsNoText(start);
}

// The bytes are decoded in the reading task itself, so each side's raw bytes are released (or, for
// UTF-8, become the text) as soon as its text exists instead of both sides' bytes and texts being
// held at once. Failures still surface in the order the results are awaited. Nothing when the
// bytes are no text: that is no failure, the pair is then compared as bytes.
std::optional<TextDocument> readDocument(const ComparisonItem& item, bool before) {
  std::vector<std::uint8_t> bytes = ItemInspector::data(item);
  checkCancellation();
  return namingSide(item, before, [&]() -> std::optional<TextDocument> {
    try {
      return TextReader().read(std::move(bytes));
    } catch (const TextReadError&) {
      return std::nullopt;
    }
  });
}

// The two documents and their paragraph lists: on a large pair, about a gigabyte.
struct HeldTexts {
  std::optional<TextDocument> oldDocument, newDocument;
  std::vector<SharedText> oldParagraphs, newParagraphs;
};

}  // namespace

const ComparatorID& TextComparator::staticID() {
  static const ComparatorID id("text");
  return id;
}

TextComparator::TextComparator() : descriptor_{staticID(), std::vector<UTType>{UTType::text()}, 0} {}

CompareResult TextComparator::compare(const ComparisonPair& pair, const ComparisonContext& context) const {
  const auto start = std::chrono::steady_clock::now();
  context.progress(text_bundle::resource("text.progress.reading", "Reading text\u2026"));

  std::optional<ItemSummary> summaryA, summaryB;
  // Freed off this thread when the comparison leaves through an error, above all a cancellation:
  // freeing a large pair takes longer than a cancelled comparison may keep running.
  HeldTexts held;
  std::optional<TextDocument>& oldDocument = held.oldDocument;
  std::optional<TextDocument>& newDocument = held.newDocument;
  // A file that is no text is compared as bytes. Its first bytes usually show it, before either
  // side is read whole; one that shows it only later ends the reading of both once it does.
  const auto asBytes = [&] { return GenericBinaryComparator().compare(pair, context); };
  if (startShowsNoText(pair.a) || startShowsNoText(pair.b)) return asBytes();
  std::atomic<bool> noText = false;
  try {
    try {
      TaskGroup<void> group;
      const auto readSide = [&](const ComparisonItem& item, bool before, std::optional<TextDocument>& into) {
        into = readDocument(item, before);
        if (!into) {
          noText = true;
          group.cancelAll();
        }
      };
      const std::size_t summaryATask = group.add([&](std::stop_token) { summaryA = ItemInspector::summary(pair.a); });
      const std::size_t summaryBTask = group.add([&](std::stop_token) { summaryB = ItemInspector::summary(pair.b); });
      const std::size_t dataATask = group.add([&](std::stop_token) { readSide(pair.a, true, oldDocument); });
      const std::size_t dataBTask = group.add([&](std::stop_token) { readSide(pair.b, false, newDocument); });
      // The first failure in this order is the one that leaves, after the others are stopped and joined.
      group.await(dataATask);
      group.await(dataBTask);
      group.await(summaryATask);
      group.await(summaryBTask);
    } catch (const CancellationError&) {
      // Stopped by the side that is no text, not by the caller.
      if (!noText || currentStopToken().stop_requested()) throw;
    }
    checkCancellation();
    if (noText) {
      text_internal::releaseInBackground(std::move(held));
      return asBytes();
    }

    CompareResult result;
    result.comparatorID = descriptor_.id;
    result.identical = false;

    ChangeCollector changes;
    if (oldDocument->encoding() != newDocument->encoding()) {
      changes.append(EncodingChanged(shortName(oldDocument->encoding()), shortName(newDocument->encoding())));
    }
    const TextDocument::LineEnding oldEnding = oldDocument->lineEnding();
    const TextDocument::LineEnding newEnding = newDocument->lineEnding();
    if (oldEnding != TextDocument::LineEnding::none && newEnding != TextDocument::LineEnding::none &&
        oldEnding != newEnding) {
      changes.append(LineEndingChanged(rawValue(oldEnding), rawValue(newEnding)));
    }

    // Texts compare by canonical equivalence: both are taken in NFC (a view when they already are).
    // CR LF -> LF and the whitespace-normalised form both commute with NFC, as CR, LF and the spaces
    // that NFC touches never compose with their neighbours.
    std::string oldStorage, newStorage;
    const std::string_view oldText = text_internal::nfcView(oldDocument->content(), oldStorage);
    const std::string_view newText = text_internal::nfcView(newDocument->content(), newStorage);
    const bool equal = oldText == newText;
    const bool equalApartFromCRLF = !equal &&
                                    (text_internal::containsCR(oldText) || text_internal::containsCR(newText)) &&
                                    text_internal::equalWithCRLFAsLF(oldText, newText);
    if (!equal && !equalApartFromCRLF) {
      if (text_internal::sameWhitespaceNormalized(oldText, newText)) {
        changes.append(WhitespaceOnlyChanged());
      } else {
        std::string().swap(oldStorage);
        std::string().swap(newStorage);
        context.progress(text_bundle::resource("text.progress.diffing", "Comparing paragraphs\u2026"));
        const std::int64_t totalBytes = summaryA->byteSize.value_or(0) + summaryB->byteSize.value_or(0);
        const bool skipWordLevel =
            context.options().depth == ComparisonOptions::Depth::quick && totalBytes > quickWordLevelLimit;
        held.oldParagraphs = oldDocument->sharedParagraphs();
        held.newParagraphs = newDocument->sharedParagraphs();
        ParagraphDiff diff = diffParagraphs(held.oldParagraphs, held.newParagraphs, !skipWordLevel);
        std::vector<SharedText>().swap(held.oldParagraphs);  // the diff's blocks keep what they show
        std::vector<SharedText>().swap(held.newParagraphs);
        changes.append(std::move(diff.changes));
        context.partial(changes.changes());
        result.payload = std::make_shared<const TextDiffPayload>(std::move(diff.payload));
        result.truncated = skipWordLevel || diff.truncated;
        result.dropped = std::move(diff.dropped);
      }
    }

    result.items = ItemPairSummary{std::move(*summaryA), std::move(*summaryB)};
    changes.moveInto(result);
    result.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    return result;
  } catch (...) {
    text_internal::releaseInBackground(std::move(held));
    throw;
  }
}

}  // namespace drevalon
