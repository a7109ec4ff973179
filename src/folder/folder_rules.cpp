/*
 * Turns the ChangeFacts of a folder comparison into headline explanations, each rule returning
 * nullopt when its case does not hold. RenameOnlyRule answers when renames or moves are the only
 * changes besides unread files, and FolderUnreadableRule when unreadable folders are the only
 * finding. FolderStoryRule counts added, removed, changed and renamed items into one sentence.
 * Every explanation carries the facts' lowest confidence, the first four change summaries and a
 * specificity of 13, 12 or 3.
 */
#include "folder/folder_rules.h"

#include <memory>
#include <set>
#include <string>

#include "folder/folder_change.h"
#include "folder/internal/folder_bundle.h"

namespace drevalon {

std::optional<Explanation> RenameOnlyRule::evaluate(const ChangeFacts& facts) const {
  // Files that a quick comparison did not read are said among the reasons; they are no change.
  if (facts.count(FolderChangeKind::fileRenamed) + facts.count(FolderChangeKind::fileMoved) < 1 ||
      !facts.only(std::set<ChangeKind>{FolderChangeKind::fileRenamed, FolderChangeKind::fileMoved,
                                       FolderChangeKind::filesNotRead})) {
    // At least one rename or move is needed, and nothing outside the three kinds may appear: two
    // renames plus filesNotRead pass, a rename with a fileAdded does not.
    return std::nullopt;
  }
  return Explanation{id(),
                     folder_bundle::resource("folder.verdict.renameOnly",
                                             "Files were only renamed or moved — their contents are unchanged."),
                     facts.minConfidence(),
                     firstSummaries(facts, 4),
                     13,
                     0};
}

std::optional<Explanation> FolderStoryRule::evaluate(const ChangeFacts& facts) const {
  // Hidden items found on one side only were added or removed, although not compared.
  std::int64_t hiddenAdded = 0;
  // Each hidden item counts as added when added() says so, and every other hidden item counts as
  // removed: 5 hidden items with 2 added give hiddenAdded 2 and hiddenRemoved 3.
  for (const HiddenItem& item : facts.changesOf<HiddenItem>()) hiddenAdded += item.added() ? 1 : 0;
  const std::int64_t hiddenRemoved = facts.count(FolderChangeKind::hiddenItem) - hiddenAdded;
  const std::int64_t added = facts.count(FolderChangeKind::fileAdded) + hiddenAdded;
  const std::int64_t removed = facts.count(FolderChangeKind::fileRemoved) + hiddenRemoved;
  const std::int64_t modified = facts.count(FolderChangeKind::fileModified);
  const std::int64_t renamed = facts.count(FolderChangeKind::fileRenamed) + facts.count(FolderChangeKind::fileMoved);
  // Facts holding only unreadable folders or unread files give no story.
  if (added + removed + modified + renamed < 1) return std::nullopt;

  // Resolved now, so explaining the result again after a language switch shows the new language.
  std::vector<std::string> parts;
  if (added > 0) {
    parts.push_back(drevalonLocalized(folder_bundle::resource("folder.verdict.part.added", "%lld item(s) added", {added})));
  }
  if (removed > 0) {
    parts.push_back(
        drevalonLocalized(folder_bundle::resource("folder.verdict.part.removed", "%lld item(s) removed", {removed})));
  }
  if (modified > 0) {
    parts.push_back(
        drevalonLocalized(folder_bundle::resource("folder.verdict.part.modified", "%lld file(s) changed", {modified})));
  }
  if (renamed > 0) {
    parts.push_back(drevalonLocalized(
        folder_bundle::resource("folder.verdict.part.renamed", "%lld item(s) renamed or moved", {renamed})));
  }
  // The parts are joined into one localized list, so 1 added and 2 renamed read "The folder
  // changed: 1 item(s) added and 2 item(s) renamed or moved."
  return Explanation{id(),
                     folder_bundle::resource("folder.verdict.story", "The folder changed: %@.", {localizedListJoin(parts)}),
                     facts.minConfidence(),
                     firstSummaries(facts, 4),
                     3,
                     0};
}

std::optional<Explanation> FolderUnreadableRule::evaluate(const ChangeFacts& facts) const {
  if (!facts.has(FolderChangeKind::folderUnreadable)) return std::nullopt;
  // Any added, removed, modified, renamed, moved or hidden item means something else differs, so
  // this rule stays silent.
  for (const ChangeKind& kind : {FolderChangeKind::fileAdded, FolderChangeKind::fileRemoved, FolderChangeKind::fileModified,
                                 FolderChangeKind::fileRenamed, FolderChangeKind::fileMoved,
                                 FolderChangeKind::hiddenItem}) {
    if (facts.has(kind)) return std::nullopt;
  }
  return Explanation{id(),
                     folder_bundle::resource("folder.verdict.unreadable",
                                             "Some folders could not be read; nothing else was found to differ."),
                     facts.minConfidence(),
                     firstSummaries(facts, 4),
                     12,
                     0};
}

std::vector<RulePtr> FolderRules::all() {
  return {std::make_shared<RenameOnlyRule>(), std::make_shared<FolderStoryRule>(),
          std::make_shared<FolderUnreadableRule>()};
}

}  // namespace drevalon
