/*
 * Implements the two movie rules, each turning the facts of one comparison into at most one
 * explanation whose reasons are the first four change summaries.
 */
#include "av/av_rules.h"

#include "av/av_change.h"
#include "av/internal/av_bundle.h"

namespace drevalon {

std::optional<Explanation> RemuxedOnlyRule::evaluate(const ChangeFacts& facts) const {
  if (!facts.has(AVChangeKind::remuxed)) return std::nullopt;
  // A remuxed record alongside a codec or metadata change still qualifies; any other kind, such as
  // a duration change, rules this verdict out.
  if (!facts.only(std::set<ChangeKind>{AVChangeKind::remuxed, AVChangeKind::codec, AVChangeKind::metadata})) {
    return std::nullopt;
  }
  return Explanation{id(),
                     av_bundle::resource("av.verdict.remuxedOnly",
                                         "The video looks unchanged \u2014 the file was re-encoded or its metadata was updated."),
                     Confidence::likely,
                     firstSummaries(facts, 4),
                     13,
                     0};
}

std::optional<Explanation> VideoStoryRule::evaluate(const ChangeFacts& facts) const {
  std::optional<LocalizedStringResource> headline;
  // A file that cannot be read to its end is the first thing to know: what else differs may be
  // only that.
  if (const auto incomplete = facts.changesOf<MovieIncomplete>(); !incomplete.empty()) {
    // When both sides are incomplete, the first record found supplies the headline and so names
    // the side.
    headline = incomplete.front().summary();
  } else if (facts.has(AVChangeKind::content) || facts.has(AVChangeKind::duration)) {
    headline = av_bundle::resource("av.verdict.contentChanged", "The video content changed.");
  } else if (facts.has(AVChangeKind::trackChanged)) {
    headline = av_bundle::resource("av.verdict.tracksChanged", "The movie's tracks changed.");
  }
  // Without an incomplete, content, duration or track change there is no story, and the rule gives
  // nothing.
  if (!headline) return std::nullopt;
  return Explanation{id(), std::move(*headline), Confidence::likely, firstSummaries(facts, 4), 3, 0};
}

}  // namespace drevalon
