#include "av/movie_comparator.h"

#include <chrono>
#include <cmath>
#include <map>
#include <utility>
#include <optional>
#include <set>

#include "algorithms/perceptual_hash.h"
#include "av/av_change.h"
#include "av/internal/av_bundle.h"
#include "av/movie_reader.h"
#include "core/change_record.h"
#include "core/item_inspector.h"
#include "core/security_scoped_access.h"
#include "platform/cancellation.h"
#include "platform/task_group.h"

namespace drevalon {

namespace {

const MovieModel::Track* firstVideoTrack(const MovieModel& model) {
  for (const auto& track : model.tracks) {
    if (track.mediaType == kVideoMediaType) return &track;
  }
  return nullptr;
}

}  // namespace

const ComparatorID& MovieComparator::staticID() {
  static const ComparatorID id("movie");
  return id;
}

MovieComparator::MovieComparator()
    : descriptor_{staticID(),
                  std::vector<UTType>{UTType::movie(), UTType::video(), UTType::quickTimeMovie(), UTType::mpeg4Movie()},
                  5} {}

std::vector<AnyChange> MovieComparator::compareModels(const MovieModel& a, const MovieModel& b) {
  // At most a few dozen changes (one per known metadata key), far below the collector's cap.
  ChangeCollector changes;
  // A file that ends before its data first: what follows may be missing for that reason alone.
  if (a.incomplete) changes.append(MovieIncomplete(true));
  if (b.incomplete) changes.append(MovieIncomplete(false));
  // A NaN difference (either duration unknown) is not greater, so nothing is reported.
  if (std::fabs(a.durationSeconds - b.durationSeconds) > kDurationTolerance) {
    changes.append(DurationChanged(a.durationSeconds, b.durationSeconds));
  }

  const MovieModel::Track* videoA = firstVideoTrack(a);
  const MovieModel::Track* videoB = firstVideoTrack(b);
  if (videoA != nullptr && videoB != nullptr) {
    if (videoA->codec != videoB->codec) changes.append(CodecChanged(videoA->codec, videoB->codec));
    if (videoA->width != videoB->width || videoA->height != videoB->height) {
      changes.append(
          ResolutionChanged(resolutionText(videoA->width, videoA->height), resolutionText(videoB->width, videoB->height)));
    }
  }

  // The number of tracks of each kind: a sound track removed or added is a change of the movie.
  std::map<TrackKind, std::pair<std::int64_t, std::int64_t>> counts;
  for (const auto& track : a.tracks) ++counts[trackKind(track.mediaType)].first;
  for (const auto& track : b.tracks) ++counts[trackKind(track.mediaType)].second;
  for (const auto& [kind, count] : counts) {
    if (count.first != count.second) changes.append(TracksChanged(kind, count.first, count.second));
  }

  // The keys are plain ASCII common keys, so byte order is their canonical order.
  std::set<std::string> keys;
  for (const auto& [key, value] : a.metadata) keys.insert(key);
  for (const auto& [key, value] : b.metadata) keys.insert(key);
  for (const auto& key : keys) {
    std::optional<std::string> old, new_;
    if (auto it = a.metadata.find(key); it != a.metadata.end()) old = it->second;
    if (auto it = b.metadata.find(key); it != b.metadata.end()) new_ = it->second;
    if (old != new_) changes.append(VideoMetadataChanged(key, old, new_));
  }

  const std::size_t n = a.frameSamples.size();
  if (n > 0 && b.frameSamples.size() == n) {
    std::int64_t differing = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const auto& x = a.frameSamples[i];
      const auto& y = b.frameSamples[i];
      const bool differs = PerceptualHash::hammingDistance(x.dHash, y.dHash) > kMaximumHashDistance ||
                           std::fabs(x.meanLuminance - y.meanLuminance) > kMaximumLuminanceDifference;
      if (differs) ++differing;
    }
    if (differing == 0) {
      changes.append(Remuxed());
    } else {
      changes.append(VideoContentChanged(differing, static_cast<std::int64_t>(n)));
    }
  }
  return changes.take();
}

CompareResult MovieComparator::compare(const ComparisonPair& pair, const ComparisonContext& context) const {
  const auto start = std::chrono::steady_clock::now();
  context.progress(av_bundle::resource("av.progress.reading", "Reading videos\u2026"));

  std::optional<ItemSummary> summaryA, summaryB;
  std::optional<MovieModel> movieA, movieB;
  {
    TaskGroup<void> group;
    const std::size_t summaryATask = group.add([&](std::stop_token) { summaryA = ItemInspector::summary(pair.a); });
    const std::size_t summaryBTask = group.add([&](std::stop_token) { summaryB = ItemInspector::summary(pair.b); });
    // The reads run here, one after the other; an error leaves the block, and the group stops
    // and joins the summaries on its way out.
    movieA = withSecurityScopedAccess(pair.a,
                                      [](const std::filesystem::path& url) { return MovieReader().read(url, "Before"); });
    movieB = withSecurityScopedAccess(pair.b,
                                      [](const std::filesystem::path& url) { return MovieReader().read(url, "After"); });
    group.await(summaryATask);
    group.await(summaryBTask);
  }
  checkCancellation();

  CompareResult result;
  result.comparatorID = descriptor_.id;
  result.identical = false;
  result.items = ItemPairSummary{std::move(*summaryA), std::move(*summaryB)};
  // Frames were sampled during the reads; this stage is their comparison.
  context.progress(av_bundle::resource("av.progress.frames", "Sampling frames\u2026"));
  result.changes = compareModels(*movieA, *movieB);
  result.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  return result;
}

}  // namespace drevalon
