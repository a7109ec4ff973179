/*
 * Tests the core change model: the Change interface and its type-erased AnyChange wrapper, and the
 * ChangeRecord template that fixes kind, category and impact at compile time. It also covers
 * ChangeCollector with its limit and dropped-change counts, capChanges, and the ChangeFacts counts
 * that rules read from a CompareResult. Further cases check the JSON forms of identifiers, enums,
 * ChangeLocation and ChangeDetail, and that decoding rejects wrong shapes and out-of-range numbers
 * with DecodingError. The sample types override different subsets of Change, so both the defaults
 * and a per-instance kind can be observed.
 */
#include "core/change.h"
#include "core/change_record.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/decoding_error.h"
#include "core/explanation.h"
#include "core/localization.h"

namespace drevalon {
namespace {

// Overrides only summary and the kind, category and impact members, so confidence, location and
// details keep Change's defaults.
struct SampleChange : Change {
  static ChangeKind staticKind() { return ChangeKind("sample.thing"); }
  ChangeKind typeKind() const override { return staticKind(); }
  ChangeCategory category() const override { return ChangeCategory::content; }
  ChangeImpact impact() const override { return ChangeImpact::minor; }
  LocalizedStringResource summary() const override { return coreResource("sample.change.thing", "Thing %lld.", {value}); }
  std::int64_t value = 0;
};

// typeKind stays "sample.added" for the type while kind follows the instance, so a removed
// instance reports "sample.removed"; it also overrides confidence, location and details.
struct AddedOrRemoved : Change {
  static ChangeKind staticKind() { return ChangeKind("sample.added"); }
  ChangeKind typeKind() const override { return staticKind(); }
  ChangeKind kind() const override { return added ? staticKind() : ChangeKind("sample.removed"); }
  ChangeCategory category() const override { return ChangeCategory::structure; }
  ChangeImpact impact() const override { return ChangeImpact::major; }
  Confidence confidence() const override { return Confidence::likely; }
  LocalizedStringResource summary() const override { return coreResource("sample.change.added", "Added."); }
  std::optional<ChangeLocation> location() const override { return ChangeLocation::index(3); }
  std::vector<ChangeDetail> details() const override { return {{"size", "1", "2"}}; }
  bool added = true;
};

// The kind lives in a static inline member so it can serve as a ChangeRecord template argument.
struct SampleKinds {
  static inline const ChangeKind moved{"sample.moved"};
};

class SampleMoved final : public ChangeRecord<SampleKinds::moved, ChangeCategory::structure, ChangeImpact::cosmetic> {
 public:
  LocalizedStringResource summary() const override { return coreResource("sample.change.moved", "Moved."); }
};

TEST(ChangeRecordTest, TheTypeFixesKindCategoryAndImpact) {
  AnyChange c = SampleMoved();
  EXPECT_EQ(c.kind(), ChangeKind("sample.moved"));
  EXPECT_EQ(SampleMoved::staticKind(), ChangeKind("sample.moved"));
  EXPECT_EQ(c.category(), ChangeCategory::structure);
  EXPECT_EQ(c.impact(), ChangeImpact::cosmetic);
  EXPECT_EQ(c.confidence(), Confidence::certain);
  // changesOf keeps only the SampleMoved entry of the two.
  EXPECT_EQ(changesOf<SampleMoved>({c, SampleChange{}}).size(), 1u);
}

TEST(ChangeCollectorTest, RefusesPastTheLimitAndMarksTheListTruncated) {
  // With a limit of 2, appends succeed until two changes are held.
  ChangeCollector changes(2);
  EXPECT_TRUE(changes.append(SampleMoved()));
  EXPECT_FALSE(changes.truncated());
  EXPECT_TRUE(changes.append(std::vector<AnyChange>{SampleMoved()}));
  EXPECT_TRUE(changes.full());
  EXPECT_FALSE(changes.truncated());  // exactly at the limit nothing was lost
  // A third append is refused, and only now is the list truncated.
  EXPECT_FALSE(changes.append(SampleMoved()));
  EXPECT_TRUE(changes.truncated());
  // take hands back the two changes held.
  EXPECT_EQ(changes.take().size(), 2u);
  EXPECT_GE(kMaximumChangeCount, 1'000'000u);
}

TEST(ChangeCollectorTest, CountsWhatItDropsByKindSoRulesSeeEveryChange) {
  ChangeCollector changes(2);
  changes.append(SampleMoved());
  changes.append(SampleChange{});
  AddedOrRemoved removed;
  removed.added = false;
  // A refused append is counted under the instance's kind, not its type's.
  EXPECT_FALSE(changes.append(removed));     // built, refused, counted as "sample.removed"
  changes.drop<SampleMoved>(5);              // found but never built
  changes.drop<SampleMoved>(0);              // nothing: neither counted nor truncating
  CompareResult result;
  // Kept changes go to result.changes and the dropped counts to result.dropped, in the order each
  // kind was first dropped; truncated is set.
  changes.moveInto(result);
  EXPECT_TRUE(result.truncated);
  ASSERT_EQ(result.changes.size(), 2u);
  ASSERT_EQ(result.dropped.size(), 2u);
  EXPECT_EQ(result.dropped[0].kind, ChangeKind("sample.removed"));
  EXPECT_EQ(result.dropped[0].count, 1);
  EXPECT_EQ(result.dropped[0].impact, ChangeImpact::major);
  EXPECT_EQ(result.dropped[1].kind, SampleMoved::staticKind());
  EXPECT_EQ(result.dropped[1].count, 5);
  EXPECT_EQ(result.dropped[1].category, ChangeCategory::structure);

  const ChangeFacts facts(result);
  // One kept SampleMoved plus five dropped ones.
  EXPECT_EQ(facts.count(SampleMoved::staticKind()), 6);
  EXPECT_EQ(facts.count(ChangeKind("sample.removed")), 1);
  // Structure counts 1 kept moved, 1 refused removed and 5 dropped moved; the kept SampleChange is
  // content.
  EXPECT_EQ(facts.count(ChangeCategory::structure), 7);
  // Two kept, one refused and five dropped make eight.
  EXPECT_EQ(facts.totalCount(), 8);
  // major comes from the refused removal, which never reached the change list.
  EXPECT_EQ(facts.maxImpact(), ChangeImpact::major);
  // Returns false because the dropped "sample.removed" counts as present.
  EXPECT_FALSE(facts.only(std::set<ChangeKind>{SampleMoved::staticKind(), SampleChange::staticKind()}));
}

// Dropping one change flags the list incomplete even with nine free places, and full stays false.
TEST(ChangeCollectorTest, DropWithRoomLeftStillMarksTheListIncomplete) {
  ChangeCollector changes(10);
  changes.drop<SampleMoved>(1);
  EXPECT_TRUE(changes.truncated());
  EXPECT_FALSE(changes.full());
}

TEST(CapChangesTest, CutsAResultPastTheLimitAndCountsWhatWasCut) {
  CompareResult result;
  const AnyChange moved = SampleMoved();
  result.changes = {moved, SampleChange{}, moved, moved};
  // Four changes fit a limit of 4, so nothing is cut.
  EXPECT_FALSE(capChanges(result, 4));
  EXPECT_FALSE(result.truncated);
  // A limit of 1 keeps the first change, a SampleMoved, and counts the cut ones by kind in order
  // of first cut: one SampleChange, then two SampleMoved.
  EXPECT_TRUE(capChanges(result, 1));
  EXPECT_TRUE(result.truncated);
  ASSERT_EQ(result.changes.size(), 1u);
  EXPECT_EQ(result.changes[0].kind(), SampleMoved::staticKind());
  ASSERT_EQ(result.dropped.size(), 2u);
  EXPECT_EQ(result.dropped[0].kind, SampleChange::staticKind());
  EXPECT_EQ(result.dropped[0].count, 1);
  EXPECT_EQ(result.dropped[1].count, 2);
  // One kept plus three counted as dropped.
  EXPECT_EQ(ChangeFacts(result).totalCount(), 4);
}

TEST(ChangeKindTest, DomainIsTheTextBeforeTheFirstDot) {
  // With no dot the domain is the whole text; a leading dot or empty text gives an empty domain.
  const std::pair<const char*, const char*> cases[] = {
      {"core.fileSize", "core"}, {"a.b.c", "a"}, {"nodot", "nodot"}, {".lead", ""}, {"", ""}};
  for (auto [raw, domain] : cases) EXPECT_EQ(ChangeKind(raw).domain(), domain) << raw;
  EXPECT_EQ(ChangeKind("x.y"), ChangeKind::fromRawValue("x.y"));
  // A ChangeKind encodes as a bare JSON string.
  EXPECT_EQ(nlohmann::json(ChangeKind("x.y")).dump(), "\"x.y\"");
}

TEST(IdentifierCodingTest, ComparatorAndRuleIDsAreSingleJSONStrings) {
  EXPECT_EQ(nlohmann::json(ComparatorID("json")).dump(), "\"json\"");
  EXPECT_EQ(nlohmann::json(RuleID("structured.story")).dump(), "\"structured.story\"");
  EXPECT_EQ(nlohmann::json::parse("\"table\"").get<ComparatorID>(), ComparatorID("table"));
  EXPECT_EQ(nlohmann::json::parse("\"core.identical\"").get<RuleID>(), RuleID("core.identical"));
  // Objects, arrays, numbers and null are all rejected; only a bare string decodes.
  for (const char* wrong : {"{\"rawValue\":\"json\"}", "[\"json\"]", "7", "null"}) {
    EXPECT_THROW(nlohmann::json::parse(wrong).get<ComparatorID>(), DecodingError) << wrong;
    EXPECT_THROW(nlohmann::json::parse(wrong).get<RuleID>(), DecodingError) << wrong;
  }
}

TEST(ChangeEnumsTest, RawValuesAndOrdering) {
  EXPECT_EQ(changeCategoryFromRawValue("content"), ChangeCategory::content);
  // Raw values match case-sensitively.
  EXPECT_EQ(changeCategoryFromRawValue("Content"), std::nullopt);
  ASSERT_EQ(std::size(kAllChangeCategories), 4u);
  EXPECT_STREQ(rawValue(kAllChangeCategories[3]), "cosmetic");
  // Impacts decode only from 0 to 3.
  EXPECT_EQ(changeImpactFromRawValue(4), std::nullopt);
  EXPECT_EQ(changeImpactFromRawValue(-1), std::nullopt);
  EXPECT_EQ(changeImpactFromRawValue(3), ChangeImpact::major);
  EXPECT_LT(ChangeImpact::minor, ChangeImpact::major);
  EXPECT_LT(ChangeImpact::none, ChangeImpact::cosmetic);
  EXPECT_EQ(confidenceFromRawValue(3), std::nullopt);
  EXPECT_LT(Confidence::possible, Confidence::certain);
}

TEST(ChangeEnumsTest, DecodingRejectsUnknownValues) {
  EXPECT_THROW(nlohmann::json("Content").get<ChangeCategory>(), DecodingError);
  EXPECT_THROW(nlohmann::json(4).get<ChangeImpact>(), DecodingError);
  EXPECT_THROW(nlohmann::json(1.5).get<ChangeImpact>(), DecodingError);
  EXPECT_THROW(nlohmann::json("2").get<Confidence>(), DecodingError);
  // Integral numbers decode, and 2.0 counts as integral; 1.5 above does not.
  EXPECT_EQ(nlohmann::json(2).get<Confidence>(), Confidence::certain);
  EXPECT_EQ(nlohmann::json(2.0).get<Confidence>(), Confidence::certain);
  // 2^63 must not wrap around to a valid negative or small value.
  EXPECT_THROW(nlohmann::json::parse("9223372036854775808").get<ChangeImpact>(), DecodingError);
  // This is 2^64 + 2, which taken modulo 2^64 would be 2, a valid impact.
  EXPECT_THROW(nlohmann::json::parse("18446744073709551618").get<ChangeImpact>(), DecodingError);
  EXPECT_EQ(nlohmann::json("metadata").get<ChangeCategory>(), ChangeCategory::metadata);
}

TEST(ChangeLocationTest, TextForms) {
  EXPECT_EQ(ChangeLocation::index(7).description(), "#7");
  EXPECT_EQ(ChangeLocation::page(3).description(), "page 3");
  EXPECT_EQ(ChangeLocation::paragraph(0).description(), "paragraph 0");
  EXPECT_EQ(ChangeLocation::row(-2).description(), "row -2");
  EXPECT_EQ(ChangeLocation::keyPath("$.a[0]").description(), "$.a[0]");
  EXPECT_EQ(ChangeLocation::named("x").description(), "x");
  // With the same text, a keyPath and a named location still do not compare equal.
  EXPECT_NE(ChangeLocation::keyPath("x"), ChangeLocation::named("x"));
  // The case takes part in the hash, so page 1 and row 1 differ.
  EXPECT_NE(std::hash<ChangeLocation>()(ChangeLocation::page(1)), std::hash<ChangeLocation>()(ChangeLocation::row(1)));
}

TEST(ChangeLocationTest, JSONRoundTripAndKeyCountErrors) {
  // The case name is the single key, and the payload sits under "_0".
  EXPECT_EQ(locationToJSON(ChangeLocation::index(7)).dump(), R"({"index":{"_0":7}})");
  for (const auto& location : {ChangeLocation::page(1), ChangeLocation::keyPath("$.k"), ChangeLocation::relativePath("a/b"),
                               ChangeLocation::paragraph(2), ChangeLocation::row(3), ChangeLocation::index(4),
                               ChangeLocation::named("n")}) {
    EXPECT_EQ(locationFromJSON(locationToJSON(location)), location) << location.description();
  }
  // Two known keys, no key, or only an unknown key all fail with the same error.
  for (const char* bad : {R"({"page":{"_0":1},"row":{"_0":2}})", R"({})", R"({"other":{"_0":1}})"}) {
    try {
      locationFromJSON(nlohmann::json::parse(bad));
      ADD_FAILURE() << bad;
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.kind(), DecodingError::Kind::typeMismatch);
      EXPECT_STREQ(e.what(), "Invalid number of keys found, expected one.");
    }
  }
  // An unknown key beside exactly one known case is ignored.
  EXPECT_EQ(locationFromJSON(nlohmann::json::parse(R"({"row":{"_0":5},"extra":1})")), ChangeLocation::row(5));
  EXPECT_THROW(locationFromJSON(nlohmann::json::parse(R"({"row":{"_0":"5"}})")), DecodingError);
  // The payload must be an integer under "_0"; a string or a missing "_0" is rejected.
  EXPECT_THROW(locationFromJSON(nlohmann::json::parse(R"({"row":{}})")), DecodingError);
}

TEST(ChangeDetailTest, JSONOmitsAbsentValuesAndAcceptsNull) {
  ChangeDetail d{"size", std::nullopt, "2"};
  // An absent old value is left out, not written as null.
  EXPECT_EQ(nlohmann::json(d).dump(), R"({"name":"size","new":"2"})");
  auto decoded = nlohmann::json::parse(R"({"name":"n","old":null,"new":"x"})").get<ChangeDetail>();
  EXPECT_EQ(decoded, (ChangeDetail{"n", std::nullopt, "x"}));
  // name is required.
  EXPECT_THROW(nlohmann::json::parse(R"({"old":"a"})").get<ChangeDetail>(), DecodingError);
  // Old and new enter the hash by position, so swapping them changes it.
  EXPECT_NE(std::hash<ChangeDetail>()(ChangeDetail{"a", "x", std::nullopt}),
            std::hash<ChangeDetail>()(ChangeDetail{"a", std::nullopt, "x"}));
}

TEST(AnyChangeTest, ForwardsOverridesAndDefaults) {
  AddedOrRemoved removed;
  removed.added = false;
  std::vector<AnyChange> list{SampleChange{}, removed, SampleChange{}};
  // AnyChange forwards to the overrides, including the instance-dependent kind.
  EXPECT_EQ(list[1].kind(), ChangeKind("sample.removed"));
  EXPECT_EQ(list[1].confidence(), Confidence::likely);
  EXPECT_EQ(list[1].location(), ChangeLocation::index(3));
  EXPECT_EQ(list[1].details().size(), 1u);
  // These are the defaults from Change: certain confidence, no location, no details.
  EXPECT_EQ(list[0].confidence(), Confidence::certain);
  EXPECT_EQ(list[0].location(), std::nullopt);
  EXPECT_TRUE(list[0].details().empty());
  // as<T> gives nullptr when the held type differs.
  EXPECT_EQ(list[0].as<AddedOrRemoved>(), nullptr);
  ASSERT_NE(list[1].as<AddedOrRemoved>(), nullptr);
  // Two of the three are SampleChange; an empty list gives none.
  EXPECT_EQ(changesOf<SampleChange>(list).size(), 2u);
  EXPECT_TRUE(changesOf<SampleChange>({}).empty());
}

}  // namespace
}  // namespace drevalon
