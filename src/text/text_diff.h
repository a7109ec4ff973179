// What the paragraph diff produces: word-level runs (`WordOp`), the difference payload of the
// paragraph view (`TextDiffPayload`) and the results of `TextComparator::diffParagraphs` and
// `TextComparator::wordDiff` (declared with the comparator in text_comparator.h).
//
// Paragraph texts in blocks and change records are SharedText: they share the buffer of the
// document they come from instead of copying it, so a payload of half a million unchanged
// paragraphs costs its blocks, not a second copy of the text.
//
//   ParagraphDiff d = TextComparator::diffParagraphs(oldParagraphs, newParagraphs, /*wordLevel=*/true);
//   for (const TextDiffPayload::Block& block : d.payload.blocks) {
//     if (auto* edit = std::get_if<TextDiffPayload::Modified>(&block)) show(edit->wordOps);
//   }
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "core/change.h"
#include "core/compare_result.h"
#include "core/compare_result.h"
#include "text/shared_text.h"

namespace drevalon {

// One run of the word diff: consecutive tokens of one kind, joined without separator.
struct WordOp {
  enum class Kind { equal, insert, delete_ };

  Kind kind;
  std::string text;

  // Same kind and canonically equivalent texts.
  friend bool operator==(const WordOp& a, const WordOp& b);
};

class TextDiffPayload final : public DiffPayload {
 public:
  // A paragraph present in both texts, with the new text's wording.
  struct Unchanged {
    SharedText text;
  };
  // A paragraph of the old text only.
  struct Removed {
    SharedText text;
  };
  // A paragraph of the new text only.
  struct Added {
    SharedText text;
  };
  // An old paragraph paired with a new one; `wordOps` is empty when the word level was not computed.
  struct Modified {
    SharedText old;
    SharedText new_;
    std::vector<WordOp> wordOps;
  };
  using Block = std::variant<Unchanged, Removed, Added, Modified>;

  std::vector<Block> blocks;  // in document order

  std::string typeName() const override { return "text"; }
};

// The result of TextComparator::diffParagraphs: one change per block that is not `Unchanged`, in
// the same order.
struct ParagraphDiff {
  std::vector<AnyChange> changes;
  TextDiffPayload payload;
  // True when part of the result is coarser than the exact algorithm's, because an exact answer
  // would have needed far more time or memory than the input justifies: an edited pair whose word
  // diff was left empty (counts 0), or a stretch of paragraphs whose alignment search was abandoned
  // for plain removals and additions.
  bool truncated = false;
  // Changes found past the cap on the changes kept (kMaximumChangeCount), counted by kind; the
  // result is then truncated too.
  std::vector<DroppedChanges> dropped;
};

// The result of TextComparator::wordDiff.
struct WordDiff {
  std::vector<WordOp> ops;
  std::int64_t inserted = 0;  // inserted tokens that start with a letter or a number
  std::int64_t removed = 0;   // removed tokens that start with a letter or a number
  // False when the two texts were beyond the word diff's budget; ops are then empty, counts 0.
  bool complete = true;
};

}  // namespace drevalon

template <>
struct std::hash<drevalon::WordOp> {
  // The kind, then the canonical form of the text.
  std::size_t operator()(const drevalon::WordOp& op) const noexcept;
};
