// The movie comparator on models (thresholds, order, what is left uncompared), the two rules,
// the registration, and whole comparisons of real files through a CompareService.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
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

MovieModel::Track video(std::int64_t w, std::int64_t h, std::string codec = "avc1", double fps = 25) {
  return MovieModel::Track{"vide", std::move(codec), w, h, fps};
}
MovieModel::Track sound() { return MovieModel::Track{"soun", "mp4a", 0, 0, 0}; }

std::vector<MovieModel::FrameSample> samples(std::initializer_list<std::pair<std::uint64_t, double>> values) {
  std::vector<MovieModel::FrameSample> out;
  for (auto [h, l] : values) out.push_back({h, l});
  return out;
}

MovieModel movie(double duration, std::vector<MovieModel::Track> tracks = {video(1920, 1080)},
                 std::map<std::string, std::string> metadata = {},
                 std::vector<MovieModel::FrameSample> frames = samples({{0, 0.5}, {0, 0.5}, {0, 0.5}, {0, 0.5}, {0, 0.5}})) {
  return MovieModel{duration, std::move(tracks), std::move(metadata), std::move(frames)};
}

std::vector<std::string> kinds(const std::vector<AnyChange>& changes) {
  std::vector<std::string> out;
  for (const auto& c : changes) out.push_back(c.kind().rawValue());
  return out;
}

class MovieComparatorTest : public ::testing::Test {
 protected:
  void SetUp() override { DrevalonLocale::setCurrent(Locale("en")); }
  void TearDown() override { DrevalonLocale::resetForTesting(); }
};

TEST_F(MovieComparatorTest, DurationNeedsMoreThanHalfASecond) {
  EXPECT_THAT(kinds(MovieComparator::compareModels(movie(3.0), movie(3.5))), ElementsAre("av.remuxed"));
  const auto changes = MovieComparator::compareModels(movie(3.0), movie(3.51));
  ASSERT_THAT(kinds(changes), ElementsAre("av.duration", "av.remuxed"));
  EXPECT_EQ(drevalonLocalized(changes[0].summary()), "Duration changed from 0:00:03 to 0:00:04.");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THAT(kinds(MovieComparator::compareModels(movie(nan), movie(3.0))), ElementsAre("av.remuxed"));
}

TEST_F(MovieComparatorTest, FirstVideoTracksGiveCodecThenResolution) {
  const auto changes = MovieComparator::compareModels(movie(3, {sound(), video(1920, 1080, "avc1"), video(10, 10)}),
                                                      movie(3, {video(1280, 720, "hvc1")}));
  ASSERT_THAT(kinds(changes), ElementsAre("av.codec", "av.resolution", "av.remuxed"));
  EXPECT_EQ(drevalonLocalized(changes[0].summary()), "Video codec changed from avc1 to hvc1.");
  const auto* resolution = changes[1].as<ResolutionChanged>();
  ASSERT_NE(resolution, nullptr);
  EXPECT_EQ(resolution->old(), "1920\u00D71080");
  EXPECT_EQ(resolution->new_(), "1280\u00D7720");
}

TEST_F(MovieComparatorTest, NoVideoTrackOnOneSideMeansNoTrackChange) {
  EXPECT_THAT(kinds(MovieComparator::compareModels(movie(3, {sound()}, {}, {}), movie(3, {video(1280, 720, "hvc1")}))),
              ElementsAre());
}

TEST_F(MovieComparatorTest, FrameRateAndOtherTracksAreNotCompared) {
  EXPECT_THAT(kinds(MovieComparator::compareModels(movie(3, {video(640, 480, "avc1", 25)}),
                                                   movie(3, {video(640, 480, "avc1", 30), sound(), sound()}))),
              ElementsAre("av.remuxed"));
}

TEST_F(MovieComparatorTest, MetadataFieldsInKeyOrderWithAbsentValues) {
  const auto changes = MovieComparator::compareModels(
      movie(3, {video(1, 1)}, {{"title", "A"}, {"artist", "X"}, {"album", "Same"}}),
      movie(3, {video(1, 1)}, {{"title", "B"}, {"album", "Same"}, {"copyrights", "C"}}));
  ASSERT_THAT(kinds(changes), ElementsAre("av.metadata", "av.metadata", "av.metadata", "av.remuxed"));
  std::vector<ChangeDetail> details;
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
  const auto seven = samples({{0x7f, 0.5}, {0, 0.5}, {0, 0.5}, {0, 0.5}, {0, 0.5}});
  const auto changes = MovieComparator::compareModels(movie(3, {video(1, 1)}, {}, base), movie(3, {video(1, 1)}, {}, seven));
  ASSERT_THAT(kinds(changes), ElementsAre("av.content"));
  EXPECT_EQ(drevalonLocalized(changes[0].summary()), "The video content differs (1 of 5 sampled frames changed).");
  EXPECT_EQ(changes[0].confidence(), Confidence::likely);
  const auto darker = samples({{0, 0.5}, {0, 0.5}, {0, 0.5}, {0, 0.5}, {0, 0.39}});
  EXPECT_THAT(kinds(MovieComparator::compareModels(movie(3, {video(1, 1)}, {}, base), movie(3, {video(1, 1)}, {}, darker))),
              ElementsAre("av.content"));
}

TEST_F(MovieComparatorTest, UnequalOrNoSamplesGiveNoFrameChange) {
  const auto four = samples({{0, 0.5}, {0, 0.5}, {0, 0.5}, {0, 0.5}});
  EXPECT_THAT(kinds(MovieComparator::compareModels(movie(3, {video(1, 1)}, {}, four), movie(3, {video(1, 1)}))),
              ElementsAre());
  EXPECT_THAT(kinds(MovieComparator::compareModels(movie(3, {sound()}, {}, {}), movie(3, {sound()}, {}, {}))),
              ElementsAre());
}

TEST_F(MovieComparatorTest, RecordsKeepTheirCategoriesAndImpacts) {
  EXPECT_EQ(AnyChange(DurationChanged(1, 2)).category(), ChangeCategory::content);
  EXPECT_EQ(AnyChange(DurationChanged(1, 2)).impact(), ChangeImpact::major);
  EXPECT_EQ(AnyChange(CodecChanged("a", "b")).impact(), ChangeImpact::minor);
  EXPECT_EQ(AnyChange(ResolutionChanged("a", "b")).category(), ChangeCategory::structure);
  EXPECT_EQ(AnyChange(VideoMetadataChanged("t", "a", "b")).category(), ChangeCategory::metadata);
  EXPECT_EQ(AnyChange(Remuxed()).impact(), ChangeImpact::cosmetic);
  EXPECT_EQ(AnyChange(Remuxed()).confidence(), Confidence::likely);
  EXPECT_EQ(AnyChange(VideoContentChanged(1, 5)).category(), ChangeCategory::content);
}

TEST(DurationTextTest, HoursMinutesSeconds) {
  EXPECT_EQ(durationText(3.0), "0:00:03");
  EXPECT_EQ(durationText(3725.4), "1:02:05");
  EXPECT_EQ(durationText(-2.0), "-0:00:02");
  EXPECT_EQ(durationText(std::numeric_limits<double>::infinity()), "?");
  EXPECT_EQ(durationText(1e300), "?");
}

// ---- Rules ------------------------------------------------------------------------------------------

ChangeFacts facts(std::vector<AnyChange> changes) {
  CompareResult r;
  r.comparatorID = MovieComparator::staticID();
  r.changes = std::move(changes);
  return ChangeFacts(r);
}

TEST_F(MovieComparatorTest, RemuxedOnlyRuleAllowsCodecAndMetadataOnly) {
  const auto e = RemuxedOnlyRule().evaluate(facts({Remuxed(), CodecChanged("avc1", "hvc1")}));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->ruleID.rawValue(), "av.remuxedOnly");
  EXPECT_EQ(e->specificity, 13);
  EXPECT_EQ(e->confidence, Confidence::likely);
  EXPECT_EQ(drevalonLocalized(e->headline),
            "The video looks unchanged \u2014 the file was re-encoded or its metadata was updated.");
  EXPECT_EQ(e->reasoning.size(), 2u);
  EXPECT_FALSE(RemuxedOnlyRule().evaluate(facts({Remuxed(), CodecChanged("a", "b"), ResolutionChanged("1×1", "2×2")})));
  EXPECT_FALSE(VideoStoryRule().evaluate(facts({Remuxed(), CodecChanged("a", "b"), ResolutionChanged("1×1", "2×2")})));
  EXPECT_FALSE(RemuxedOnlyRule().evaluate(facts({CodecChanged("a", "b")})));
}

TEST_F(MovieComparatorTest, StoryRuleOnContentOrDurationWithFourReasons) {
  EXPECT_FALSE(RemuxedOnlyRule().evaluate(facts({DurationChanged(3, 4), Remuxed()})));
  const auto e = VideoStoryRule().evaluate(facts({DurationChanged(3, 4), Remuxed()}));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->specificity, 3);
  EXPECT_EQ(drevalonLocalized(e->headline), "The video content changed.");
  const auto many = VideoStoryRule().evaluate(facts({VideoMetadataChanged("a", "1", "2"), VideoMetadataChanged("b", "1", "2"),
                                                     VideoMetadataChanged("c", "1", "2"), VideoMetadataChanged("d", "1", "2"),
                                                     VideoContentChanged(2, 5)}));
  ASSERT_TRUE(many);
  EXPECT_EQ(many->reasoning.size(), 4u);
  EXPECT_FALSE(VideoStoryRule().evaluate(facts({VideoMetadataChanged("a", "1", "2")})));
}

TEST(AVModuleTest, RegistersTheComparatorAndBothRules) {
  ComparatorRegistry registry;
  ExplanationRuleBook rules;
  AVModule::registerInto(registry, rules);
  ASSERT_EQ(registry.comparators().size(), 1u);
  const auto& d = registry.comparators()[0]->descriptor();
  EXPECT_EQ(d.id.rawValue(), "movie");
  EXPECT_EQ(d.priority, 5);
  EXPECT_EQ(d.supportedTypes, (std::vector<UTType>{UTType::movie(), UTType::video(), UTType::quickTimeMovie(),
                                                    UTType::mpeg4Movie()}));
  const auto pack = rules.rules(ComparatorID("movie"));
  ASSERT_EQ(pack.size(), 2u);
  EXPECT_EQ(pack[0]->id().rawValue(), "av.remuxedOnly");
  EXPECT_EQ(pack[1]->id().rawValue(), "av.story");
}

// ---- Whole comparisons of real files ------------------------------------------------------------------

struct ServiceRun {
  std::vector<std::string> progress;
  std::optional<Verdict> verdict;
  std::optional<std::string> error;
};

ServiceRun compareFiles(const std::filesystem::path& a, const std::filesystem::path& b) {
  ComparatorRegistry registry;
  ExplanationRuleBook rules = ExplanationRuleBook::core();
  AVModule::registerInto(registry, rules);
  const CompareService service(std::move(registry), std::move(rules), std::make_shared<ComparisonCache>(1 << 20));
  ServiceRun r;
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
  EXPECT_THAT(r.progress, ElementsAre("av.progress.reading", "av.progress.frames"));
}

TEST_F(MovieComparatorTest, DifferentPicturesAreAContentChange) {
  const ServiceRun r = compareFiles(av_fixtures::movie("base.mp4"), av_fixtures::movie("other.mp4"));
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  ASSERT_THAT(kinds(r.verdict->result.changes), ElementsAre("av.content"));
  EXPECT_GE(r.verdict->result.changes[0].as<VideoContentChanged>()->differingSamples(), 1);
  EXPECT_EQ(r.verdict->headline.key, "av.verdict.contentChanged");
}

TEST_F(MovieComparatorTest, TitleChangeIsOneMetadataChange) {
  const ServiceRun r = compareFiles(av_fixtures::movie("titled.mp4"), av_fixtures::movie("retitled.mp4"));
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  EXPECT_THAT(kinds(r.verdict->result.changes), ElementsAre("av.metadata", "av.remuxed"));
  EXPECT_EQ(r.verdict->headline.key, "av.verdict.remuxedOnly");
}

TEST_F(MovieComparatorTest, SoundOnlyPairHasNoFrameChange) {
  const ServiceRun r = compareFiles(av_fixtures::movie("tone.mp4"), av_fixtures::movie("tone2.mp4"));
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  EXPECT_THAT(kinds(r.verdict->result.changes), ElementsAre());
}

TEST_F(MovieComparatorTest, UnreadableSideFailsTheComparisonWithItsReason) {
  test_support::TempDir dir;
  std::ofstream(dir.path() / "broken.mov") << "not a movie at all";
  const ServiceRun r = compareFiles(av_fixtures::movie("base.mp4"), dir.path() / "broken.mov");
  ASSERT_TRUE(r.error);
  EXPECT_NE(r.error->find("broken.mov: cannot be read as a movie"), std::string::npos) << *r.error;
}

}  // namespace
}  // namespace drevalon
