/*
 * Turns the change facts of a bundle comparison into a verdict: a likely new build when the
 * version or build moved, or two different apps when the bundle identifier moved.
 */
#include "bundle/bundle_rules.h"

#include <string>
#include <vector>

#include "bundle/bundle_change.h"
#include "bundle/internal/bundle_bundle.h"

namespace drevalon {

std::optional<Explanation> NewBuildRule::evaluate(const ChangeFacts& facts) const {
  if (!(facts.has(BundleChangeKind::version) || facts.has(BundleChangeKind::build))) return std::nullopt;
  // An identifier change leaves the verdict to DifferentAppRule, so the two rules never both
  // answer for one result.
  if (facts.has(BundleChangeKind::identifier)) return std::nullopt;

  // Resolved now, so explaining the result again after a language switch shows the new language.
  std::vector<std::string> extras;
  // Each kind adds a phrase only when at least one such change was counted; two localisations
  // added and no framework give one phrase.
  if (const std::int64_t n = facts.count(BundleChangeKind::localizationAdded); n >= 1) {
    extras.push_back(drevalonLocalized(
        bundle_bundle::resource("bundle.verdict.extra.localizations", "%lld new localization(s)", {n})));
  }
  if (const std::int64_t m = facts.count(BundleChangeKind::frameworkAdded); m >= 1) {
    extras.push_back(
        drevalonLocalized(bundle_bundle::resource("bundle.verdict.extra.frameworks", "%lld new framework(s)", {m})));
  }

  // A version change names the versions; only without one does the build number stand in.
  std::string versions;
  // Only the first version change is named; with version 1.0 → 1.1 and build 7 → 8, the build is
  // not shown.
  if (const auto changed = facts.changesOf<BundleVersionChanged>(); !changed.empty()) {
    versions = changed.front().old() + " \u2192 " + changed.front().new_();
  } else if (const auto built = facts.changesOf<BundleBuildChanged>(); !built.empty()) {
    versions = built.front().old() + " \u2192 " + built.front().new_();
  }

  // With no extra phrase the shorter headline is used; otherwise the extras follow the versions as
  // one joined list.
  LocalizedStringResource headline =
      extras.empty()
          ? bundle_bundle::resource("bundle.verdict.newBuild", "Probably a new build of the app: version %@.", {versions})
          : bundle_bundle::resource("bundle.verdict.newBuildExtras", "Probably a new build of the app: version %@, %@.",
                                    {versions, localizedListJoin(extras)});
  return Explanation{id(), std::move(headline), Confidence::likely, firstSummaries(facts, 5), 5, 0};
}

std::optional<Explanation> DifferentAppRule::evaluate(const ChangeFacts& facts) const {
  const auto changed = facts.changesOf<BundleIdentifierChanged>();
  // Only the first identifier change is named, as its old and new values.
  if (changed.empty()) return std::nullopt;
  return Explanation{id(),
                     bundle_bundle::resource("bundle.verdict.differentApp", "These are two different apps: %@ vs %@.",
                                             {changed.front().old(), changed.front().new_()}),
                     Confidence::certain, firstSummaries(facts, 4), 6, 0};
}

}  // namespace drevalon
