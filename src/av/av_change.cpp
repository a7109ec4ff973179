#include "av/av_change.h"

#include <cmath>
#include <cstdio>

#include "av/internal/av_bundle.h"

namespace drevalon {

LocalizedStringResource DurationChanged::summary() const {
  return av_bundle::resource("av.change.duration", "Duration changed from %@ to %@.",
                             {durationText(oldSeconds_), durationText(newSeconds_)});
}

LocalizedStringResource CodecChanged::summary() const {
  return av_bundle::resource("av.change.codec", "Video codec changed from %@ to %@.", {old_, new__});
}

LocalizedStringResource ResolutionChanged::summary() const {
  return av_bundle::resource("av.change.resolution", "Resolution changed from %@ to %@.", {old_, new__});
}

LocalizedStringResource VideoMetadataChanged::summary() const {
  return av_bundle::resource("av.change.metadata", "Video metadata field %@ changed.", {field_});
}

LocalizedStringResource Remuxed::summary() const {
  return av_bundle::resource("av.change.remuxed",
                             "The video content appears unchanged \u2014 the file was re-encoded or re-packaged.");
}

LocalizedStringResource VideoContentChanged::summary() const {
  return av_bundle::resource("av.change.content", "The video content differs (%lld of %lld sampled frames changed).",
                             {differingSamples_, totalSamples_});
}

std::string resolutionText(std::int64_t width, std::int64_t height) {
  return std::to_string(width) + "\u00D7" + std::to_string(height);
}

std::string durationText(double seconds) {
  if (!std::isfinite(seconds) || std::fabs(seconds) >= 3.6e12) return "?";
  const double rounded = std::round(std::fabs(seconds));
  const auto total = static_cast<long long>(rounded);
  char text[48];
  std::snprintf(text, sizeof text, "%s%lld:%02lld:%02lld", seconds <= -0.5 ? "-" : "", total / 3600, (total / 60) % 60,
                total % 60);
  return text;
}

}  // namespace drevalon
