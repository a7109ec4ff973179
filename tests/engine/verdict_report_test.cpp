/*
 * Exercises VerdictReport, the flat snapshot of a Verdict that stores enums as words or integers,
 * locations as text and elapsed time as seconds, resolving localized texts under the locale
 * current at construction. encoded() writes pretty-printed JSON with byte-sorted keys and leaves
 * out absent optionals, and decode() reads such text back, so a report survives a round trip
 * unchanged. richVerdict supplies one verdict that touches most fields, and validDocument turns
 * its encoding into a JSON tree that each parameterized decode case mutates before expecting
 * success or one DecodingError kind. Decoding tolerates unknown keys, unknown words, integers
 * outside the known levels and other format versions, but refuses missing or null required values,
 * wrong JSON types and numbers that are not whole or do not fit.
 */
#include "engine/report/verdict_report.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "core/decoding_error.h"
#include "core/localization.h"
#include "platform/unicode.h"
#include "verdict_fixtures.h"

namespace drevalon {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Four changes, one per location alternative (paragraph, index, page, none) and two categories;
// the first overrides impact, confidence and details so they differ from the defaults the other
// three keep, which the report encodes as impact 2 and confidence 2.
Verdict richVerdict() {
  fixtures::FixtureChange moved = fixtures::change("text.paragraphMoved", "A paragraph moved.", ChangeLocation::paragraph(4),
                                                   ChangeCategory::structure);
  // The report encodes these as impact 3 and confidence 0, which the first test checks.
  moved.impactValue = ChangeImpact::major;
  moved.confidenceValue = Confidence::possible;
  // One detail with both values, one with neither and one with only a new value, so the encoding
  // test can check that absent values are left out rather than written as null.
  moved.detailsValue = {ChangeDetail{"from", "3", "4"}, ChangeDetail{"note", std::nullopt, std::nullopt},
                        ChangeDetail{"added", std::nullopt, "x"}};
  Verdict v = fixtures::verdict({moved, fixtures::change("json.valueChanged", "A value changed.", ChangeLocation::index(7)),
                                 fixtures::change("pdf.pageAdded", "A page was added.", ChangeLocation::page(3)),
                                 fixtures::change("meta.other", "Other.", std::nullopt, ChangeCategory::metadata)},
                                {"First reason.", "Second reason."}, "Paragraphs moved.");
  v.confidence = Confidence::certain;
  // Its rule ID and its text both contain "insight", so finding no "insight" in the encoded report
  // shows neither was carried over.
  v.insights.push_back(Explanation{RuleID("x.insight"), fixtures::text("An insight."), Confidence::likely, {}, 1, 0});
  v.result.identical = false;
  // Both flags are set explicitly so the report test checks them against known values.
  v.result.truncated = true;
  return v;
}

TEST(VerdictReportTest, BuiltFromAVerdict) {
  const VerdictReport report(richVerdict());
  EXPECT_EQ(report.formatVersion, 1);
  EXPECT_EQ(VerdictReport::currentFormatVersion, 1);
  EXPECT_EQ(report.headline, "Paragraphs moved.");
  EXPECT_EQ(report.confidence, "certain");
  EXPECT_EQ(report.comparator, "text");
  EXPECT_FALSE(report.identical);
  EXPECT_TRUE(report.truncated);
  EXPECT_DOUBLE_EQ(report.elapsedSeconds, 0.25);
  EXPECT_EQ(report.reasoning, (std::vector<std::string>{"First reason.", "Second reason."}));
  // Item compares name, content type, byte size and the 64-character digest as one value, all
  // taken from the fixture's before item.
  EXPECT_EQ(report.itemA, (VerdictReport::Item{"before.txt", "public.plain-text", 10, std::string(64, 'a')}));
  EXPECT_EQ(report.itemB.name, "after.txt");
  ASSERT_EQ(report.changes.size(), 4u);
  const auto& moved = report.changes[0];
  EXPECT_EQ(moved.kind, "text.paragraphMoved");  // the instance kind, not "fixture.change"
  EXPECT_EQ(moved.category, "structure");
  // ChangeImpact::major becomes 3 and Confidence::possible becomes 0; the unmodified fixture
  // changes below show 2 for both.
  EXPECT_EQ(moved.impact, 3);
  EXPECT_EQ(moved.confidence, 0);
  EXPECT_EQ(moved.summary, "A paragraph moved.");
  // Locations become text: paragraph(4) as "paragraph 4", index(7) as "#7", page(3) as "page 3",
  // and a change with no location keeps nullopt.
  EXPECT_EQ(moved.location, "paragraph 4");
  EXPECT_EQ(moved.details.size(), 3u);
  EXPECT_EQ(moved.details[0], (ChangeDetail{"from", "3", "4"}));
  EXPECT_EQ(report.changes[1].location, "#7");
  EXPECT_EQ(report.changes[1].impact, 2);
  EXPECT_EQ(report.changes[1].confidence, 2);
  EXPECT_EQ(report.changes[2].location, "page 3");
  EXPECT_EQ(report.changes[3].location, std::nullopt);
  EXPECT_EQ(report.changes[3].category, "metadata");
  // Insights are not part of the report.
  EXPECT_EQ(report.encoded().find("insight"), std::string::npos);
}

TEST(VerdictReportTest, ConfidenceIsStoredAsAWord) {
  for (auto [confidence, word] : {std::pair{Confidence::possible, "possible"}, std::pair{Confidence::likely, "likely"},
                                  std::pair{Confidence::certain, "certain"}}) {
    // An empty change list is enough, since only the verdict's own confidence reaches this field.
    Verdict v = fixtures::verdict({});
    v.confidence = confidence;
    EXPECT_EQ(VerdictReport(v).confidence, word);
  }
}

TEST(VerdictReportTest, ElapsedSecondsFromWholeSecondsAndTheRest) {
  // EXPECT_EQ compares the doubles exactly, so each expectation is written as whole seconds plus
  // 1e-9 times the remaining nanoseconds: 12'345'678'901 ns splits into 12 s and 345'678'901 ns
  // and must give exactly 12.0 + 1e-9 * 345'678'901.
  const std::vector<std::pair<std::chrono::nanoseconds, double>> cases{
      {std::chrono::nanoseconds(1'500'000'000), 1.5},
      {std::chrono::nanoseconds(0), 0.0},
      {std::chrono::nanoseconds(2), 2e-9},
      {std::chrono::seconds(3600), 3600.0},
      {std::chrono::nanoseconds(12'345'678'901), 1e-9 * 345'678'901 + 12.0},
  };
  for (const auto& [elapsed, seconds] : cases) {
    Verdict v = fixtures::verdict({});
    v.result.elapsed = elapsed;
    // Streaming the count names the failing duration in the message.
    EXPECT_EQ(VerdictReport(v).elapsedSeconds, seconds) << elapsed.count();
  }
}

TEST(VerdictReportTest, TextsAreResolvedUnderTheComparisonLocale) {
  Verdict v = fixtures::verdict({});
  v.headline = coreResource("core.verdict.identical", "The items are identical.");
  v.reasoning = {coreResource("core.why.identical", "Their contents match byte for byte.")};
  // Construction resolves the texts, so the German report must keep its German headline after the
  // locale is switched back.
  DrevalonLocale::setCurrent(Locale("de"));
  const VerdictReport german(v);
  DrevalonLocale::setCurrent(Locale("en"));
  const VerdictReport english(v);
  // Restores the process-wide locale before any check runs, so later tests start from the default
  // whatever happens here.
  DrevalonLocale::resetForTesting();
  EXPECT_EQ(german.headline, "Die Objekte sind identisch.");
  EXPECT_EQ(english.headline, "The items are identical.");
  // Only inequality is checked for the reasoning, so its German wording is not fixed here.
  EXPECT_NE(german.reasoning, english.reasoning);
}

TEST(VerdictReportTest, EmptyListsAndAbsentOptionals) {
  Verdict v = fixtures::verdict({fixtures::change("a.b", "No place.")});
  // The replacement item carries only a name and content type, so itemA must encode with exactly
  // those two keys and no null placeholders for size or digest.
  v.result.items.a = fixtures::item("a", UTType::data());
  const std::string encoded = VerdictReport(v).encoded();
  const json j = json::parse(encoded);
  EXPECT_EQ(j["itemA"], (json{{"contentType", "public.data"}, {"name", "a"}}));
  // The change built without a location must drop the key entirely; together with the search for
  // "null" this shows absent optionals are omitted, not written as null.
  EXPECT_FALSE(j["changes"][0].contains("location"));
  EXPECT_EQ(encoded.find("null"), std::string::npos);

  // A verdict with no changes and no reasons still writes both keys, as empty arrays.
  const json empty = json::parse(VerdictReport(fixtures::verdict({})).encoded());
  EXPECT_EQ(empty["changes"], json::array());
  EXPECT_EQ(empty["reasoning"], json::array());
}

// The keys in the order they appear in the text.
std::vector<std::string> keysInTextOrder(const ordered_json& object) {
  // ordered_json keeps keys in the order they were parsed; plain json stores them sorted, which
  // would hide the order the encoder wrote.
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

TEST(VerdictReportTest, EncodingIsPrettyPrintedWithSortedKeys) {
  const std::string encoded = VerdictReport(richVerdict()).encoded();
  // A newline in the output shows the text is pretty-printed rather than compact.
  EXPECT_NE(encoded.find('\n'), std::string::npos);
  const ordered_json j = ordered_json::parse(encoded);
  // Keys follow byte order at every level, so "itemA" precedes "itemB" and "changes" precedes
  // "comparator".
  EXPECT_EQ(keysInTextOrder(j), (std::vector<std::string>{"changes", "comparator", "confidence", "elapsedSeconds",
                                                          "formatVersion", "headline", "identical", "itemA", "itemB",
                                                          "reasoning", "truncated"}));
  EXPECT_EQ(keysInTextOrder(j["itemA"]), (std::vector<std::string>{"byteSize", "contentType", "name", "sha256"}));
  EXPECT_EQ(keysInTextOrder(j["changes"][0]),
            (std::vector<std::string>{"category", "confidence", "details", "impact", "kind", "location", "summary"}));
  EXPECT_EQ(keysInTextOrder(j["changes"][0]["details"][0]), (std::vector<std::string>{"name", "new", "old"}));
  // The detail with neither value keeps only its name; the one with only a new value keeps name
  // and new.
  EXPECT_EQ(j["changes"][0]["details"][1], (ordered_json{{"name", "note"}}));
  EXPECT_EQ(j["changes"][0]["details"][2], (ordered_json{{"name", "added"}, {"new", "x"}}));
  // Whole numbers must be written as JSON integers (1, not 1.0), while elapsedSeconds stays a
  // floating value.
  EXPECT_TRUE(j["formatVersion"].is_number_integer());
  EXPECT_TRUE(j["changes"][0]["impact"].is_number_integer());
  EXPECT_EQ(j["elapsedSeconds"], 0.25);
}

TEST(VerdictReportTest, RoundTripKeepsEveryValue) {
  const VerdictReport report(richVerdict());
  const std::string encoded = report.encoded();
  const VerdictReport decoded = VerdictReport::decode(encoded);
  // Equality covers every field of the report, and re-encoding the decoded report must reproduce
  // the original text byte for byte.
  EXPECT_EQ(decoded, report);
  EXPECT_EQ(decoded.encoded(), encoded);

  Verdict odd = fixtures::verdict({});
  // 123'456'789'123 ns gives 123.456789123 seconds, a fraction that must come back through the
  // text as the same double.
  odd.result.elapsed = std::chrono::nanoseconds(123'456'789'123);
  // INT64_MAX is not exactly representable as a double, so the decoder has to read byteSize as an
  // integer to get it back unchanged.
  odd.result.items.b.byteSize = INT64_MAX;
  const VerdictReport oddReport(odd);
  EXPECT_EQ(VerdictReport::decode(oddReport.encoded()), oddReport);
}

TEST(VerdictReportTest, InvalidUTF8IsReplacedNotFatal) {
  // Each text carries a malformed byte sequence: a lone 0xFF, a lead byte 0xC3 with nothing after
  // it, and a single 0xE9 followed by ASCII.
  Verdict v = fixtures::verdict({fixtures::change("a.b", "bad \xff summary")}, {"reason \xc3"});
  v.result.items.a.displayName = "caf\xe9.txt";
  VerdictReport report(v);
  std::string encoded;
  // nlohmann::json's dump throws on invalid UTF-8 under its default handler, so this requires the
  // encoder to replace bad bytes instead.
  ASSERT_NO_THROW(encoded = report.encoded());
  EXPECT_TRUE(unicode::isValidUTF8(encoded));
  const VerdictReport decoded = VerdictReport::decode(encoded);
  // Each malformed sequence becomes one U+FFFD, leaving the surrounding characters as they were.
  EXPECT_EQ(decoded.itemA.name, "caf\uFFFD.txt");
  EXPECT_EQ(decoded.changes[0].summary, "bad \uFFFD summary");
}

// ---- Decoding rules --------------------------------------------------------------------------

json validDocument() { return json::parse(VerdictReport(richVerdict()).encoded()); }

// One decode rule: name becomes the test's name suffix, mutate edits a valid document, and failure
// is the DecodingError kind expected, or nullopt when the document must decode.
struct DecodeCase {
  const char* name;
  std::function<void(json&)> mutate;
  std::optional<DecodingError::Kind> failure;  // nullopt: decodes
};

// Parameterized over DecodeCase so each rule reports as its own test.
class VerdictReportDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(VerdictReportDecodeTest, AcceptsOrRefuses) {
  json doc = validDocument();
  // Every case starts from a fresh valid document, so one mutation cannot leak into another case.
  GetParam().mutate(doc);
  if (!GetParam().failure) {
    EXPECT_NO_THROW(VerdictReport::decode(doc.dump()));
    return;
  }
  try {
    VerdictReport::decode(doc.dump());
    // Reached only when decode returned; the case name says which refusal was missing.
    FAIL() << "decoded " << GetParam().name;
  } catch (const DecodingError& e) {
    // The kind must match exactly, so keyNotFound, valueNotFound, typeMismatch and dataCorrupted
    // are told apart.
    EXPECT_EQ(e.kind(), *GetParam().failure) << e.what();
  }
}

using K = DecodingError::Kind;
// The cases sort into four refusals: keyNotFound for an erased required key, valueNotFound for a
// required key set to null, typeMismatch for a value of the wrong JSON type, and dataCorrupted for
// a number of the right type that is not whole or does not fit, such as 1.5, 10.25 or
// 18446744073709551615. The naming lambda turns each case name into a test name, so names must
// stay unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, VerdictReportDecodeTest,
    ::testing::Values(
        DecodeCase{"unchanged", [](json&) {}, std::nullopt},
        DecodeCase{"formatVersion2", [](json& j) { j["formatVersion"] = 2; }, std::nullopt},
        DecodeCase{"formatVersionNegative", [](json& j) { j["formatVersion"] = -9; }, std::nullopt},
        DecodeCase{"formatVersionWholeFloat", [](json& j) { j["formatVersion"] = 1.0; }, std::nullopt},
        DecodeCase{"unknownKeys",
                   [](json& j) {
                     // Unknown keys are added at every level the decoder walks: root, item, change
                     // and detail.
                     j["future"] = {{"x", 1}};
                     j["itemA"]["colour"] = "red";
                     j["changes"][0]["extra"] = json::array();
                     j["changes"][0]["details"][0]["more"] = 1;
                   },
                   std::nullopt},
        DecodeCase{"unknownWordsAndRanges",
                   [](json& j) {
                     // Words and integers outside the known sets are accepted as they stand:
                     // "very", "other", impact 99 and confidence -4.
                     j["confidence"] = "very";
                     j["changes"][0]["category"] = "other";
                     j["changes"][0]["impact"] = 99;
                     j["changes"][0]["confidence"] = -4;
                   },
                   std::nullopt},
        DecodeCase{"elapsedInteger", [](json& j) { j["elapsedSeconds"] = 3; }, std::nullopt},
        DecodeCase{"optionalsNull",
                   [](json& j) {
                     // A null optional is read as absent.
                     j["itemA"]["byteSize"] = nullptr;
                     j["itemA"]["sha256"] = nullptr;
                     j["changes"][0]["location"] = nullptr;
                     j["changes"][0]["details"][0]["old"] = nullptr;
                   },
                   std::nullopt},
        DecodeCase{"optionalsMissing",
                   [](json& j) {
                     // Removing optionals from the second item and the second change covers
                     // entries other than the first.
                     j["itemB"].erase("byteSize");
                     j["itemB"].erase("sha256");
                     j["changes"][1].erase("location");
                     j["changes"][0]["details"][0].erase("new");
                   },
                   std::nullopt},
        DecodeCase{"noTruncated", [](json& j) { j.erase("truncated"); }, K::keyNotFound},
        DecodeCase{"headlineNull", [](json& j) { j["headline"] = nullptr; }, K::valueNotFound},
        DecodeCase{"noChanges", [](json& j) { j.erase("changes"); }, K::keyNotFound},
        DecodeCase{"noItemB", [](json& j) { j.erase("itemB"); }, K::keyNotFound},
        DecodeCase{"noReasoning", [](json& j) { j.erase("reasoning"); }, K::keyNotFound},
        DecodeCase{"noFormatVersion", [](json& j) { j.erase("formatVersion"); }, K::keyNotFound},
        DecodeCase{"itemWithoutName", [](json& j) { j["itemA"].erase("name"); }, K::keyNotFound},
        DecodeCase{"itemContentTypeNull", [](json& j) { j["itemA"]["contentType"] = nullptr; }, K::valueNotFound},
        DecodeCase{"changeWithoutSummary", [](json& j) { j["changes"][2].erase("summary"); }, K::keyNotFound},
        DecodeCase{"changeWithoutDetails", [](json& j) { j["changes"][2].erase("details"); }, K::keyNotFound},
        DecodeCase{"changeKindNull", [](json& j) { j["changes"][0]["kind"] = nullptr; }, K::valueNotFound},
        DecodeCase{"detailWithoutName", [](json& j) { j["changes"][0]["details"][0].erase("name"); }, K::keyNotFound},
        DecodeCase{"impactFraction", [](json& j) { j["changes"][0]["impact"] = 1.5; }, K::dataCorrupted},
        DecodeCase{"impactText", [](json& j) { j["changes"][0]["impact"] = "1"; }, K::typeMismatch},
        DecodeCase{"confidenceTooLarge", [](json& j) { j["changes"][0]["confidence"] = 18446744073709551615ull; },
                   K::dataCorrupted},
        DecodeCase{"byteSizeFraction", [](json& j) { j["itemA"]["byteSize"] = 10.25; }, K::dataCorrupted},
        DecodeCase{"byteSizeText", [](json& j) { j["itemA"]["byteSize"] = "10"; }, K::typeMismatch},
        DecodeCase{"formatVersionFraction", [](json& j) { j["formatVersion"] = 1.5; }, K::dataCorrupted},
        DecodeCase{"elapsedText", [](json& j) { j["elapsedSeconds"] = "0.25"; }, K::typeMismatch},
        DecodeCase{"identicalNumber", [](json& j) { j["identical"] = 0; }, K::typeMismatch},
        DecodeCase{"truncatedText", [](json& j) { j["truncated"] = "false"; }, K::typeMismatch},
        DecodeCase{"reasoningNumbers", [](json& j) { j["reasoning"] = {1, 2}; }, K::typeMismatch},
        DecodeCase{"reasoningNullEntry", [](json& j) { j["reasoning"] = {"a", nullptr}; }, K::typeMismatch},
        DecodeCase{"changesObject", [](json& j) { j["changes"] = json::object(); }, K::typeMismatch},
        DecodeCase{"changeNotObject", [](json& j) { j["changes"][1] = "change"; }, K::typeMismatch},
        DecodeCase{"itemArray", [](json& j) { j["itemA"] = json::array(); }, K::typeMismatch},
        DecodeCase{"locationNumber", [](json& j) { j["changes"][0]["location"] = 4; }, K::typeMismatch},
        DecodeCase{"detailOldNumber", [](json& j) { j["changes"][0]["details"][0]["old"] = 3; }, K::typeMismatch},
        DecodeCase{"rootArray", [](json& j) { j = json::array({j}); }, K::typeMismatch}),
    [](const auto& info) { return std::string(info.param.name); });

// Nulling one change's location must not touch the others: the second change still reads "#7".
TEST(VerdictReportDecodeTest, ChangeWithNullLocationHasNoLocation) {
  json doc = validDocument();
  doc["changes"][0]["location"] = nullptr;
  const VerdictReport report = VerdictReport::decode(doc.dump());
  EXPECT_EQ(report.changes[0].location, std::nullopt);
  EXPECT_EQ(report.changes[1].location, "#7");
}

TEST(VerdictReportDecodeTest, UnknownKeysAreDroppedOnReencoding) {
  json doc = validDocument();
  doc["future"] = "x";
  // A version other than the current one is decoded and kept as read, not rewritten to
  // currentFormatVersion.
  doc["formatVersion"] = 2;
  const VerdictReport report = VerdictReport::decode(doc.dump());
  EXPECT_EQ(report.formatVersion, 2);
  const json again = json::parse(report.encoded());
  EXPECT_FALSE(again.contains("future"));
  doc.erase("future");
  // Compared as json trees, so key order does not matter; every known value must survive decode
  // and re-encode.
  EXPECT_EQ(again, doc);
}

TEST(VerdictReportDecodeTest, TextThatIsNoReportFails) {
  // Each input fails at a different layer: empty and non-JSON text, an unclosed object, invalid
  // UTF-8 inside a string, JSON roots that are not objects, arrays nested 300000 deep, and a
  // number beyond the double range; all must surface as DecodingError, not another exception type.
  const std::vector<std::string> inputs{"",
                                        "hello",
                                        "{",
                                        "{\"headline\": \"\xff\"}",
                                        "null",
                                        "42",
                                        std::string(300000, '[') + std::string(300000, ']'),
                                        R"({"elapsedSeconds": 1e400})"};
  for (const auto& input : inputs) {
    EXPECT_THROW(VerdictReport::decode(input), DecodingError) << input.substr(0, 20);
  }
  json doc = validDocument();
  doc.erase("elapsedSeconds");
  std::string text = doc.dump();
  // The overflowing number is spliced into the text right after the opening brace, so the document
  // is valid apart from that one value.
  text.insert(1, "\"elapsedSeconds\": 1e400, ");
  EXPECT_THROW(VerdictReport::decode(text), DecodingError);
}

}  // namespace
}  // namespace drevalon
