/*
 * Builds the Markdown verdict. It counts the added, removed and edited section changes in the
 * facts, turns each nonzero count into a localized phrase, and wraps the joined phrases in one
 * headline.
 */
#include "markdown/markdown_rules.h"

#include "core/localization.h"
#include "markdown/internal/markdown_bundle.h"
#include "markdown/markdown_change.h"

namespace drevalon {

std::optional<Explanation> MarkdownStoryRule::evaluate(const ChangeFacts& facts) const {
  const std::int64_t added = facts.count(MarkdownChangeKind::sectionAdded);
  const std::int64_t removed = facts.count(MarkdownChangeKind::sectionRemoved);
  const std::int64_t edited = facts.count(MarkdownChangeKind::sectionModified);
  // Facts with no section changes give no explanation at all.
  if (added + removed + edited < 1) return std::nullopt;

  // Resolved now, so a later change of the comparison locale shows on re-explaining.
  std::vector<std::string> parts;
  // Parts keep the fixed order added, removed, edited, whatever order the changes came in. With 2
  // added, 0 removed and 1 edited, there are two parts and the removed phrase is skipped.
  if (added > 0) {
    parts.push_back(drevalonLocalized(
        markdown_bundle::resource("markdown.verdict.part.added", "%lld section(s) added", {added})));
  }
  if (removed > 0) {
    parts.push_back(drevalonLocalized(
        markdown_bundle::resource("markdown.verdict.part.removed", "%lld section(s) removed", {removed})));
  }
  if (edited > 0) {
    parts.push_back(drevalonLocalized(
        markdown_bundle::resource("markdown.verdict.part.edited", "%lld section(s) edited", {edited})));
  }
  // The headline's only argument is the list of phrases already localized above, joined by the
  // locale's list rule.
  return Explanation{
      id_,
      markdown_bundle::resource("markdown.verdict.story", "The document changed: %@.",
                                          {localizedListJoin(parts)}),
      Confidence::certain,
      firstSummaries(facts, 4),
      3,
      0};
}

}  // namespace drevalon
