/*
 * Turns the counted archive changes in a ChangeFacts into one Explanation with a single headline.
 * evaluate reads nine counts from the facts and makes a localized phrase for each nonzero kind
 * except damage and unreadable entries. It joins those phrases into one list and then picks one of
 * five headline templates. The choice depends on whether damage or unchecked entries are present
 * and whether any phrase was made. Every string comes from the module's archive_bundle with an
 * English fallback.
 */
#include "archive/archive_rules.h"

#include <string>
#include <vector>

#include "archive/archive_change.h"
#include "archive/internal/archive_bundle.h"

namespace drevalon {

// Each kind is counted once here; the leading and trailing byte counts are only tested against
// zero, so their phrases carry no number.
std::optional<Explanation> ArchiveStoryRule::evaluate(const ChangeFacts& facts) const {
  const std::int64_t added = facts.count(ArchiveChangeKind::entryAdded);
  const std::int64_t removed = facts.count(ArchiveChangeKind::entryRemoved);
  const std::int64_t modified = facts.count(ArchiveChangeKind::entryModified);
  const std::int64_t renamed = facts.count(ArchiveChangeKind::entryRenamed);
  const std::int64_t damaged = facts.count(ArchiveChangeKind::damaged);
  const std::int64_t unchecked = facts.count(ArchiveChangeKind::entryUnchecked);
  const std::int64_t localNames = facts.count(ArchiveChangeKind::localName);
  const std::int64_t leading = facts.count(ArchiveChangeKind::leadingBytes);
  const std::int64_t trailing = facts.count(ArchiveChangeKind::trailingBytes);
  // Damage or unchecked entries alone pass this test: one damaged archive and nothing else still
  // yields a headline, built with an empty parts list.
  if (added + removed + modified + renamed + damaged + unchecked + localNames + leading + trailing < 1) {
    return std::nullopt;
  }

  // Resolved now, so explaining the result again after a language switch shows the new language.
  std::vector<std::string> parts;
  // Phrases are added in a fixed order whatever counts are set, so 2 added and 1 renamed give the
  // added phrase first and the renamed phrase second.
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
  if (localNames > 0) {
    parts.push_back(drevalonLocalized(archive_bundle::resource(
        "archive.verdict.part.localNames", "%lld file(s) named otherwise in their local headers", {localNames})));
  }
  // A changed prefix or suffix adds one phrase however many such facts were counted.
  if (leading > 0) {
    parts.push_back(drevalonLocalized(
        archive_bundle::resource("archive.verdict.part.leadingBytes", "the bytes before its first entry changed")));
  }
  if (trailing > 0) {
    parts.push_back(drevalonLocalized(
        archive_bundle::resource("archive.verdict.part.trailingBytes", "the bytes after its end changed")));
  }
  // Damage comes first: what it hides is neither removed nor equal, so the rest is only part of
  // the story. Entries that could not be read come next: they are neither equal nor changed.
  LocalizedStringResource headline =
      damaged < 1 && unchecked > 0
          ? (parts.empty() ? archive_bundle::resource("archive.verdict.unchecked",
                                                      "No difference was found in what could be read, but %lld "
                                                      "file(s) could not be checked.",
                                                      {unchecked})
                           : archive_bundle::resource("archive.verdict.uncheckedStory",
                                                      "The archive changed: %@; %lld file(s) could not be checked.",
                                                      {localizedListJoin(parts), unchecked}))
      : damaged < 1 ? archive_bundle::resource("archive.verdict.story", "The archive changed: %@.", {localizedListJoin(parts)})
      : parts.empty()
          ? archive_bundle::resource("archive.verdict.damaged", "An archive is damaged, so it could not be compared in full.")
          : archive_bundle::resource("archive.verdict.damagedStory",
                                     "An archive is damaged, so it could not be compared in full; what could be read "
                                     "changed: %@.",
                                     {localizedListJoin(parts)});
  // With damaged 0, unchecked 2 and no parts, the headline is archive.verdict.unchecked. With
  // damaged 1 and one part it is archive.verdict.damagedStory, which does not show the unchecked
  // count at all.
  return Explanation{id(),
                     std::move(headline),
                     facts.minConfidence(),
                     firstSummaries(facts, 4),
                     3,
                     0};
}

}  // namespace drevalon
