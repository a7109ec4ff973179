// TextComparator: compares two plain-text files by encoding, line endings, whitespace and
// paragraphs, with word-level edits inside edited paragraphs. Its paragraph diff is a public static
// operation that the PDF, Markdown and document comparators call with paragraphs of their own.
//
//   registry.registerComparator(std::make_shared<TextComparator>());
//   CompareResult r = TextComparator().compare(pair, context);   // payload: TextDiffPayload
//
//   // Paragraph diff alone; an empty match key compares paragraphs as they are.
//   ParagraphDiff d = TextComparator::diffParagraphs(oldParagraphs, newParagraphs, /*wordLevel=*/true);
//   ParagraphDiff loose = TextComparator::diffParagraphs(oldParagraphs, newParagraphs, false,
//       [](std::string_view p) { return dropWhitespace(p); });
//
// All text comparisons use Unicode canonical equivalence. Long loops check the current task's
// cancellation and end with CancellationError.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/comparator.h"
#include "text/text_diff.h"

namespace drevalon {

class TextComparator final : public FormatComparator {
 public:
  // A paragraph's key for matching; called once per old paragraph in order, then once per new one.
  using MatchKey = std::function<std::string(std::string_view)>;

  // "text".
  static const ComparatorID& staticID();
  // In quick mode the word level is skipped when the two byte sizes add up to more than this.
  static constexpr std::int64_t quickWordLevelLimit = 5242880;

  // id "text", supported types [public.text], priority 0, the default match confidence.
  TextComparator();

  const ComparatorDescriptor& descriptor() const override { return descriptor_; }

  // Reads and decodes both items (concurrently), then reports an encoding change, a line-ending
  // change, and either a whitespace-only change or the paragraph diff. Progress "Reading text…",
  // then (paragraph path only) "Comparing paragraphs…" and one partial hand-over of all changes.
  // A pair of which one item is no text (TextReader refuses it, often seen in its first 64 KiB
  // alone) is compared as bytes instead: the result is GenericBinaryComparator's.
  // Errors: those of reading or summarising an item, naming its file and side where they do not
  // say it already (core/side_error.h); CancellationError.
  CompareResult compare(const ComparisonPair& pair, const ComparisonContext& context) const override;

  // Paragraph diff of `oldParagraphs` -> `newParagraphs`: the patience diff of the match keys, then
  // each run of removed and added paragraphs between two matches paired into edited paragraphs
  // (content-word Jaccard of at least 0.4, best first, ties to the earliest), the rest reported as
  // removed, then added. With `wordLevel`, each edited pair carries its word diff. An empty
  // `matchKey` matches paragraphs whose texts are equal, without copying them.
  // Shared texts are referred to by the result as they are; strings and views are first copied
  // into one buffer that the result keeps, so views need to stay valid during the call only.
  static ParagraphDiff diffParagraphs(std::span<const SharedText> oldParagraphs,
                                      std::span<const SharedText> newParagraphs, bool wordLevel,
                                      const MatchKey& matchKey = {});
  static ParagraphDiff diffParagraphs(std::span<const std::string_view> oldParagraphs,
                                      std::span<const std::string_view> newParagraphs, bool wordLevel,
                                      const MatchKey& matchKey = {});
  static ParagraphDiff diffParagraphs(const std::vector<std::string>& oldParagraphs,
                                      const std::vector<std::string>& newParagraphs, bool wordLevel,
                                      const MatchKey& matchKey = {});

  // Myers diff of the two texts' word tokens (runs of word characters, runs of whitespace, single
  // punctuation characters), merged into runs of one kind; counts of inserted and removed tokens
  // that start with a letter or a number.
  static WordDiff wordDiff(std::string_view oldText, std::string_view newText);

 private:
  ComparatorDescriptor descriptor_;
};

}  // namespace drevalon
