// MovieComparator: compares two movies by duration, first picture track (codec and stored size),
// common metadata, and five sampled frames.
//
//   MovieComparator movie;                  // id "movie", types [movie, video, QuickTime, MPEG-4], priority 5
//   CompareResult r = movie.compare(pair, context);
//
// Changes, in this order: MovieIncomplete for a side whose file ends before the data it lists;
// DurationChanged when the durations differ by more than half a second; CodecChanged and
// ResolutionChanged between the first picture tracks of both sides; TracksChanged for each kind of
// track (video, audio, subtitles, other) whose number differs; one VideoMetadataChanged per common
// metadata field that differs, in ascending key order; then, when both sides hold the same non-zero
// number of frame samples, Remuxed if every pair of samples looks the same (dHash within 6 bits and
// mean luminance within 0.1) or VideoContentChanged with the number of differing pairs. Frame rates
// and the codecs of tracks other than the first picture track are not compared.
// No payload. The options (quick or deep) change nothing.
#pragma once

#include <vector>

#include "av/movie_model.h"
#include "core/comparator.h"

namespace drevalon {

class MovieComparator final : public FormatComparator {
 public:
  // "movie".
  static const ComparatorID& staticID();

  MovieComparator();

  const ComparatorDescriptor& descriptor() const override { return descriptor_; }
  // Reports the stages "av.progress.reading" and "av.progress.frames". Both summaries run as
  // children while the movies are read one after the other, Before first; the first failure in
  // the order read a, read b, summary a, summary b leaves after the children are stopped and joined.
  CompareResult compare(const ComparisonPair& pair, const ComparisonContext& context) const override;

  // The differences of two models, in report order.
  static std::vector<AnyChange> compareModels(const MovieModel& a, const MovieModel& b);

  static constexpr double kDurationTolerance = 0.5;
  static constexpr int kMaximumHashDistance = 6;
  static constexpr double kMaximumLuminanceDifference = 0.1;

 private:
  ComparatorDescriptor descriptor_;
};

}  // namespace drevalon
