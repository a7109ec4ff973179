// The image module's five explanation rules, in the order ImageRules::all lists them:
//
//   EXIFOnlyRule      "image.exifOnly"     metadata, profile, orientation or DPI changed, nothing
//                                          else but a re-save (specificity 13)
//   RecompressedRule  "image.recompressed" only a re-save, maybe into another format, with or
//                                          without metadata changes along the way (13)
//   ResizedRule       "image.resized"      the canvas changed (3)
//   AnimationRule     "image.animation"    the frames after the first changed (3)
//   PixelStoryRule    "image.pixelStory"   the content changed by some share (2)
//
//   auto e = ResizedRule().evaluate(ChangeFacts(result));
//   drevalonLocalized(e->headline);   // "The image was resized from 2000×1000 to 1000×500."
#pragma once

#include <optional>
#include <vector>

#include "core/explanation.h"

namespace drevalon {

struct EXIFOnlyRule final : ExplanationRule {
  RuleID id() const override { return RuleID("image.exifOnly"); }
  std::optional<Explanation> evaluate(const ChangeFacts& facts) const override;
};

struct RecompressedRule final : ExplanationRule {
  RuleID id() const override { return RuleID("image.recompressed"); }
  std::optional<Explanation> evaluate(const ChangeFacts& facts) const override;
};

struct ResizedRule final : ExplanationRule {
  RuleID id() const override { return RuleID("image.resized"); }
  std::optional<Explanation> evaluate(const ChangeFacts& facts) const override;
};

// Headline: the first AnimationFramesChanged's own summary.
struct AnimationRule final : ExplanationRule {
  RuleID id() const override { return RuleID("image.animation"); }
  std::optional<Explanation> evaluate(const ChangeFacts& facts) const override;
};

struct PixelStoryRule final : ExplanationRule {
  RuleID id() const override { return RuleID("image.pixelStory"); }
  std::optional<Explanation> evaluate(const ChangeFacts& facts) const override;
};

struct ImageRules {
  ImageRules() = delete;
  // EXIFOnlyRule, RecompressedRule, ResizedRule, AnimationRule, PixelStoryRule.
  static std::vector<RulePtr> all();
};

}  // namespace drevalon
