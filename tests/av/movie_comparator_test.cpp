// The movie comparator on models (thresholds, order, what is left uncompared), the two rules,
// the registration, and whole comparisons of real files through a CompareService.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "av/av_change.h"
#include "av/av_module.h"
#include "av/av_rules.h"
#include "av/movie_comparator.h"
#include "av_fixtures.h"
#include "core/compare_service.h"
#include "core/localization.h"
#include "test_support/temp_dir.h"

namespace drevalon {
namespace {

using ::testing::ElementsAre;

// Field order is media type, codec, width, height, frame rate. The defaults give an avc1 track at
// 25 frames per second.
MovieModel::Track video(std::int64_t w, std::int64_t h, std::string codec = "avc1", double fps = 25) {
  return MovieModel::Track{"vide", std::move(codec), w, h, fps};
}
// An audio track has zero width, height and frame rate, as the reader reports for sound tracks.
MovieModel::Track sound() { return MovieModel::Track{"soun", "mp4a", 0, 0, 0}; }

// Each pair is a frame sample's difference hash and its mean luminance in 0–1.
std::vector<MovieModel::FrameSample> samples(std::initializer_list<std::pair<std::uint64_t, double>> values) {
  std::vector<MovieModel::FrameSample> out;
  for (auto [h, l] : values) out.push_back({h, l});
  return out;
}

MovieModel movie(double duration, std::vector<MovieModel::Track> tracks = {video(1920, 1080)},
                 std::map<std::string, std::string> metadata = {},
                 std::vector<MovieModel::FrameSample> frames = samples({{0, 0.5}, {0, 0.5}, {0, 0.5}, {0, 0.5}, {0, 0.5}})) {
  // The defaults are one 1920×1080 avc1 track, no metadata and five identical samples. Two default
  // movies therefore differ in nothing, and compareModels gives only av.remuxed for them.
  return MovieModel{duration, std::move(tracks), std::move(metadata), std::move(frames)};
}

std::vector<std::string> kinds(const std::vector<AnyChange>& changes) {
  std::vector<std::string> out;
  // Reduces changes to their kind identifiers so a whole change list can be matched in order.
  for (const auto& c : changes) out.push_back(c.kind().rawValue());
  return out;
}

class MovieComparatorTest : public ::testing::Test {
 protected:
  // The summaries and headlines below are checked as English text, so each test runs under the
  // "en" locale. TearDown resets it so later tests do not inherit it.
  void SetUp() override { DrevalonLocale::setCurrent(Locale("en")); }
  void TearDown() override { DrevalonLocale::resetForTesting(); }
};

TEST_F(MovieComparatorTest, DurationNeedsMoreThanHalfASecond) {
  // A difference of exactly 0.5 s is not a duration change, so only av.remuxed appears. av.remuxed
  // is emitted when both sides have the same, non-zero number of samples and every pair looks
  // alike.
  EXPECT_THAT(kinds(MovieComparator::compareModels(movie(3.0), movie(3.5))), ElementsAre("av.remuxed"));
  const auto changes = MovieComparator::compareModels(movie(3.0), movie(3.51));
  ASSERT_THAT(kinds(changes), ElementsAre("av.duration", "av.remuxed"));
  // The summary rounds to whole seconds, so 3.51 prints as 0:00:04.
  EXPECT_EQ(drevalonLocalized(changes[0].summary()), "Duration changed from 0:00:03 to 0:00:04.");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A NaN duration on one side is not compared at all; no av.duration appears.
  EXPECT_THAT(kinds(MovieComparator::compareModels(movie(nan), movie(3.0))), ElementsAre("av.remuxed"));
}

TEST_F(MovieComparatorTest, FirstVideoTracksGiveCodecThenResolution) {
  // The first video track on each side is compared wherever it sits: after the sound track before,
  // first after. The second video tracks are ignored. Each side has one sound and two video
  // tracks, so no track-count change appears.
  const auto changes = MovieComparator::compareModels(movie(3, {sound(), video(1920, 1080, "avc1"), video(10, 10)}),
                                                      movie(3, {video(1280, 720, "hvc1"), video(10, 10), sound()}));
  ASSERT_THAT(kinds(changes), ElementsAre("av.codec", "av.resolution", "av.remuxed"));
  EXPECT_EQ(drevalonLocalized(changes[0].summary()), "Video codec changed from avc1 to hvc1.");
  // as<T>() gives a pointer to the record when the change is of that type and null otherwise,
  // hence the null check before dereferencing.
  const auto* resolution = changes[1].as<ResolutionChanged>();
  ASSERT_NE(resolution, nullptr);
  // The size text is width, U+00D7 MULTIPLICATION SIGN, height.
  EXPECT_EQ(resolution->old(), "1920\u00D71080");
  EXPECT_EQ(resolution->new_(), "1280\u00D7720");
}

TEST_F(MovieComparatorTest, NoVideoTrackOnOneSideMeansNoCodecOrResolutionChange) {
  // Only the numbers of tracks of each kind: video 0 → 1, audio 1 → 0.
  EXPECT_THAT(kinds(MovieComparator::compareModels(movie(3, {sound()}, {}, {}), movie(3, {video(1280, 720, "hvc1")}))),
              ElementsAre("av.trackChanged", "av.trackChanged"));
}

TEST_F(MovieComparatorTest, FrameRateIsNotCompared) {
  // Frame rates of 25 and 30 are both stored in the model, yet only av.remuxed comes back.
  EXPECT_THAT(kinds(MovieComparator::compareModels(movie(3, {video(640, 480, "avc1", 25)}),
                                                   movie(3, {video(640, 480, "avc1", 30)}))),
              ElementsAre("av.remuxed"));
}

// before and after are the track lists of two otherwise identical movies.
struct TrackCase {
  const char* name;
  std::vector<MovieModel::Track> before;
  std::vector<MovieModel::Track> after;
  std::vector<std::string> summaries;  // of the track changes, in order
};

// Adds parameters to the fixture so that the English locale also holds for these cases.
class MovieTrackTest : public MovieComparatorTest, public ::testing::WithParamInterface<TrackCase> {};

TEST_P(MovieTrackTest, EachKindWhoseNumberChangedIsReported) {
  const auto changes = MovieComparator::compareModels(movie(3, GetParam().before), movie(3, GetParam().after));
  std::vector<std::string> summaries;
  for (const auto& c : changes) {
    // Only the track-count changes are collected; the av.remuxed that follows them is skipped.
    if (c.kind() == AVChangeKind::trackChanged) summaries.push_back(drevalonLocalized(c.summary()));
  }
  EXPECT_EQ(summaries, GetParam().summaries);
  // The frames still look the same, but the movie is not "unchanged".
  CompareResult result;
  // Wraps the changes in a result so the two explanation rules can be run on exactly what the
  // comparator produced.
  result.comparatorID = MovieComparator::staticID();
  result.changes = changes;
  if (!GetParam().summaries.empty()) {
    // A track change rules out the "looks unchanged" explanation even though av.remuxed is
    // present. The story rule takes over with a tracks headline.
    EXPECT_FALSE(RemuxedOnlyRule().evaluate(ChangeFacts(result)));
    const auto story = VideoStoryRule().evaluate(ChangeFacts(result));
    ASSERT_TRUE(story);
    EXPECT_EQ(drevalonLocalized(story->headline), "The movie's tracks changed.");
  }
}

// Tracks are grouped by kind: "soun" is audio, "sbtl" is subtitle, and "tmcd" counts as other.
// Subtitle changes are reported before other. The last case shows that only the counts per kind
// matter, not the order of the tracks.
INSTANTIATE_TEST_SUITE_P(
    Cases, MovieTrackTest,
    ::testing::Values(TrackCase{"SoundRemoved", {video(640, 480), sound()}, {video(640, 480)}, {"Audio tracks changed from 1 to 0."}},
                      TrackCase{"SecondSoundAdded", {video(640, 480), sound()}, {video(640, 480), sound(), sound()},
                                {"Audio tracks changed from 1 to 2."}},
                      TrackCase{"SubtitlesAndTimecode",
                                {video(640, 480), MovieModel::Track{"tmcd", "tmcd", 0, 0, 0}},
                                {video(640, 480), MovieModel::Track{"sbtl", "tx3g", 0, 0, 0}},
                                {"Subtitle tracks changed from 0 to 1.", "Other tracks changed from 1 to 0."}},
                      TrackCase{"SameKindsInAnotherOrder", {sound(), video(640, 480)}, {video(640, 480), sound()}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MovieComparatorTest, AnIncompleteSideComesFirstAndLeadsTheStory) {
  // The damaged side keeps three samples against the intact side's five. The unequal counts
  // suppress both av.remuxed and av.content, so av.incomplete is the only change.
  MovieModel cut = movie(3);
  cut.incomplete = true;
  cut.frameSamples.resize(3);
  const auto changes = MovieComparator::compareModels(movie(3), cut);
  ASSERT_THAT(kinds(changes), ElementsAre("av.incomplete"));
  EXPECT_EQ(drevalonLocalized(changes[0].summary()),
            "The After movie is damaged or incomplete \u2014 part of its data is missing.");
  CompareResult result;
  // The incomplete side is now Before and the other movie is a second longer. av.incomplete still
  // comes first, ahead of av.duration, and the story headline names the Before side.
  result.changes = MovieComparator::compareModels(cut, movie(4));
  ASSERT_THAT(kinds(result.changes), ElementsAre("av.incomplete", "av.duration"));
  const auto story = VideoStoryRule().evaluate(ChangeFacts(result));
  ASSERT_TRUE(story);
  EXPECT_EQ(drevalonLocalized(story->headline),
            "The Before movie is damaged or incomplete \u2014 part of its data is missing.");
}

TEST_F(MovieComparatorTest, MetadataFieldsInKeyOrderWithAbsentValues) {
  const auto changes = MovieComparator::compareModels(
      movie(3, {video(1, 1)}, {{"title", "A"}, {"artist", "X"}, {"album", "Same"}}),
      movie(3, {video(1, 1)}, {{"title", "B"}, {"album", "Same"}, {"copyrights", "C"}}));
  ASSERT_THAT(kinds(changes), ElementsAre("av.metadata", "av.metadata", "av.metadata", "av.remuxed"));
  std::vector<ChangeDetail> details;
  // The first detail of each metadata change carries the key, the old value and the new value. A
  // side without the key has std::nullopt.
  for (std::size_t i = 0; i < 3; ++i) details.push_back(changes[i].details().at(0));
  EXPECT_THAT(details, ElementsAre(ChangeDetail{"artist", "X", std::nullopt}, ChangeDetail{"copyrights", std::nullopt, "C"},
                                   ChangeDetail{"title", "A", "B"}));
  EXPECT_EQ(drevalonLocalized(changes[2].summary()), "Video metadata field title changed.");
}

TEST_F(MovieComparatorTest, FrameThresholds) {
  const auto base = samples({{0, 0.5}, {0, 0.5}, {0, 0.5}, {0, 0.5}, {0, 0.5}});
  // Six differing bits and a luminance 0.1 away are still the same picture.
  const auto near = samples({{0x3f, 0.6}, {0x3f, 0.4}, {0, 0.5}, {0, 0.5}, {0, 0.5}});
  EXPECT_THAT(kinds(MovieComparator::compareModels(movie(3, {video(1, 1)}, {}, base), movie(3, {video(1, 1)}, {}, near))),
              ElementsAre("av.remuxed"));
  // 0x7f sets seven bits: one over the limit. That single sample makes the movie a content change,
  // and av.remuxed no longer appears.
  const auto seven = samples({{0x7f, 0.5}, {0, 0.5}, {0, 0.5}, {0, 0.5}, {0, 0.5}});
  const auto changes = MovieComparator::compareModels(movie(3, {video(1, 1)}, {}, base), movie(3, {video(1, 1)}, {}, seven));
  ASSERT_THAT(kinds(changes), ElementsAre("av.content"));
  // The summary counts differing sample pairs against the total, here 1 of 5.
  EXPECT_EQ(drevalonLocalized(changes[0].summary()), "The video content differs (1 of 5 sampled frames changed).");
  EXPECT_EQ(changes[0].confidence(), Confidence::likely);
  // 0.5 − 0.39 = 0.11 is past the 0.1 luminance limit, so the last pair alone is a content change.
  const auto darker = samples({{0, 0.5}, {0, 0.5}, {0, 0.5}, {0, 0.5}, {0, 0.39}});
  EXPECT_THAT(kinds(MovieComparator::compareModels(movie(3, {video(1, 1)}, {}, base), movie(3, {video(1, 1)}, {}, darker))),
              ElementsAre("av.content"));
}

TEST_F(MovieComparatorTest, UnequalOrNoSamplesGiveNoFrameChange) {
  const auto four = samples({{0, 0.5}, {0, 0.5}, {0, 0.5}, {0, 0.5}});
  // Four samples against five cannot be paired, so neither av.content nor av.remuxed comes out.
  // The sound-only pair with no samples gives no change of any kind.
  EXPECT_THAT(kinds(MovieComparator::compareModels(movie(3, {video(1, 1)}, {}, four), movie(3, {video(1, 1)}))),
              ElementsAre());
  EXPECT_THAT(kinds(MovieComparator::compareModels(movie(3, {sound()}, {}, {}), movie(3, {sound()}, {}, {}))),
              ElementsAre());
}

TEST_F(MovieComparatorTest, RecordsKeepTheirCategoriesAndImpacts) {
  // Each change record carries a fixed category, impact and confidence. The rules and verdicts
  // depend on these values.
  EXPECT_EQ(AnyChange(DurationChanged(1, 2)).category(), ChangeCategory::content);
  EXPECT_EQ(AnyChange(DurationChanged(1, 2)).impact(), ChangeImpact::major);
  EXPECT_EQ(AnyChange(CodecChanged("a", "b")).impact(), ChangeImpact::minor);
  EXPECT_EQ(AnyChange(ResolutionChanged("a", "b")).category(), ChangeCategory::structure);
  EXPECT_EQ(AnyChange(VideoMetadataChanged("t", "a", "b")).category(), ChangeCategory::metadata);
  EXPECT_EQ(AnyChange(Remuxed()).impact(), ChangeImpact::cosmetic);
  EXPECT_EQ(AnyChange(Remuxed()).confidence(), Confidence::likely);
  EXPECT_EQ(AnyChange(VideoContentChanged(1, 5)).category(), ChangeCategory::content);
  EXPECT_EQ(AnyChange(TracksChanged(TrackKind::audio, 1, 0)).category(), ChangeCategory::structure);
  EXPECT_EQ(AnyChange(MovieIncomplete(true)).impact(), ChangeImpact::major);
}

TEST(DurationTextTest, HoursMinutesSeconds) {
  // Durations print as hours:minutes:seconds with the fraction dropped. 3725.4 s is 3600 + 120 +
  // 5, giving 1:02:05.
  EXPECT_EQ(durationText(3.0), "0:00:03");
  EXPECT_EQ(durationText(3725.4), "1:02:05");
  // A negative duration prints its absolute value with a leading minus sign.
  EXPECT_EQ(durationText(-2.0), "-0:00:02");
  // Infinity and a value far too large to convert print as "?".
  EXPECT_EQ(durationText(std::numeric_limits<double>::infinity()), "?");
  EXPECT_EQ(durationText(1e300), "?");
}

// ---- Rules ------------------------------------------------------------------------------------------

ChangeFacts facts(std::vector<AnyChange> changes) {
  // Builds the facts the rules read from a result that carries the movie comparator's ID and the
  // given changes.
  CompareResult r;
  r.comparatorID = MovieComparator::staticID();
  r.changes = std::move(changes);
  return ChangeFacts(r);
}

TEST_F(MovieComparatorTest, RemuxedOnlyRuleAllowsCodecAndMetadataOnly) {
  // Remuxed plus a codec change fits the "looks unchanged" rule with specificity 13. It gives one
  // reason for each of the two changes.
  const auto e = RemuxedOnlyRule().evaluate(facts({Remuxed(), CodecChanged("avc1", "hvc1")}));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->ruleID.rawValue(), "av.remuxedOnly");
  EXPECT_EQ(e->specificity, 13);
  EXPECT_EQ(e->confidence, Confidence::likely);
  EXPECT_EQ(drevalonLocalized(e->headline),
            "The video looks unchanged \u2014 the file was re-encoded or its metadata was updated.");
  EXPECT_EQ(e->reasoning.size(), 2u);
  // A resolution change in the list turns down both rules.
  EXPECT_FALSE(RemuxedOnlyRule().evaluate(facts({Remuxed(), CodecChanged("a", "b"), ResolutionChanged("1×1", "2×2")})));
  EXPECT_FALSE(VideoStoryRule().evaluate(facts({Remuxed(), CodecChanged("a", "b"), ResolutionChanged("1×1", "2×2")})));
  // Without av.remuxed the frames were not shown to match, so a codec change alone does not fire
  // the rule.
  EXPECT_FALSE(RemuxedOnlyRule().evaluate(facts({CodecChanged("a", "b")})));
}

TEST_F(MovieComparatorTest, StoryRuleOnContentOrDurationWithFourReasons) {
  // A duration change keeps the "unchanged" rule from firing. The story rule then explains it with
  // the lower specificity of 3.
  EXPECT_FALSE(RemuxedOnlyRule().evaluate(facts({DurationChanged(3, 4), Remuxed()})));
  const auto e = VideoStoryRule().evaluate(facts({DurationChanged(3, 4), Remuxed()}));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->specificity, 3);
  EXPECT_EQ(drevalonLocalized(e->headline), "The video content changed.");
  const auto many = VideoStoryRule().evaluate(facts({VideoMetadataChanged("a", "1", "2"), VideoMetadataChanged("b", "1", "2"),
                                                     VideoMetadataChanged("c", "1", "2"), VideoMetadataChanged("d", "1", "2"),
                                                     VideoContentChanged(2, 5)}));
  ASSERT_TRUE(many);
  // Five changes produce only four reasons, because the story rule caps its reasoning at four
  // entries.
  EXPECT_EQ(many->reasoning.size(), 4u);
  // A metadata change alone starts no story.
  EXPECT_FALSE(VideoStoryRule().evaluate(facts({VideoMetadataChanged("a", "1", "2")})));
}

TEST(AVModuleTest, RegistersTheComparatorAndBothRules) {
  ComparatorRegistry registry;
  ExplanationRuleBook rules;
  // Registration adds one comparator and its two rules, keyed by the comparator ID "movie". The
  // rules come back in the order remuxedOnly, then story.
  AVModule::registerInto(registry, rules);
  ASSERT_EQ(registry.comparators().size(), 1u);
  const auto& d = registry.comparators()[0]->descriptor();
  EXPECT_EQ(d.id.rawValue(), "movie");
  EXPECT_EQ(d.priority, 5);
  // The supported types are matched as a list, so their order matters.
  EXPECT_EQ(d.supportedTypes, (std::vector<UTType>{UTType::movie(), UTType::video(), UTType::quickTimeMovie(),
                                                    UTType::mpeg4Movie()}));
  const auto pack = rules.rules(ComparatorID("movie"));
  ASSERT_EQ(pack.size(), 2u);
  EXPECT_EQ(pack[0]->id().rawValue(), "av.remuxedOnly");
  EXPECT_EQ(pack[1]->id().rawValue(), "av.story");
}

// ---- Whole comparisons of real files ------------------------------------------------------------------

struct ServiceRun {
  // Collects the stage key of each progress event, the last verdict and the text of any exception
  // thrown while the stream is drained.
  std::vector<std::string> progress;
  std::optional<Verdict> verdict;
  std::optional<std::string> error;
};

ServiceRun compareFiles(const std::filesystem::path& a, const std::filesystem::path& b) {
  ComparatorRegistry registry;
  // The core rules plus the AV module's rules are combined the same way the service would combine
  // them.
  ExplanationRuleBook rules = ExplanationRuleBook::core();
  AVModule::registerInto(registry, rules);
  const CompareService service(std::move(registry), std::move(rules), std::make_shared<ComparisonCache>(1 << 20));
  ServiceRun r;
  // Events are pulled one at a time until next() returns nothing. A read failure comes out of
  // next() as an exception, which is caught below.
  auto stream = service.compare(ComparisonItem::fromURL(a), ComparisonItem::fromURL(b), ComparisonOptions{});
  try {
    while (auto event = stream.next()) {
      if (event->progress()) r.progress.push_back(event->progress()->stage.key);
      if (event->verdict()) r.verdict = *event->verdict();
    }
  } catch (const std::exception& e) {
    r.error = e.what();
  }
  return r;
}

TEST_F(MovieComparatorTest, RemuxFromMP4ToMOVIsOnlyRepackaged) {
  const ServiceRun r = compareFiles(av_fixtures::movie("base.mp4"), av_fixtures::movie("base.mov"));
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  EXPECT_EQ(r.verdict->result.comparatorID.rawValue(), "movie");
  EXPECT_THAT(kinds(r.verdict->result.changes), ElementsAre("av.remuxed"));
  EXPECT_EQ(r.verdict->headline.key, "av.verdict.remuxedOnly");
  // A full run reports exactly two stages, reading and then frames.
  EXPECT_THAT(r.progress, ElementsAre("av.progress.reading", "av.progress.frames"));
}

TEST_F(MovieComparatorTest, DifferentPicturesAreAContentChange) {
  const ServiceRun r = compareFiles(av_fixtures::movie("base.mp4"), av_fixtures::movie("other.mp4"));
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  ASSERT_THAT(kinds(r.verdict->result.changes), ElementsAre("av.content"));
  // Real frames can differ in any number of the five samples, so only "at least one" is checked.
  EXPECT_GE(r.verdict->result.changes[0].as<VideoContentChanged>()->differingSamples(), 1);
  EXPECT_EQ(r.verdict->headline.key, "av.verdict.contentChanged");
}

TEST_F(MovieComparatorTest, TitleChangeIsOneMetadataChange) {
  const ServiceRun r = compareFiles(av_fixtures::movie("titled.mp4"), av_fixtures::movie("retitled.mp4"));
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  EXPECT_THAT(kinds(r.verdict->result.changes), ElementsAre("av.metadata", "av.remuxed"));
  // The title change is a metadata change, which the "unchanged" rule allows, so the verdict is
  // still remuxedOnly.
  EXPECT_EQ(r.verdict->headline.key, "av.verdict.remuxedOnly");
}

TEST_F(MovieComparatorTest, SoundOnlyPairHasNoFrameChange) {
  const ServiceRun r = compareFiles(av_fixtures::movie("tone.mp4"), av_fixtures::movie("tone2.mp4"));
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  // Two sound-only files have no frame samples and the same track counts, so the result has no
  // changes at all and no av.remuxed.
  EXPECT_THAT(kinds(r.verdict->result.changes), ElementsAre());
}

TEST_F(MovieComparatorTest, UnreadableSideFailsTheComparisonWithItsReason) {
  test_support::TempDir dir;
  std::ofstream(dir.path() / "broken.mov") << "not a movie at all";
  const ServiceRun r = compareFiles(av_fixtures::movie("base.mp4"), dir.path() / "broken.mov");
  ASSERT_TRUE(r.error);
  // The error names the file and its side, so a user can tell which input failed.
  EXPECT_NE(r.error->find("broken.mov (After): cannot be read as a movie"), std::string::npos) << *r.error;
}

TEST_F(MovieComparatorTest, SoundRemovedOrAddedIsATrackChange) {
  // One file drops the sound track and the other adds a second one. Both change only the audio
  // count, so each gives the same verdict.
  for (const char* other : {"silent.mp4", "two-tones.mp4"}) {
    const ServiceRun r = compareFiles(av_fixtures::movie("base.mp4"), av_fixtures::movie(other));
    ASSERT_TRUE(r.verdict) << other << ": " << r.error.value_or("");
    EXPECT_THAT(kinds(r.verdict->result.changes), ElementsAre("av.trackChanged", "av.remuxed")) << other;
    EXPECT_EQ(r.verdict->headline.key, "av.verdict.tracksChanged") << other;
  }
}

TEST_F(MovieComparatorTest, AMovieCutOffSaysSo) {
  test_support::TempDir dir;
  // faststart.mp4 keeps its movie header at the front. Cutting the file to 60 % therefore leaves a
  // readable header whose media data is partly missing, which is read as incomplete rather than
  // refused.
  std::ifstream in(av_fixtures::movie("faststart.mp4"), std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bytes.resize(bytes.size() * 6 / 10);
  const auto cut = dir.path() / "cut.mp4";
  std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const ServiceRun r = compareFiles(av_fixtures::movie("faststart.mp4"), cut);
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  ASSERT_FALSE(r.verdict->result.changes.empty());
  EXPECT_EQ(r.verdict->result.changes[0].kind().rawValue(), "av.incomplete");
  // The verdict headline is the incomplete change's own key for the After side.
  EXPECT_EQ(r.verdict->headline.key, "av.change.incompleteAfter");
  // The intact file is not taken for a damaged one.
  const ServiceRun same = compareFiles(av_fixtures::movie("base.mp4"), av_fixtures::movie("faststart.mp4"));
  ASSERT_TRUE(same.verdict) << same.error.value_or("");
  // The same pictures laid out with the header at the front compare as only remuxed, so layout
  // alone is not mistaken for damage.
  EXPECT_THAT(kinds(same.verdict->result.changes), ElementsAre("av.remuxed"));
}

}  // namespace
}  // namespace drevalon
