/*
 * Implements the image explanation rules. Each evaluate reads one comparison's ChangeFacts and
 * either declines with nullopt or returns an Explanation. That Explanation holds the rule id, a
 * localized headline, a confidence, the first four change summaries and a specificity: 13 for
 * metadata-only and re-save stories, 3 for resize and animation, 2 for content. ImageRules::all
 * returns one instance of each of the five rules in a fixed order.
 */
#include "image/image_rules.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "image/image_change.h"
#include "image/internal/image_bundle.h"

namespace drevalon {

namespace {

// Joins width and height with a multiplication sign, so 2000 and 1000 give "2000×1000".
std::string dimensionsText(std::int64_t width, std::int64_t height) {
  return std::to_string(width) + "\u00D7" + std::to_string(height);
}

}  // namespace

std::optional<Explanation> EXIFOnlyRule::evaluate(const ChangeFacts& facts) const {
  // The rule fires only when at least one of these four kinds is present and every present kind is
  // among them or recompressed; any pixel or canvas change rules it out.
  const bool triggered = facts.has(ImageChangeKind::exif) || facts.has(ImageChangeKind::iccProfile) ||
                         facts.has(ImageChangeKind::orientation) || facts.has(ImageChangeKind::dpi);
  if (!triggered || !facts.only(std::set<ChangeKind>{ImageChangeKind::exif, ImageChangeKind::iccProfile, ImageChangeKind::orientation,
                                 ImageChangeKind::dpi, ImageChangeKind::recompressed})) {
    return std::nullopt;
  }
  // Confidence is the lowest among the facts rather than a fixed level.
  return Explanation{id(),
                     image_bundle::resource("image.verdict.exifOnly",
                                            "Only the photo's metadata changed \u2014 the image itself is untouched."),
                     facts.minConfidence(), firstSummaries(facts, 4), 13, 0};
}

std::optional<Explanation> RecompressedRule::evaluate(const ChangeFacts& facts) const {
  // A file saved again in another format usually changes its metadata too (resolution, profile,
  // tags); the picture that looks the same is still the story. Without a format change,
  // metadata changes are EXIFOnlyRule's.
  const bool resavedOnly = facts.only(std::set<ChangeKind>{ImageChangeKind::recompressed, ImageChangeKind::format});
  const bool convertedWithMetadata =
      facts.has(ImageChangeKind::format) &&
      facts.only(std::set<ChangeKind>{ImageChangeKind::recompressed, ImageChangeKind::format, ImageChangeKind::exif,
                                      ImageChangeKind::iccProfile, ImageChangeKind::orientation, ImageChangeKind::dpi});
  // For example, recompressed plus exif without a format change fails both tests and is left to
  // EXIFOnlyRule, while recompressed plus format plus dpi passes convertedWithMetadata.
  if (!facts.has(ImageChangeKind::recompressed) || (!resavedOnly && !convertedWithMetadata)) return std::nullopt;
  const std::vector<Recompressed> records = facts.changesOf<Recompressed>();
  // Only the first Recompressed record decides: exact pixels give the re-saved headline with
  // certain confidence, and anything else gives the re-encoded headline with likely.
  const bool exact = !records.empty() && records.front().exactPixels();
  LocalizedStringResource headline =
      exact ? image_bundle::resource("image.verdict.resavedExact", "The image is unchanged \u2014 the file was only re-saved.")
            : image_bundle::resource("image.verdict.resavedLikely",
                                     "The image looks unchanged \u2014 the file was re-encoded.");
  return Explanation{id(), std::move(headline), exact ? Confidence::certain : Confidence::likely,
                     firstSummaries(facts, 4), 13, 0};
}

std::optional<Explanation> ResizedRule::evaluate(const ChangeFacts& facts) const {
  const std::vector<DimensionsChanged> records = facts.changesOf<DimensionsChanged>();
  if (records.empty()) return std::nullopt;
  // Only the first DimensionsChanged record is named, old size then new.
  const DimensionsChanged& first = records.front();
  return Explanation{id(),
                     image_bundle::resource("image.verdict.resized", "The image was resized from %@ to %@.",
                                            {dimensionsText(first.oldWidth(), first.oldHeight()),
                                             dimensionsText(first.newWidth(), first.newHeight())}),
                     Confidence::certain, firstSummaries(facts, 4), 3, 0};
}

std::optional<Explanation> AnimationRule::evaluate(const ChangeFacts& facts) const {
  const std::vector<AnimationFramesChanged> records = facts.changesOf<AnimationFramesChanged>();
  if (records.empty()) return std::nullopt;
  // The headline is the record's own summary text rather than a bundle resource.
  return Explanation{id(), records.front().summary(), Confidence::certain, firstSummaries(facts, 4), 3, 0};
}

std::optional<Explanation> PixelStoryRule::evaluate(const ChangeFacts& facts) const {
  const std::vector<PixelsChanged> records = facts.changesOf<PixelsChanged>();
  if (records.empty()) return std::nullopt;
  // A change below half a per cent still shows as 1, never as 0.
  const std::int64_t percent = std::max<std::int64_t>(1, roundedHalfAwayFromZero(records.front().changedFraction() * 100.0));
  return Explanation{id(),
                     image_bundle::resource("image.verdict.pixelStory",
                                            "The image content changed \u2014 about %lld%% of the picture differs.",
                                            {percent}),
                     Confidence::certain, firstSummaries(facts, 4), 2, 0};
}

std::vector<RulePtr> ImageRules::all() {
  // The rule book receives the rules in this order, and ImageModule files all of them under the
  // comparator's id.
  return {std::make_shared<EXIFOnlyRule>(), std::make_shared<RecompressedRule>(), std::make_shared<ResizedRule>(),
          std::make_shared<AnimationRule>(), std::make_shared<PixelStoryRule>()};
}

}  // namespace drevalon
