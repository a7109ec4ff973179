// The movie module's kinds of change and its eight change records.
//
//   AnyChange c = ResolutionChanged("1920×1080", "1280×720");
//   c.kind() == AVChangeKind::resolution;                 // "av.resolution"
//   drevalonLocalized(c.summary());                       // "Resolution changed from 1920×1080 to 1280×720."
//
// None carries a location; only VideoMetadataChanged has a detail (the field with both values).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/change_record.h"

namespace drevalon {

struct AVChangeKind {
  AVChangeKind() = delete;
  static inline const ChangeKind duration{"av.duration"};
  // The number of tracks of one kind (video, audio, subtitles, other) changed.
  static inline const ChangeKind trackChanged{"av.trackChanged"};
  // One side's file ends before the data it lists: it was cut off or damaged.
  static inline const ChangeKind incomplete{"av.incomplete"};
  static inline const ChangeKind codec{"av.codec"};
  static inline const ChangeKind resolution{"av.resolution"};
  static inline const ChangeKind metadata{"av.metadata"};
  static inline const ChangeKind remuxed{"av.remuxed"};
  static inline const ChangeKind content{"av.content"};
};

// The running time changed by more than half a second. Summary "Duration changed from %@ to %@."
// with both times as hours, minutes and seconds ("0:01:05").
class DurationChanged final
    : public ChangeRecord<AVChangeKind::duration, ChangeCategory::content, ChangeImpact::major> {
 public:
  DurationChanged(double oldSeconds, double newSeconds) : oldSeconds_(oldSeconds), newSeconds_(newSeconds) {}
  double oldSeconds() const { return oldSeconds_; }
  double newSeconds() const { return newSeconds_; }
  LocalizedStringResource summary() const override;

 private:
  double oldSeconds_;
  double newSeconds_;
};

// The first picture track's codec changed. Summary "Video codec changed from %@ to %@.".
class CodecChanged final : public ChangeRecord<AVChangeKind::codec, ChangeCategory::cosmetic, ChangeImpact::minor>,
                           public OldAndNew<std::string> {
 public:
  using OldAndNew::OldAndNew;
  LocalizedStringResource summary() const override;
};

// The first picture track's stored size changed; texts like "1920×1080" (see resolutionText).
// Summary "Resolution changed from %@ to %@.".
class ResolutionChanged final
    : public ChangeRecord<AVChangeKind::resolution, ChangeCategory::structure, ChangeImpact::major>,
      public OldAndNew<std::string> {
 public:
  using OldAndNew::OldAndNew;
  LocalizedStringResource summary() const override;
};

// One common metadata field differs (absent on one side counts). Summary "Video metadata field %@
// changed."; one detail named by the field with both values.
class VideoMetadataChanged final
    : public ChangeRecord<AVChangeKind::metadata, ChangeCategory::metadata, ChangeImpact::minor> {
 public:
  VideoMetadataChanged(std::string field, std::optional<std::string> old, std::optional<std::string> new_)
      : field_(std::move(field)), old_(std::move(old)), new__(std::move(new_)) {}
  const std::string& field() const { return field_; }
  const std::optional<std::string>& old() const { return old_; }
  const std::optional<std::string>& new_() const { return new__; }
  LocalizedStringResource summary() const override;
  std::vector<ChangeDetail> details() const override { return {ChangeDetail{field_, old_, new__}}; }

 private:
  std::string field_;
  std::optional<std::string> old_;
  std::optional<std::string> new__;
};

// Every sampled frame looks the same on both sides: the file was re-encoded or re-packaged.
class Remuxed final : public ChangeRecord<AVChangeKind::remuxed, ChangeCategory::cosmetic, ChangeImpact::cosmetic> {
 public:
  Remuxed() = default;
  Confidence confidence() const override { return confidence_; }
  LocalizedStringResource summary() const override;

 private:
  Confidence confidence_ = Confidence::likely;
};

// Some sampled frames look different. Summary "The video content differs (%lld of %lld sampled
// frames changed).".
class VideoContentChanged final
    : public ChangeRecord<AVChangeKind::content, ChangeCategory::content, ChangeImpact::major> {
 public:
  VideoContentChanged(std::int64_t differingSamples, std::int64_t totalSamples)
      : differingSamples_(differingSamples), totalSamples_(totalSamples) {}
  std::int64_t differingSamples() const { return differingSamples_; }
  std::int64_t totalSamples() const { return totalSamples_; }
  Confidence confidence() const override { return confidence_; }
  LocalizedStringResource summary() const override;

 private:
  Confidence confidence_ = Confidence::likely;
  std::int64_t differingSamples_;
  std::int64_t totalSamples_;
};

// The kinds of track counted by TracksChanged.
enum class TrackKind { video, audio, subtitles, other };
// The kind of a track of this media type ("vide", "soun"; "sbtl", "text" and "clcp" are subtitles).
TrackKind trackKind(const std::string& mediaType);

// The number of tracks of one kind differs: a sound track removed, a second one added. Summary by
// kind, "Audio tracks changed from %lld to %lld." and the like; detail "tracks" with both counts.
class TracksChanged final
    : public ChangeRecord<AVChangeKind::trackChanged, ChangeCategory::structure, ChangeImpact::major> {
 public:
  TracksChanged(TrackKind kind, std::int64_t oldCount, std::int64_t newCount)
      : kind_(kind), oldCount_(oldCount), newCount_(newCount) {}
  TrackKind trackKind() const { return kind_; }
  std::int64_t oldCount() const { return oldCount_; }
  std::int64_t newCount() const { return newCount_; }
  LocalizedStringResource summary() const override;
  std::vector<ChangeDetail> details() const override {
    return {ChangeDetail{"tracks", std::to_string(oldCount_), std::to_string(newCount_)}};
  }

 private:
  TrackKind kind_;
  std::int64_t oldCount_, newCount_;
};

// The Before or the After file ends before the data it lists, so part of it cannot be read
// (MovieModel::incomplete). "The After movie is damaged or incomplete — part of its data is
// missing."
class MovieIncomplete final
    : public ChangeRecord<AVChangeKind::incomplete, ChangeCategory::content, ChangeImpact::major> {
 public:
  explicit MovieIncomplete(bool before) : before_(before) {}
  bool before() const { return before_; }
  LocalizedStringResource summary() const override;

 private:
  bool before_;
};

// "1920×1080": width, the multiplication sign U+00D7, height.
std::string resolutionText(std::int64_t width, std::int64_t height);

// Hours, minutes and seconds, rounded to the second: "0:00:03", "1:02:05"; "?" for a value that
// is not finite or beyond a billion hours.
std::string durationText(double seconds);

}  // namespace drevalon
