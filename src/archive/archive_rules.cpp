#include "archive/archive_rules.h"

#include <string>
#include <vector>

#include "archive/archive_change.h"
#include "archive/internal/archive_bundle.h"

namespace drevalon {

std::optional<Explanation> ArchiveStoryRule::evaluate(const ChangeFacts& facts) const {
  const std::int64_t added = facts.count(ArchiveChangeKind::entryAdded);
  const std::int64_t removed = facts.count(ArchiveChangeKind::entryRemoved);
  const std::int64_t modified = facts.count(ArchiveChangeKind::entryModified);
  const std::int64_t renamed = facts.count(ArchiveChangeKind::entryRenamed);
  if (added + removed + modified + renamed < 1) return std::nullopt;

  // Resolved now, so explaining the result again after a language switch shows the new language.
  std::vector<std::string> parts;
  if (added > 0) {
    parts.push_back(drevalonLocalized(archive_bundle::resource("archive.verdict.part.added", "%lld file(s) added", {added})));
  }
  if (removed > 0) {
    parts.push_back(
        drevalonLocalized(archive_bundle::resource("archive.verdict.part.removed", "%lld file(s) removed", {removed})));
  }
  if (modified > 0) {
    parts.push_back(
        drevalonLocalized(archive_bundle::resource("archive.verdict.part.modified", "%lld file(s) changed", {modified})));
  }
  if (renamed > 0) {
    parts.push_back(
        drevalonLocalized(archive_bundle::resource("archive.verdict.part.renamed", "%lld file(s) renamed", {renamed})));
  }
  return Explanation{id(),
                     archive_bundle::resource("archive.verdict.story", "The archive changed: %@.", {localizedListJoin(parts)}),
                     facts.minConfidence(),
                     firstSummaries(facts, 4),
                     3,
                     0};
}

}  // namespace drevalon
