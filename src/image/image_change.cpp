/*
 * Builds the words the user reads for each kind of image change: each summary() returns a
 * localized text from image_bundle::resource, given as a key, an English default and the values
 * for its %lld and %@ slots, and each details() returns ChangeDetail rows of a label with an old
 * and a new value, either of which may be absent. Small helpers here format sizes, DPI values and
 * printf numbers. roundedHalfAwayFromZero is the rounding the percentage in the pixel summary
 * uses. AnimationFramesChanged picks one of many keys from its kind of sequence and its counts,
 * and ImageDiffPayload::sameAspect compares two aspect ratios within one per cent.
 */
#include "image/image_change.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "image/internal/image_bundle.h"

namespace drevalon {

namespace {

// Joins the two numbers with a multiplication sign and no spaces: 1920 and 1080 give "1920×1080".
std::string sizeText(std::int64_t width, std::int64_t height) {
  return std::to_string(width) + "\u00D7" + std::to_string(height);
}

// The whole part of a DPI value (toward zero); "—" when absent, and also for a value that is
// not finite or lies beyond the integer range, which only a damaged file can give.
std::string dpiText(const std::optional<double>& value) {
  if (!value || !std::isfinite(*value) || std::fabs(*value) >= 9.2e18) return "\u2014";
  // Truncation toward zero gives 299.9 as "299" and -72.5 as "-72"; the range test above keeps
  // this cast defined.
  return std::to_string(static_cast<std::int64_t>(std::trunc(*value)));
}

// Formats one double with a printf format into a 64-byte buffer; snprintf cuts longer output short
// and still ends it with a terminator. For example, "%.3f" with 0.98765 gives "0.988".
std::string printed(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

}  // namespace

// std::round takes halves away from zero: 2.5 gives 3 and -2.5 gives -3. NaN gives 0. Values at or
// past ±9.2e18, infinities among them, are clamped to the int64 limits so the cast below stays
// defined.
std::int64_t roundedHalfAwayFromZero(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  if (rounded >= 9.2e18) return INT64_MAX;
  if (rounded <= -9.2e18) return INT64_MIN;
  return static_cast<std::int64_t>(rounded);
}

// The four values fill the four %lld slots in order: old width, old height, new width, new height.
LocalizedStringResource DimensionsChanged::summary() const {
  return image_bundle::resource("image.change.dimensions", "Image size changed from %lld\u00D7%lld to %lld\u00D7%lld pixels.",
                                {oldWidth_, oldHeight_, newWidth_, newHeight_});
}

std::vector<ChangeDetail> DimensionsChanged::details() const {
  return {ChangeDetail{"pixels", sizeText(oldWidth_, oldHeight_), sizeText(newWidth_, newHeight_)}};
}

LocalizedStringResource OrientationChanged::summary() const {
  return image_bundle::resource("image.change.orientation", "The orientation flag changed (%lld \u2192 %lld).",
                                {old_, new__});
}

std::vector<ChangeDetail> OrientationChanged::details() const {
  return {ChangeDetail{"orientation", std::to_string(old_), std::to_string(new__)}};
}

// An absent old value reads as added and an absent new one as removed. When both are absent, the
// first test wins and the summary says added.
LocalizedStringResource EXIFChanged::summary() const {
  if (!old_) return image_bundle::resource("image.change.exifAdded", "Metadata field %@ was added.", {field_});
  if (!new__) return image_bundle::resource("image.change.exifRemoved", "Metadata field %@ was removed.", {field_});
  return image_bundle::resource("image.change.exifChanged", "Metadata field %@ changed from %@ to %@.",
                                {field_, *old_, *new__});
}

// The optionals pass through as they are, so an added field's row has no old value.
std::vector<ChangeDetail> EXIFChanged::details() const { return {ChangeDetail{field_, old_, new__}}; }

LocalizedStringResource ICCProfileChanged::summary() const {
  // Two profiles under one name (or none): "from X to X" would say nothing.
  if (oldPresent_ && newPresent_ && old_ == new__) {
    return image_bundle::resource("image.change.iccProfileEdited", "The embedded color profile changed.");
  }
  // "none" (no profile) and "unnamed" (a profile without a name) are fixed words here, not
  // translated texts.
  auto name = [](const std::optional<std::string>& n, bool present) {
    // A name wins over the presence flag; only without a name does the flag choose between the two
    // words. For example, no old profile and an unnamed new one give "from none to unnamed".
    return n ? *n : std::string(present ? "unnamed" : "none");
  };
  return image_bundle::resource("image.change.iccProfile", "Color profile changed from %@ to %@.",
                                {name(old_, oldPresent_), name(new__, newPresent_)});
}

std::vector<ChangeDetail> ICCProfileChanged::details() const { return {ChangeDetail{"ICC profile", old_, new__}}; }

// The fraction is a share of one. For example, 0.004 gives 0.4 per cent, which rounds to 0 and is
// shown as 1; 0.125 gives 12.5, which rounds to 13.
LocalizedStringResource PixelsChanged::summary() const {
  // As in the verdict: a change below half a per cent still shows as 1, never as 0.
  return image_bundle::resource("image.change.pixels", "The image content changed (about %lld%% of the area).",
                                {std::max<std::int64_t>(1, roundedHalfAwayFromZero(changedFraction_ * 100.0))});
}

// SSIM and the changed area have only a new value. The area row uses printf's own "%.0f" rounding
// and no floor of 1, so 0.004 shows as "0%" here while the summary says 1.
std::vector<ChangeDetail> PixelsChanged::details() const {
  return {ChangeDetail{"SSIM", std::nullopt, printed("%.3f", ssim_)},
          ChangeDetail{"changed area", std::nullopt, printed("%.0f", changedFraction_ * 100.0) + "%"}};
}

// The tests run from most to least specific: first picture of pages, first of an icon's images,
// first frame of anything else, then the whole file. exactPixels_ chooses "unchanged" or
// "identical" over "looks the same" in each case.
LocalizedStringResource Recompressed::summary() const {
  if (firstFrameOnly_ && sequence_ == PictureSequence::pages) {
    if (exactPixels_) return image_bundle::resource("image.change.firstPageUnchanged", "The first page is unchanged.");
    return image_bundle::resource("image.change.firstPageLooksSame", "The first page looks the same.");
  }
  if (firstFrameOnly_ && sequence_ == PictureSequence::iconImages) {
    if (exactPixels_) {
      return image_bundle::resource("image.change.firstIconImageUnchanged", "The icon's first image is unchanged.");
    }
    return image_bundle::resource("image.change.firstIconImageLooksSame", "The icon's first image looks the same.");
  }
  if (firstFrameOnly_) {
    if (exactPixels_) return image_bundle::resource("image.change.firstFrameUnchanged", "The first frame is unchanged.");
    return image_bundle::resource("image.change.firstFrameLooksSame", "The first frame looks the same.");
  }
  if (exactPixels_) {
    return image_bundle::resource("image.change.recompressedExact",
                                  "The pixels are identical \u2014 the file was only re-saved.");
  }
  return image_bundle::resource("image.change.recompressedLikely", "The image looks the same \u2014 it was re-encoded.");
}

LocalizedStringResource ImageFormatChanged::summary() const {
  return image_bundle::resource("image.change.format", "Image format changed from %@ to %@.", {old_, new__});
}

std::vector<ChangeDetail> ImageFormatChanged::details() const { return {ChangeDetail{"format", old_, new__}}; }

// added_ chooses between gained and lost; the layer's name fills the slot unchanged.
LocalizedStringResource AuxiliaryDataChanged::summary() const {
  if (added_) return image_bundle::resource("image.change.auxAdded", "The photo gained a %@ layer.", {layer_});
  return image_bundle::resource("image.change.auxRemoved", "The photo lost its %@ layer.", {layer_});
}

// Both sides go through dpiText, so a missing or unreadable value shows as a dash instead of a
// number.
LocalizedStringResource DPIChanged::summary() const {
  return image_bundle::resource("image.change.dpi", "Resolution (DPI) changed from %@ to %@.",
                                {dpiText(old_), dpiText(new__)});
}

// The counts of pictures that changed or were not compared govern their verb. Each text comes in
// two forms, chosen by that count: ".one" for exactly one, the plain key for any other. The
// pictures counted are at least one, and under every language's rules a count of one takes its
// singular form and only then (French, Portuguese, Hindi and Bengali give it to zero too, which
// never comes here); languages whose forms follow other numbers as well (Russian, Arabic) are
// phrased so that their verb does not change with the count, and those without plural forms use
// one text for both.
LocalizedStringResource AnimationFramesChanged::summary() const {
  // Only a number of pictures that both files hold changes; pictures counted are among the larger.
  const bool countChanged = oldCount_ != newCount_ && differingFrames_ == 0 && notCompared_ == 0 && breaksAfter_ == 0;
  // The total is the larger count: 5 old frames and 7 new give "of the 7".
  const std::int64_t total = std::max(oldCount_, newCount_);
  switch (sequence_) {
    case PictureSequence::pages:
      // A break in one list together with unequal counts names the file whose list broke. The .one
      // key is used only when exactly one page went uncompared.
      if (breaksAfter_ > 0 && oldCount_ != newCount_) {
        // The side of fewer pages is the one whose list broke off.
        if (oldCount_ < newCount_) {
          if (notCompared_ == 1) {
            return image_bundle::resource(
                "image.change.pagesBehindBeforeBreak.one",
                "%lld of the %lld pages was not compared: the Before file's list of pages breaks off after page %lld.",
                {notCompared_, total, breaksAfter_});
          }
          return image_bundle::resource(
              "image.change.pagesBehindBeforeBreak",
              "%lld of the %lld pages were not compared: the Before file's list of pages breaks off after page %lld.",
              {notCompared_, total, breaksAfter_});
        }
        if (notCompared_ == 1) {
          return image_bundle::resource(
              "image.change.pagesBehindAfterBreak.one",
              "%lld of the %lld pages was not compared: the After file's list of pages breaks off after page %lld.",
              {notCompared_, total, breaksAfter_});
        }
        return image_bundle::resource(
            "image.change.pagesBehindAfterBreak",
            "%lld of the %lld pages were not compared: the After file's list of pages breaks off after page %lld.",
            {notCompared_, total, breaksAfter_});
      }
      // A break with equal counts cannot name a side, so only the page it breaks after is given.
      if (breaksAfter_ > 0) {
        return image_bundle::resource(
            "image.change.pagesBreakOff",
            "The list of pages breaks off after page %lld: any pages after it could not be read and were not compared.",
            {breaksAfter_});
      }
      // countChanged holds only with no differing, uncompared or broken pages, so a count change
      // alongside any of those is told through them instead.
      if (countChanged) {
        return image_bundle::resource("image.change.pageCount", "The number of pages changed from %lld to %lld.",
                                      {oldCount_, newCount_});
      }
      // Uncompared pages lead only when none differ. When some differ, the differing count is
      // reported and the uncompared count appears only in the details.
      if (differingFrames_ == 0 && notCompared_ > 0) {
        if (notCompared_ == 1) {
          return image_bundle::resource("image.change.pagesNotCompared.one",
                                        "%lld of the %lld pages could not be decoded and was not compared.",
                                        {notCompared_, total});
        }
        return image_bundle::resource("image.change.pagesNotCompared",
                                      "%lld of the %lld pages could not be decoded and were not compared.",
                                      {notCompared_, total});
      }
      if (differingFrames_ == 1) {
        return image_bundle::resource("image.change.pages.one", "%lld of the %lld pages changed.",
                                      {differingFrames_, total});
      }
      return image_bundle::resource("image.change.pages", "%lld of the %lld pages changed.", {differingFrames_, total});
    // Icon images have no branch for a break; a nonzero breaksAfter_ here still blocks
    // countChanged and leaves the texts below.
    case PictureSequence::iconImages:
      if (countChanged) {
        return image_bundle::resource("image.change.iconImageCount",
                                      "The number of images in the icon changed from %lld to %lld.", {oldCount_, newCount_});
      }
      if (differingFrames_ == 0 && notCompared_ > 0) {
        if (notCompared_ == 1) {
          return image_bundle::resource("image.change.iconImagesNotCompared.one",
                                        "%lld of the icon's %lld images could not be decoded and was not compared.",
                                        {notCompared_, total});
        }
        return image_bundle::resource("image.change.iconImagesNotCompared",
                                      "%lld of the icon's %lld images could not be decoded and were not compared.",
                                      {notCompared_, total});
      }
      if (differingFrames_ == 1) {
        return image_bundle::resource("image.change.iconImages.one", "%lld of the icon's %lld images changed.",
                                      {differingFrames_, total});
      }
      return image_bundle::resource("image.change.iconImages", "%lld of the icon's %lld images changed.",
                                    {differingFrames_, total});
    // Frames fall through to the shared texts after the switch.
    case PictureSequence::frames: break;
  }
  if (countChanged) {
    return image_bundle::resource("image.change.frameCount", "The animation changed from %lld to %lld frames.",
                                  {oldCount_, newCount_});
  }
  if (differingFrames_ == 0 && notCompared_ > 0) {
    if (notCompared_ == 1) {
      return image_bundle::resource("image.change.framesNotCompared.one",
                                    "%lld of the animation's %lld frames could not be decoded and was not compared.",
                                    {notCompared_, total});
    }
    return image_bundle::resource("image.change.framesNotCompared",
                                  "%lld of the animation's %lld frames could not be decoded and were not compared.",
                                  {notCompared_, total});
  }
  if (differingFrames_ == 1) {
    return image_bundle::resource("image.change.frames.one", "%lld of the animation's %lld frames changed.",
                                  {differingFrames_, total});
  }
  return image_bundle::resource("image.change.frames", "%lld of the animation's %lld frames changed.",
                                {differingFrames_, total});
}

// The count row is always present; the other two rows are added only for positive counts. For
// example, notCompared_ of 2 adds "not compared" with the new value "2".
std::vector<ChangeDetail> AnimationFramesChanged::details() const {
  const char* label = sequence_ == PictureSequence::pages        ? "pages"
                      : sequence_ == PictureSequence::iconImages ? "images"
                                                                 : "frames";
  std::vector<ChangeDetail> out{ChangeDetail{label, std::to_string(oldCount_), std::to_string(newCount_)}};
  if (notCompared_ > 0) out.push_back(ChangeDetail{"not compared", std::nullopt, std::to_string(notCompared_)});
  if (breaksAfter_ > 0) out.push_back(ChangeDetail{"breaks off after page", std::nullopt, std::to_string(breaksAfter_)});
  return out;
}

// A side below one pixel gives false. Otherwise the width-to-height ratios may differ by at most
// 1% of the larger one: 1000×1000 against 1000×1005 gives 1.0 and 0.995, close enough; 1000×1015
// gives 0.985, a difference of 0.015, which is too far.
bool ImageDiffPayload::sameAspect() const {
  if (oldWidth_ < 1 || oldHeight_ < 1 || newWidth_ < 1 || newHeight_ < 1) return false;
  const double rOld = static_cast<double>(oldWidth_) / static_cast<double>(oldHeight_);
  const double rNew = static_cast<double>(newWidth_) / static_cast<double>(newHeight_);
  return std::fabs(rOld - rNew) <= 0.01 * std::max(rOld, rNew);
}

}  // namespace drevalon
