/*
 * Gives each movie change record its summary: a localized resource built from a lookup key, an
 * English default and the record's values as arguments. It also holds the helpers that turn media
 * types, sizes and durations into the kinds and texts those records carry.
 */
#include "av/av_change.h"

#include <cmath>
#include <cstdio>

#include "av/internal/av_bundle.h"

namespace drevalon {

LocalizedStringResource DurationChanged::summary() const {
  // Both times go through durationText, so 65.4 and 125 seconds read "0:01:05" and "0:02:05".
  return av_bundle::resource("av.change.duration", "Duration changed from %@ to %@.",
                             {durationText(oldSeconds_), durationText(newSeconds_)});
}

LocalizedStringResource CodecChanged::summary() const {
  return av_bundle::resource("av.change.codec", "Video codec changed from %@ to %@.", {old_, new_value_});
}

LocalizedStringResource ResolutionChanged::summary() const {
  return av_bundle::resource("av.change.resolution", "Resolution changed from %@ to %@.", {old_, new_value_});
}

LocalizedStringResource VideoMetadataChanged::summary() const {
  return av_bundle::resource("av.change.metadata", "Video metadata field %@ changed.", {field_});
}

LocalizedStringResource Remuxed::summary() const {
  return av_bundle::resource("av.change.remuxed",
                             "The video content appears unchanged \u2014 the file was re-encoded or re-packaged.");
}

LocalizedStringResource VideoContentChanged::summary() const {
  // The counts are passed as numbers for the two %lld placeholders, not as texts.
  return av_bundle::resource("av.change.content", "The video content differs (%lld of %lld sampled frames changed).",
                             {differingSamples_, totalSamples_});
}

TrackKind trackKind(const std::string& mediaType) {
  if (mediaType == "vide") return TrackKind::video;
  if (mediaType == "soun") return TrackKind::audio;
  // Every other media type, including "meta" and "tmcd" from mediaTypeIdentifier, counts as other.
  if (mediaType == "sbtl" || mediaType == "text" || mediaType == "clcp") return TrackKind::subtitles;
  return TrackKind::other;
}

LocalizedStringResource TracksChanged::summary() const {
  switch (kind_) {
    case TrackKind::video:
      return av_bundle::resource("av.change.videoTracks", "Video tracks changed from %lld to %lld.", {oldCount_, newCount_});
    case TrackKind::audio:
      return av_bundle::resource("av.change.audioTracks", "Audio tracks changed from %lld to %lld.", {oldCount_, newCount_});
    case TrackKind::subtitles:
      return av_bundle::resource("av.change.subtitleTracks", "Subtitle tracks changed from %lld to %lld.",
                                 {oldCount_, newCount_});
    // The other kind breaks out to the shared return after the switch, which also gives any
    // out-of-range value the other-tracks text.
    case TrackKind::other: break;
  }
  return av_bundle::resource("av.change.otherTracks", "Other tracks changed from %lld to %lld.", {oldCount_, newCount_});
}

LocalizedStringResource MovieIncomplete::summary() const {
  if (before_) {
    return av_bundle::resource("av.change.incompleteBefore",
                               "The Before movie is damaged or incomplete \u2014 part of its data is missing.");
  }
  return av_bundle::resource("av.change.incompleteAfter",
                             "The After movie is damaged or incomplete \u2014 part of its data is missing.");
}

std::string resolutionText(std::int64_t width, std::int64_t height) {
  return std::to_string(width) + "\u00D7" + std::to_string(height);
}

std::string durationText(double seconds) {
  // The bound of a billion hours keeps the rounded total inside long long and the text inside the
  // 48-byte buffer.
  if (!std::isfinite(seconds) || std::fabs(seconds) >= 3.6e12) return "?";
  // The magnitude is rounded and the sign added back, so -3725.2 gives "-1:02:05", while -0.4
  // rounds to zero and gives "0:00:00" with no minus sign.
  const double rounded = std::round(std::fabs(seconds));
  const auto total = static_cast<long long>(rounded);
  char text[48];
  std::snprintf(text, sizeof text, "%s%lld:%02lld:%02lld", seconds <= -0.5 ? "-" : "", total / 3600, (total / 60) % 60,
                total % 60);
  return text;
}

}  // namespace drevalon
