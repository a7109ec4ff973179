// ArchiveStoryRule ("archive.story"): one headline that counts what was added, removed, changed
// and renamed in an archive.
//
//   auto e = ArchiveStoryRule().evaluate(ChangeFacts(result));
//   drevalonLocalized(e->headline);
//   // "The archive changed: 1 file(s) added, 1 file(s) removed, 1 file(s) changed and 1 file(s) renamed."
//
// When an archive is damaged the headline says so first ("An archive is damaged, so it could not
// be compared in full; what could be read changed: ..."); entries that could not be read are
// counted after the rest ("The archive changed: ...; 2 file(s) could not be checked.", or "No
// difference was found in what could be read, but 2 file(s) could not be checked."). Local-name
// differences and changed bytes in front of or behind the archive are parts of the story too.
// Directory entries count as "file(s)" too. Confidence is the facts' lowest (likely once there is
// a rename); reasons are the first four summaries; specificity 3, priority 0.
#pragma once

#include <optional>

#include "core/explanation.h"

namespace drevalon {

struct ArchiveStoryRule final : ExplanationRule {
  RuleID id() const override { return RuleID("archive.story"); }
  std::optional<Explanation> evaluate(const ChangeFacts& facts) const override;
};

}  // namespace drevalon
