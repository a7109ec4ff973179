// The image module's nine kinds of change, their records and the payload of an image result.
//
//   AnyChange c = DimensionsChanged(2000, 1000, 1000, 500);
//   drevalonLocalized(c.summary());   // "Image size changed from 2000×1000 to 1000×500 pixels."
//   AnyChange m = EXIFChanged("EXIF.ISOSpeedRatings", "100", "200");   // located at the field
//   ImageDiffPayload p(map, 32, 16, 0.97, 2000, 1000, 1000, 500);
//   p.sameAspect();   // true: 2.0 against 2.0
//
// EXIFChanged covers every flattened metadata key (EXIF, TIFF, GPS and IPTC alike).
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/change_record.h"
#include "core/compare_result.h"

namespace drevalon {

struct ImageChangeKind {
  ImageChangeKind() = delete;
  static inline const ChangeKind dimensions{"image.dimensions"};
  static inline const ChangeKind orientation{"image.orientation"};
  static inline const ChangeKind exif{"image.exif"};
  static inline const ChangeKind iccProfile{"image.iccProfile"};
  static inline const ChangeKind pixels{"image.pixels"};
  static inline const ChangeKind recompressed{"image.recompressed"};
  static inline const ChangeKind format{"image.format"};
  static inline const ChangeKind auxiliaryData{"image.auxiliaryData"};
  static inline const ChangeKind dpi{"image.dpi"};
  // The pictures of a file after the first (an animation's frames, a TIFF's pages, an icon's
  // images): their number, or their pictures.
  static inline const ChangeKind frames{"image.frames"};
};

// What a file's pictures after the first are, for the words that speak of them.
enum class PictureSequence { frames, pages, iconImages };

// "Image size changed from %lld×%lld to %lld×%lld pixels."; detail "pixels" (2000×1000).
class DimensionsChanged final
    : public ChangeRecord<ImageChangeKind::dimensions, ChangeCategory::structure, ChangeImpact::major> {
 public:
  DimensionsChanged(std::int64_t oldWidth, std::int64_t oldHeight, std::int64_t newWidth, std::int64_t newHeight)
      : oldWidth_(oldWidth), oldHeight_(oldHeight), newWidth_(newWidth), newHeight_(newHeight) {}
  std::int64_t oldWidth() const { return oldWidth_; }
  std::int64_t oldHeight() const { return oldHeight_; }
  std::int64_t newWidth() const { return newWidth_; }
  std::int64_t newHeight() const { return newHeight_; }
  LocalizedStringResource summary() const override;
  std::vector<ChangeDetail> details() const override;

 private:
  std::int64_t oldWidth_, oldHeight_, newWidth_, newHeight_;
};

// "The orientation flag changed (%lld → %lld)."; detail "orientation".
class OrientationChanged final
    : public ChangeRecord<ImageChangeKind::orientation, ChangeCategory::metadata, ChangeImpact::minor> {
 public:
  OrientationChanged(std::int64_t old, std::int64_t new_) : old_(old), new__(new_) {}
  std::int64_t old() const { return old_; }
  std::int64_t new_() const { return new__; }
  LocalizedStringResource summary() const override;
  std::vector<ChangeDetail> details() const override;

 private:
  std::int64_t old_, new__;
};

// One flattened metadata key whose text differs or exists on one side only. Summary by case:
// added (old absent, also when both are), removed, changed. Located at the field.
class EXIFChanged final : public ChangeRecord<ImageChangeKind::exif, ChangeCategory::metadata, ChangeImpact::minor> {
 public:
  EXIFChanged(std::string field, std::optional<std::string> old, std::optional<std::string> new_)
      : field_(std::move(field)), old_(std::move(old)), new__(std::move(new_)) {}
  const std::string& field() const { return field_; }
  const std::optional<std::string>& old() const { return old_; }
  const std::optional<std::string>& new_() const { return new__; }
  LocalizedStringResource summary() const override;
  std::optional<ChangeLocation> location() const override { return ChangeLocation::named(field_); }
  std::vector<ChangeDetail> details() const override;

 private:
  std::string field_;
  std::optional<std::string> old_, new__;
};

// The profile data differs; the record carries the names, and whether each side has a profile at
// all (by default: when it has a name). "Color profile changed from %@ to %@." with a missing
// profile shown as "none" and a profile without a name as "unnamed"; when both sides have a
// profile under the same name (or none), "The embedded color profile changed.". The detail
// "ICC profile" keeps absent names absent.
class ICCProfileChanged final
    : public ChangeRecord<ImageChangeKind::iccProfile, ChangeCategory::metadata, ChangeImpact::minor> {
 public:
  ICCProfileChanged(std::optional<std::string> old, std::optional<std::string> new_)
      : ICCProfileChanged(old, new_, old.has_value(), new_.has_value()) {}
  ICCProfileChanged(std::optional<std::string> old, std::optional<std::string> new_, bool oldPresent, bool newPresent)
      : old_(std::move(old)), new__(std::move(new_)), oldPresent_(oldPresent || old_), newPresent_(newPresent || new__) {}
  const std::optional<std::string>& old() const { return old_; }
  const std::optional<std::string>& new_() const { return new__; }
  bool oldPresent() const { return oldPresent_; }
  bool newPresent() const { return newPresent_; }
  LocalizedStringResource summary() const override;
  std::vector<ChangeDetail> details() const override;

 private:
  std::optional<std::string> old_, new__;
  bool oldPresent_, newPresent_;
};

// "The image content changed (about %lld%% of the area)." with the share rounded half away from
// zero and raised to 1 when it is below (as the verdict says it); details "SSIM" ("%.3f") and
// "changed area" ("%.0f%%").
class PixelsChanged final
    : public ChangeRecord<ImageChangeKind::pixels, ChangeCategory::content, ChangeImpact::major> {
 public:
  PixelsChanged(double ssim, double changedFraction) : ssim_(ssim), changedFraction_(changedFraction) {}
  double ssim() const { return ssim_; }
  double changedFraction() const { return changedFraction_; }
  LocalizedStringResource summary() const override;
  std::vector<ChangeDetail> details() const override;

 private:
  double ssim_, changedFraction_;
};

// The file was re-saved: with identical pixels (certain) or pixels that look the same (likely).
// With `firstFrameOnly` it speaks of the first frame of an animation whose later frames changed
// or were not compared ("The first frame is unchanged." / "The first frame looks the same."; of a
// TIFF "The first page …", of an icon "The icon's first image …"): the pixels of the file are then
// not known to be identical.
class Recompressed final
    : public ChangeRecord<ImageChangeKind::recompressed, ChangeCategory::cosmetic, ChangeImpact::cosmetic> {
 public:
  explicit Recompressed(bool exactPixels, bool firstFrameOnly = false,
                        PictureSequence sequence = PictureSequence::frames)
      : exactPixels_(exactPixels), firstFrameOnly_(firstFrameOnly), sequence_(sequence) {}
  bool exactPixels() const { return exactPixels_; }
  bool firstFrameOnly() const { return firstFrameOnly_; }
  PictureSequence sequence() const { return sequence_; }
  Confidence confidence() const override { return exactPixels_ ? Confidence::certain : Confidence::likely; }
  LocalizedStringResource summary() const override;

 private:
  bool exactPixels_;
  bool firstFrameOnly_;
  PictureSequence sequence_;
};

// "Image format changed from %@ to %@." with display names (JPEG, PNG, HEIC ...); detail "format".
class ImageFormatChanged final
    : public ChangeRecord<ImageChangeKind::format, ChangeCategory::cosmetic, ChangeImpact::minor> {
 public:
  ImageFormatChanged(std::string old, std::string new_) : old_(std::move(old)), new__(std::move(new_)) {}
  const std::string& old() const { return old_; }
  const std::string& new_() const { return new__; }
  LocalizedStringResource summary() const override;
  std::vector<ChangeDetail> details() const override;

 private:
  std::string old_, new__;
};

// A depth or HDR gain-map layer ("depth", "HDR gain map") appeared or disappeared.
class AuxiliaryDataChanged final
    : public ChangeRecord<ImageChangeKind::auxiliaryData, ChangeCategory::structure, ChangeImpact::minor> {
 public:
  AuxiliaryDataChanged(std::string layer, bool added) : layer_(std::move(layer)), added_(added) {}
  const std::string& layer() const { return layer_; }
  bool added() const { return added_; }
  LocalizedStringResource summary() const override;

 private:
  std::string layer_;
  bool added_;
};

// "Resolution (DPI) changed from %@ to %@." with each value's whole part, or "—" when absent.
class DPIChanged final : public ChangeRecord<ImageChangeKind::dpi, ChangeCategory::metadata, ChangeImpact::minor> {
 public:
  DPIChanged(std::optional<double> old, std::optional<double> new_) : old_(old), new__(new_) {}
  const std::optional<double>& old() const { return old_; }
  const std::optional<double>& new_() const { return new__; }
  LocalizedStringResource summary() const override;

 private:
  std::optional<double> old_, new__;
};

// The frames of an animation after the first changed: their number differs ("The animation changed
// from %lld to %lld frames."), or `differingFrames` of them show other pictures ("%lld of the
// animation's %lld frames changed."), or, with `notCompared`, that many of them could not be
// decoded on one side or both and were not compared ("%lld of the animation's %lld frames could
// not be decoded and were not compared."). A TIFF's pages and an icon's images are spoken of as
// such ("The number of pages changed from %lld to %lld.", "%lld of the %lld pages changed.", …).
// Pictures that changed or were not compared are counted among the larger of the two counts, which
// differ when one side's chain of pictures broke off before the other's ended. `breaksOff` tells
// that the pages after the last page both hold could not be read on one side or both and were not
// compared ("The list of pages breaks off after page %lld: any pages after it could not be read and
// were not compared."); `pastBreak`, that the pages one side holds past the other's break were not
// compared ("%lld of the %lld pages were not compared: the After file's list of pages breaks off
// after page %lld."). Detail "frames" ("pages", "images") with the two counts.
class AnimationFramesChanged final
    : public ChangeRecord<ImageChangeKind::frames, ChangeCategory::content, ChangeImpact::major> {
 public:
  AnimationFramesChanged(std::int64_t oldCount, std::int64_t newCount, std::int64_t differingFrames,
                         PictureSequence sequence = PictureSequence::frames, std::int64_t notCompared = 0)
      : oldCount_(oldCount), newCount_(newCount), differingFrames_(differingFrames), notCompared_(notCompared),
        sequence_(sequence) {}
  // The `pages` of both sides were read, and one side's chain of pages or both go on past the last
  // to what cannot be read.
  static AnimationFramesChanged breaksOff(std::int64_t pages) {
    AnimationFramesChanged change(pages, pages, 0, PictureSequence::pages);
    change.breaksAfter_ = pages;
    return change;
  }
  // The side of fewer pages, `oldCount` or `newCount`, broke off after its last: the other side's
  // pages past it were not compared.
  static AnimationFramesChanged pastBreak(std::int64_t oldCount, std::int64_t newCount) {
    AnimationFramesChanged change(oldCount, newCount, 0, PictureSequence::pages,
                                  std::max(oldCount, newCount) - std::min(oldCount, newCount));
    change.breaksAfter_ = std::min(oldCount, newCount);
    return change;
  }
  std::int64_t oldCount() const { return oldCount_; }
  std::int64_t newCount() const { return newCount_; }
  std::int64_t differingFrames() const { return differingFrames_; }
  std::int64_t notCompared() const { return notCompared_; }
  // The last page read before the chain broke off; 0 when it did not.
  std::int64_t breaksAfter() const { return breaksAfter_; }
  PictureSequence sequence() const { return sequence_; }
  LocalizedStringResource summary() const override;
  std::vector<ChangeDetail> details() const override;

 private:
  std::int64_t oldCount_, newCount_, differingFrames_, notCompared_, breaksAfter_ = 0;
  PictureSequence sequence_;
};

// The difference data of every image result, for the image view: the change map of the two
// previews (per window the SSIM of the grey previews, lowered where the window's colour moved;
// row 0 is the top of the picture), its grid, its mean and both canvas sizes.
class ImageDiffPayload final : public DiffPayload {
 public:
  ImageDiffPayload(std::vector<double> ssimMap, std::int64_t windowColumns, std::int64_t windowRows, double meanSSIM,
                   std::int64_t oldWidth, std::int64_t oldHeight, std::int64_t newWidth, std::int64_t newHeight)
      : ssimMap_(std::move(ssimMap)), windowColumns_(windowColumns), windowRows_(windowRows), meanSSIM_(meanSSIM),
        oldWidth_(oldWidth), oldHeight_(oldHeight), newWidth_(newWidth), newHeight_(newHeight) {}

  const std::vector<double>& ssimMap() const { return ssimMap_; }
  std::int64_t windowColumns() const { return windowColumns_; }
  std::int64_t windowRows() const { return windowRows_; }
  double meanSSIM() const { return meanSSIM_; }
  std::int64_t oldWidth() const { return oldWidth_; }
  std::int64_t oldHeight() const { return oldHeight_; }
  std::int64_t newWidth() const { return newWidth_; }
  std::int64_t newHeight() const { return newHeight_; }

  // The map is not empty and has at least one window each way.
  bool hasChangeMap() const { return !ssimMap_.empty() && windowColumns_ >= 1 && windowRows_ >= 1; }
  bool sameCanvas() const { return oldWidth_ == newWidth_ && oldHeight_ == newHeight_; }
  // Every size at least 1 and the two aspect ratios within 1 % of the larger one.
  bool sameAspect() const;

  std::string typeName() const override { return "image"; }

 private:
  std::vector<double> ssimMap_;
  std::int64_t windowColumns_, windowRows_;
  double meanSSIM_;
  std::int64_t oldWidth_, oldHeight_, newWidth_, newHeight_;
};

// Nearest integer of `value`, halves away from zero; 0 for NaN, clamped to the 64-bit range.
std::int64_t roundedHalfAwayFromZero(double value);

}  // namespace drevalon
