// The folder module's explanation rules.
//
//   RenameOnlyRule: "Files were only renamed or moved — their contents are unchanged." when every
//     change is a rename or a move (specificity 13).
//   FolderStoryRule: "The folder changed: 1 item(s) added, 1 item(s) removed and 2 item(s) renamed
//     or moved." for any folder change (specificity 3).
//
//   auto e = FolderStoryRule().evaluate(ChangeFacts(result));
//   drevalonLocalized(e->headline);
//
// Both give the facts' lowest confidence and the summaries of the first four changes as reasons.
#pragma once

#include <optional>
#include <vector>

#include "core/explanation.h"

namespace drevalon {

struct RenameOnlyRule final : ExplanationRule {
  RuleID id() const override { return RuleID("folder.renameOnly"); }
  std::optional<Explanation> evaluate(const ChangeFacts& facts) const override;
};

struct FolderStoryRule final : ExplanationRule {
  RuleID id() const override { return RuleID("folder.story"); }
  // Parts added, removed, changed, renamed or moved, each only when its count is above 0,
  // resolved under the comparison locale at evaluation.
  std::optional<Explanation> evaluate(const ChangeFacts& facts) const override;
};

// "Some folders could not be read; nothing else was found to differ." when folders could not be
// listed and no item was found added, removed, changed, renamed or moved (specificity 12).
struct FolderUnreadableRule final : ExplanationRule {
  RuleID id() const override { return RuleID("folder.unreadable"); }
  std::optional<Explanation> evaluate(const ChangeFacts& facts) const override;
};

struct FolderRules {
  FolderRules() = delete;
  // [RenameOnlyRule, FolderStoryRule, FolderUnreadableRule].
  static std::vector<RulePtr> all();
};

}  // namespace drevalon
