/*
 * Three explanation rules read a comparison's ChangeFacts and each returns an Explanation, or none
 * when the facts fall outside its case. TextRules::all builds a fresh list of the three. The two
 * narrow rules give specificity 12 and every change's summary as a reason; the paragraph story
 * gives 2 and the first summaries. All three go through the local explanation helper with certain
 * confidence.
 */
#include "text/text_rules.h"

#include <algorithm>
#include <memory>

#include "core/localization.h"
#include "text/internal/text_bundle.h"
#include "text/text_change.h"

namespace drevalon {

namespace {

// One reason per change, in the order the facts list them; empty facts give an empty list.
std::vector<LocalizedStringResource> allSummaries(const ChangeFacts& facts) {
  std::vector<LocalizedStringResource> reasons;
  reasons.reserve(facts.changes().size());
  for (const AnyChange& change : facts.changes()) reasons.push_back(change.summary());
  return reasons;
}

Explanation explanation(const RuleID& id, LocalizedStringResource headline, std::vector<LocalizedStringResource> reasons,
                        std::int64_t specificity) {
  return Explanation{id, std::move(headline), Confidence::certain, std::move(reasons), specificity, 0};
}

}  // namespace

std::vector<RulePtr> TextRules::all() {
  return {std::make_shared<WhitespaceOnlyRule>(), std::make_shared<EncodingOnlyRule>(),
          std::make_shared<ParagraphStoryRule>()};
}

std::optional<Explanation> WhitespaceOnlyRule::evaluate(const ChangeFacts& facts) const {
  // Whitespace must occur, and nothing but the three kinds: whitespace plus encoding matches,
  // while whitespace plus paragraphAdded does not.
  if (!facts.has(TextChangeKind::whitespaceOnly)) return std::nullopt;
  if (!facts.only(std::set<ChangeKind>{TextChangeKind::whitespaceOnly, TextChangeKind::lineEnding, TextChangeKind::encoding})) {
    return std::nullopt;
  }
  return explanation(id(),
                     text_bundle::resource("text.verdict.whitespaceOnly",
                                                 "The text is the same \u2014 only whitespace or formatting changed."),
                     allSummaries(facts), 12);
}

std::optional<Explanation> EncodingOnlyRule::evaluate(const ChangeFacts& facts) const {
  // Empty facts are refused first, so a comparison without changes is never read as a re-save.
  if (facts.isEmpty() || !facts.only(std::set<ChangeKind>{TextChangeKind::encoding, TextChangeKind::lineEnding})) return std::nullopt;
  return explanation(id(),
                     text_bundle::resource(
                         "text.verdict.encodingOnly",
                         "The text is unchanged \u2014 the file was re-saved with different encoding or line endings."),
                     allSummaries(facts), 12);
}

std::optional<Explanation> ParagraphStoryRule::evaluate(const ChangeFacts& facts) const {
  const std::int64_t added = facts.count(TextChangeKind::paragraphAdded);
  const std::int64_t removed = facts.count(TextChangeKind::paragraphRemoved);
  const std::int64_t modified = facts.count(TextChangeKind::paragraphModified);
  // A zero total ends here; there is no story without a paragraph change.
  if (added + removed + modified < 1) return std::nullopt;

  // Resolved now, so a later change of the comparison locale shows on re-explaining.
  std::vector<std::string> phrases;
  // A phrase appears only for a nonzero count: added 2, removed 0, modified 1 gives two phrases
  // that localizedListJoin joins into one list.
  if (added >= 1) {
    phrases.push_back(drevalonLocalized(
        text_bundle::resource("text.verdict.part.added", "%lld paragraph(s) added", {added})));
  }
  if (removed >= 1) {
    phrases.push_back(drevalonLocalized(
        text_bundle::resource("text.verdict.part.removed", "%lld paragraph(s) removed", {removed})));
  }
  if (modified >= 1) {
    phrases.push_back(drevalonLocalized(
        text_bundle::resource("text.verdict.part.modified", "%lld paragraph(s) edited", {modified})));
  }
  std::vector<LocalizedStringResource> reasons = firstSummaries(facts, 4);
  // Edited paragraphs whose words were never compared leave the story incomplete, and the verdict
  // says so rather than letting the edits pass as fully known.
  const bool wordsNotComputed =
      modified >= 1 && std::any_of(facts.changes().begin(), facts.changes().end(), [](const AnyChange& change) {
        const auto* edit = change.as<ParagraphModified>();
        return edit != nullptr && !edit->wordsCounted();
      });
  if (wordsNotComputed) {
    reasons.push_back(text_bundle::resource(
        "text.why.wordsNotComputed",
        "The comparison is incomplete: the words changed inside edited paragraphs were not computed."));
  }
  // Specificity 2 is below the 12 of the narrow rules.
  return explanation(
      id(),
      text_bundle::resource("text.verdict.paragraphStory", "Text changed: %@.", {localizedListJoin(phrases)}),
      std::move(reasons), 2);
}

}  // namespace drevalon
