/*
 * Gives the disk-image rule its verdict. Any "dmg.imageChanged" fact yields a likely explanation
 * whose headline is looked up in the module's bundle, with an English fallback and the first three
 * summaries as reasons.
 */
#include "dmg/dmg_rules.h"

#include "dmg/dmg_change.h"
#include "dmg/internal/dmg_bundle.h"

namespace drevalon {

std::optional<Explanation> DMGRecreatedRule::evaluate(const ChangeFacts& facts) const {
  if (!facts.has(DMGChangeKind::imageChanged)) return std::nullopt;
  return Explanation{id(),
                     dmg_bundle::resource("dmg.verdict.recreated",
                                          "The disk image was re-created \u2014 its contents differ."),
                     Confidence::likely, firstSummaries(facts, 3), 4, 0};
}

}  // namespace drevalon
