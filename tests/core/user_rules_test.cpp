/*
 * Tests the user rule feature from end to end: decoding and encoding the JSON rules file, scoring
 * one UserDefinedRule against a CompareResult, locating the file, and loading it into an
 * ExplanationRuleBook. Helpers build results from plain kind strings through KindChange, and build
 * specs through spec, so each test states only the conditions and kinds it cares about. Loading
 * tests each get a temporary folder, a log capture and a fresh core rule book, and they read back
 * only the "userRules" log category. Locale-dependent checks swap the system locale provider
 * through the SystemLocale guard, whose destructor restores it.
 */
#include "core/user_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "core/decoding_error.h"
#include "core/localization.h"
#include "platform/logger.h"
#include "test_support/temp_dir.h"

namespace drevalon {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// A Change whose kind is the given text, so tests can feed any kind into rules. Its summary is the
// given text, or "Change " followed by the kind when that text is empty.
struct KindChange : Change {
  explicit KindChange(std::string k, std::string text = "") : kindText(std::move(k)), summaryText(std::move(text)) {}
  // typeKind is "test.change" for every instance; only kind varies.
  ChangeKind typeKind() const override { return ChangeKind("test.change"); }
  ChangeKind kind() const override { return ChangeKind(kindText); }
  ChangeCategory category() const override { return ChangeCategory::content; }
  ChangeImpact impact() const override { return ChangeImpact::minor; }
  LocalizedStringResource summary() const override {
    return coreResource("test.summary", summaryText.empty() ? "Change " + kindText : summaryText);
  }
  std::string kindText;
  std::string summaryText;
};

// Builds a result for `comparator` with one KindChange per entry of `kinds`, in order and with
// duplicates kept, because several tests count repeated kinds.
CompareResult resultOf(const std::string& comparator, const std::vector<std::string>& kinds, bool identical = false) {
  CompareResult r;
  r.comparatorID = ComparatorID(comparator);
  r.identical = identical;
  for (const auto& k : kinds) r.changes.push_back(KindChange(k));
  return r;
}

// Every spec built here has id "mine" and an English headline, so the rule id becomes "user.mine"
// and headline tests replace only the headline map.
UserRuleSpec spec(std::string comparator, UserRuleSpec::Conditions when) {
  UserRuleSpec s;
  s.id = "mine";
  s.comparator = std::move(comparator);
  s.when = std::move(when);
  s.headline = {{"en", "My headline"}};
  return s;
}

// Evaluates a fresh UserDefinedRule over the facts of `result`; nullopt means the rule declines.
std::optional<Explanation> evaluate(const UserRuleSpec& s, const CompareResult& result) {
  return UserDefinedRule(s).evaluate(ChangeFacts(result));
}

// Restores the system locale source after a test replaces it.
struct SystemLocale {
  // The provider captures `id` by value, so it outlives the constructor argument. Passing nullptr
  // in the destructor hands the locale back to the real system.
  explicit SystemLocale(const std::string& id) {
    setSystemLocaleProviderForTesting([id] { return Locale(id); });
  }
  ~SystemLocale() { setSystemLocaleProviderForTesting(nullptr); }
};

// Keeps only records of the "userRules" category, so other logging during a load does not disturb
// the exact comparisons.
std::vector<LogRecord> userRuleRecords(const CaptureLogSink& sink) {
  std::vector<LogRecord> out;
  for (const auto& r : sink.records()) {
    if (r.category == "userRules") out.push_back(r);
  }
  return out;
}

// Opens in binary mode so the bytes land as given, including the NUL and high bytes of the binary
// case.
void write(const std::filesystem::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// ---- Decoding and encoding -------------------------------------------------------------------

constexpr const char* kExample = R"({
  "version": 1,
  "rules": [
    {"id": "lineEndings", "comparator": "text", "when": {"only": ["text.lineEnding"]},
     "confidence": "certain", "headline": {"en": "Only the line endings differ"}},
    {"id": "big", "comparator": "*", "when": {"has": ["a.b", "c.d"], "notHas": [], "minChanges": 3},
     "priority": -5, "headline": {}, "futureKey": {"nested": [1, 2]}}
  ]
})";

// The example shows three rules of decoding. An absent key decodes to nullopt, an empty list stays
// a present but empty value, and an unknown key such as "futureKey" is ignored rather than
// refused.
TEST(UserRuleFileTest, DecodesTheExampleFile) {
  UserRuleFile file = decodeUserRuleFile(kExample);
  EXPECT_EQ(file.version, 1);
  ASSERT_EQ(file.rules.size(), 2u);
  const UserRuleSpec& first = file.rules[0];
  EXPECT_EQ(first.id, "lineEndings");
  EXPECT_EQ(first.comparator, "text");
  EXPECT_EQ(first.when.only, std::vector<std::string>{"text.lineEnding"});
  EXPECT_FALSE(first.when.has.has_value());
  EXPECT_FALSE(first.when.notHas.has_value());
  EXPECT_FALSE(first.when.minChanges.has_value());
  EXPECT_EQ(first.confidence, "certain");
  EXPECT_FALSE(first.priority.has_value());
  EXPECT_EQ(first.headline, (std::map<std::string, std::string>{{"en", "Only the line endings differ"}}));
  const UserRuleSpec& second = file.rules[1];
  EXPECT_EQ(second.when.has, (std::vector<std::string>{"a.b", "c.d"}));
  EXPECT_EQ(second.when.notHas, std::vector<std::string>{});
  EXPECT_EQ(second.when.minChanges, 3);
  EXPECT_EQ(second.priority, -5);
  EXPECT_FALSE(second.confidence.has_value());
  EXPECT_TRUE(second.headline.empty());
}

// Converting through nlohmann::json must drop absent optionals instead of writing null. It must
// also keep an empty headline as an empty object and decode back to an equal file.
TEST(UserRuleFileTest, EncodingLeavesAbsentOptionalsOutAndRoundTrips) {
  UserRuleFile file = decodeUserRuleFile(kExample);
  nlohmann::json j = file;
  const nlohmann::json& first = j["rules"][0];
  EXPECT_FALSE(first.contains("priority"));
  EXPECT_FALSE(first["when"].contains("has"));
  EXPECT_FALSE(first["when"].contains("minChanges"));
  EXPECT_EQ(j["rules"][1]["priority"], -5);
  EXPECT_FALSE(j["rules"][1].contains("confidence"));
  EXPECT_EQ(j["rules"][1]["headline"], nlohmann::json::object());
  // Searching the whole dump for "null" catches a null written at any depth.
  EXPECT_EQ(j.dump().find("null"), std::string::npos);
  EXPECT_EQ(decodeUserRuleFile(j.dump()), file);
}

// Explicit nulls are accepted for optional keys and decode the same as leaving the key out, so the
// conditions equal a default Conditions.
TEST(UserRuleFileTest, NullOptionalsMeanAbsent) {
  UserRuleFile file = decodeUserRuleFile(R"({"version": 1, "rules": [{"id": "x", "comparator": "*",
      "when": {"only": null, "has": null, "notHas": null, "minChanges": null},
      "confidence": null, "priority": null, "headline": {}}]})");
  ASSERT_EQ(file.rules.size(), 1u);
  EXPECT_EQ(file.rules[0].when, UserRuleSpec::Conditions{});
  EXPECT_FALSE(file.rules[0].confidence.has_value());
  EXPECT_FALSE(file.rules[0].priority.has_value());
}

struct BadFileCase {
  const char* name;
  const char* json;
  DecodingError::Kind kind;
};

class UserRuleFileBadInputTest : public ::testing::TestWithParam<BadFileCase> {};

// Each case must throw a DecodingError of the listed kind; reaching FAIL means the input decoded.
TEST_P(UserRuleFileBadInputTest, FailsWithADecodingError) {
  try {
    decodeUserRuleFile(GetParam().json);
    FAIL() << "decoded " << GetParam().name;
  } catch (const DecodingError& e) {
    EXPECT_EQ(e.kind(), GetParam().kind) << e.what();
  }
}

// Wraps one or more rule bodies in a version-1 file by string literal concatenation; it is
// undefined again right after the suite.
#define RULE(body) R"({"version": 1, "rules": [)" body "]}"
// The expected kinds follow the failure. Malformed JSON, invalid UTF-8, out-of-range numbers and
// fractions where an integer belongs give dataCorrupted. A missing key gives keyNotFound, a null
// required value gives valueNotFound, and a value of the wrong JSON type gives typeMismatch.
// versionTooBig is one past the largest signed 64-bit integer. As oneGoodOneBad shows, a single
// bad rule fails the whole file.
INSTANTIATE_TEST_SUITE_P(
    Cases, UserRuleFileBadInputTest,
    ::testing::Values(
        BadFileCase{"notJSON", "hello", DecodingError::Kind::dataCorrupted},
        BadFileCase{"empty", "", DecodingError::Kind::dataCorrupted},
        BadFileCase{"invalidUTF8", "{\"version\": 1, \"rules\": [], \"x\": \"\xff\"}", DecodingError::Kind::dataCorrupted},
        BadFileCase{"array", "[]", DecodingError::Kind::typeMismatch},
        BadFileCase{"hugeNumber", R"({"version": 1, "rules": [], "x": 1e400})", DecodingError::Kind::dataCorrupted},
        BadFileCase{"noVersion", R"({"rules": []})", DecodingError::Kind::keyNotFound},
        BadFileCase{"nullVersion", R"({"version": null, "rules": []})", DecodingError::Kind::valueNotFound},
        BadFileCase{"versionText", R"({"version": "1", "rules": []})", DecodingError::Kind::typeMismatch},
        BadFileCase{"versionFraction", R"({"version": 1.5, "rules": []})", DecodingError::Kind::dataCorrupted},
        BadFileCase{"versionTooBig", R"({"version": 9223372036854775808, "rules": []})", DecodingError::Kind::dataCorrupted},
        BadFileCase{"noRules", R"({"version": 1})", DecodingError::Kind::keyNotFound},
        BadFileCase{"rulesObject", R"({"version": 1, "rules": {}})", DecodingError::Kind::typeMismatch},
        BadFileCase{"ruleWithoutWhen", RULE(R"({"id": "a", "comparator": "*", "headline": {}})"), DecodingError::Kind::keyNotFound},
        BadFileCase{"ruleWithoutHeadline", RULE(R"({"id": "a", "comparator": "*", "when": {}})"), DecodingError::Kind::keyNotFound},
        BadFileCase{"ruleWithoutId", RULE(R"({"comparator": "*", "when": {}, "headline": {}})"), DecodingError::Kind::keyNotFound},
        BadFileCase{"nullComparator", RULE(R"({"id": "a", "comparator": null, "when": {}, "headline": {}})"),
                    DecodingError::Kind::valueNotFound},
        BadFileCase{"whenArray", RULE(R"({"id": "a", "comparator": "*", "when": [], "headline": {}})"), DecodingError::Kind::typeMismatch},
        BadFileCase{"onlyNumbers", RULE(R"({"id": "a", "comparator": "*", "when": {"only": ["a.b", 1]}, "headline": {}})"),
                    DecodingError::Kind::typeMismatch},
        BadFileCase{"onlyText", RULE(R"({"id": "a", "comparator": "*", "when": {"only": "a.b"}, "headline": {}})"),
                    DecodingError::Kind::typeMismatch},
        BadFileCase{"minChangesFraction", RULE(R"({"id": "a", "comparator": "*", "when": {"minChanges": 2.5}, "headline": {}})"),
                    DecodingError::Kind::dataCorrupted},
        BadFileCase{"priorityText", RULE(R"({"id": "a", "comparator": "*", "when": {}, "priority": "high", "headline": {}})"),
                    DecodingError::Kind::typeMismatch},
        BadFileCase{"confidenceNumber", RULE(R"({"id": "a", "comparator": "*", "when": {}, "confidence": 2, "headline": {}})"),
                    DecodingError::Kind::typeMismatch},
        BadFileCase{"headlineNumber", RULE(R"({"id": "a", "comparator": "*", "when": {}, "headline": {"en": 3}})"),
                    DecodingError::Kind::typeMismatch},
        BadFileCase{"headlineList", RULE(R"({"id": "a", "comparator": "*", "when": {}, "headline": ["x"]})"),
                    DecodingError::Kind::typeMismatch},
        BadFileCase{"oneGoodOneBad", RULE(R"({"id": "a", "comparator": "*", "when": {}, "headline": {}}, {"id": 7})"),
                    DecodingError::Kind::typeMismatch}),
    [](const auto& info) { return std::string(info.param.name); });
#undef RULE

// Two hundred thousand nested brackets would exhaust the stack of a simply recursive parser; the
// decoder must report a DecodingError instead.
TEST(UserRuleFileTest, DeepNestingIsRefusedWithoutCrashing) {
  const std::string deep = R"({"version": 1, "rules": [], "x": )" + std::string(200000, '[') + std::string(200000, ']') + "}";
  EXPECT_THROW(decodeUserRuleFile(deep), DecodingError);
}

// ---- Evaluation ------------------------------------------------------------------------------

struct SpecificityCase {
  const char* name;
  // Given by position as only, has, notHas, minChanges, as the case names show.
  UserRuleSpec::Conditions when;
  std::vector<std::string> kinds;
  std::optional<std::int64_t> specificity;  // nullopt: the rule gives nothing
};

class UserRuleConditionTest : public ::testing::TestWithParam<SpecificityCase> {};

// A case must either decline in both the expectation and the result, or score exactly the expected
// specificity.
TEST_P(UserRuleConditionTest, ScoresOrDeclines) {
  const auto& c = GetParam();
  auto explanation = evaluate(spec("text", c.when), resultOf("text", c.kinds));
  ASSERT_EQ(explanation.has_value(), c.specificity.has_value());
  if (explanation) {
    EXPECT_EQ(explanation->specificity, *c.specificity);
  }
}

using Strings = std::vector<std::string>;
using Conditions = UserRuleSpec::Conditions;
// The expected scores fit a base of 2, plus 10 and the entry count of `only` when present, plus
// the entry count of `has`, plus 1 when `notHas` is present even if empty. minChanges adds
// nothing. For example, "everything" gives 2 + (10 + 1) + 2 + 1 = 16. Duplicate entries count, an
// empty `only` never holds, and `only` also fails when there are no changes. Kind texts must match
// exactly, case included.
INSTANTIATE_TEST_SUITE_P(
    Cases, UserRuleConditionTest,
    ::testing::Values(
        SpecificityCase{"noConditions", Conditions{}, {"a.x"}, 2},
        SpecificityCase{"noConditionsNoChanges", Conditions{}, {}, 2},
        SpecificityCase{"onlyTwoKinds", Conditions{Strings{"a.x", "a.y"}, {}, {}, {}}, {"a.x", "a.x"}, 14},
        SpecificityCase{"onlyDuplicatesCount", Conditions{Strings{"a.x", "a.x", "a.x"}, {}, {}, {}}, {"a.x"}, 15},
        SpecificityCase{"onlyFailsOnOtherKind", Conditions{Strings{"a.x"}, {}, {}, {}}, {"a.x", "a.y"}, std::nullopt},
        SpecificityCase{"onlyFailsWithoutChanges", Conditions{Strings{"a.x"}, {}, {}, {}}, {}, std::nullopt},
        SpecificityCase{"onlyEmptyNeverHolds", Conditions{Strings{}, {}, {}, {}}, {"a.x"}, std::nullopt},
        SpecificityCase{"everything", Conditions{Strings{"a.x"}, Strings{"a.x", "a.x"}, Strings{"b.z"}, 1}, {"a.x"}, 16},
        SpecificityCase{"hasBoth", Conditions{{}, Strings{"a.x", "a.y"}, {}, {}}, {"a.y", "a.x", "q.q"}, 4},
        SpecificityCase{"hasOneMissing", Conditions{{}, Strings{"a.x", "a.y"}, {}, {}}, {"a.x"}, std::nullopt},
        SpecificityCase{"hasEmptyHolds", Conditions{{}, Strings{}, {}, {}}, {}, 2},
        SpecificityCase{"notHasAbsent", Conditions{{}, {}, Strings{"a.y", "a.z"}, {}}, {"a.x"}, 3},
        SpecificityCase{"notHasPresent", Conditions{{}, {}, Strings{"a.y", "a.z"}, {}}, {"a.x", "a.z"}, std::nullopt},
        SpecificityCase{"notHasEmptyAddsOne", Conditions{{}, {}, Strings{}, {}}, {"a.x"}, 3},
        SpecificityCase{"minChangesShort", Conditions{{}, {}, {}, 3}, {"a.x", "a.y"}, std::nullopt},
        SpecificityCase{"minChangesMet", Conditions{{}, {}, {}, 3}, {"a.x", "a.y", "a.x"}, 2},
        SpecificityCase{"minChangesZero", Conditions{{}, {}, {}, 0}, {}, 2},
        SpecificityCase{"kindsAreExactTexts", Conditions{{}, Strings{"A.X"}, {}, {}}, {"a.x"}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// User rule ids get the prefix "user.", both on the rule and on the explanations it gives.
TEST(UserDefinedRuleTest, IdIsPrefixed) {
  EXPECT_EQ(UserDefinedRule(spec("text", {})).id(), RuleID("user.mine"));
  auto explanation = evaluate(spec("text", {}), resultOf("text", {"a.x"}));
  ASSERT_TRUE(explanation);
  EXPECT_EQ(explanation->ruleID, RuleID("user.mine"));
}

// "*" matches every comparator; any other text must equal the comparator id exactly, so "Text"
// misses "text".
TEST(UserDefinedRuleTest, ComparatorMatchesExactlyOrStar) {
  EXPECT_TRUE(evaluate(spec("text", {}), resultOf("text", {"a.x"})));
  EXPECT_FALSE(evaluate(spec("text", {}), resultOf("json", {"a.x"})));
  EXPECT_FALSE(evaluate(spec("Text", {}), resultOf("text", {"a.x"})));
  for (const char* comparator : {"text", "json", "generic", "pdf"}) {
    EXPECT_TRUE(evaluate(spec("*", {}), resultOf(comparator, {"a.x"}))) << comparator;
  }
}

// An identical result gets no explanation, even from a rule with no conditions or with a
// minChanges of 0.
TEST(UserDefinedRuleTest, IdenticalResultsAreNeverExplained) {
  for (const char* comparator : {"text", "*"}) {
    EXPECT_FALSE(evaluate(spec(comparator, {}), resultOf("text", {}, /*identical=*/true)));
    EXPECT_FALSE(evaluate(spec(comparator, Conditions{{}, {}, {}, 0}), resultOf("text", {"a.x"}, true)));
  }
}

// Only the exact words "certain" and "possible" change the confidence. Any other word, other
// capitalisation or an absent value gives likely.
TEST(UserDefinedRuleTest, ConfidenceWords) {
  const std::vector<std::pair<std::optional<std::string>, Confidence>> cases{
      {"certain", Confidence::certain}, {"possible", Confidence::possible}, {"Certain", Confidence::likely},
      {"likely", Confidence::likely},   {"sure", Confidence::likely},       {std::nullopt, Confidence::likely}};
  for (const auto& [word, expected] : cases) {
    UserRuleSpec s = spec("*", {});
    s.confidence = word;
    auto explanation = evaluate(s, resultOf("text", {"a.x"}));
    ASSERT_TRUE(explanation);
    EXPECT_EQ(explanation->confidence, expected) << word.value_or("(absent)");
  }
}

// An absent priority becomes 100; a given one, even a negative one, is used as is.
TEST(UserDefinedRuleTest, PriorityDefaultsTo100) {
  UserRuleSpec s = spec("*", {});
  EXPECT_EQ(evaluate(s, resultOf("text", {"a.x"}))->priority, 100);
  s.priority = -5;
  EXPECT_EQ(evaluate(s, resultOf("text", {"a.x"}))->priority, -5);
}

// The reasoning lists the summaries of the first four changes in order. Fewer changes give that
// many summaries, and no changes give an empty list.
TEST(UserDefinedRuleTest, ReasonsAreTheFirstFourSummaries) {
  CompareResult six;
  six.comparatorID = ComparatorID("text");
  for (int i = 1; i <= 6; ++i) six.changes.push_back(KindChange("a.x", "change " + std::to_string(i)));
  auto explanation = evaluate(spec("*", {}), six);
  ASSERT_TRUE(explanation);
  ASSERT_EQ(explanation->reasoning.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(drevalonLocalized(explanation->reasoning[i]), "change " + std::to_string(i + 1));
  EXPECT_EQ(evaluate(spec("*", {}), resultOf("text", {"a.x", "a.y"}))->reasoning.size(), 2u);
  EXPECT_TRUE(evaluate(spec("*", {}), resultOf("text", {}))->reasoning.empty());
}

struct HeadlineCase {
  const char* systemLanguage;
  std::map<std::string, std::string> headline;
  std::string expected;
};

// The headline takes the entry for the system language, using the language part of an id such as
// "de_DE.UTF-8". Without that entry it uses "en". With only a French entry it uses that entry, and
// with an empty map it shows the rule's id "mine". Each SystemLocale guard lasts for one pass of
// the loop.
TEST(UserDefinedRuleTest, HeadlineFollowsTheSystemLanguage) {
  const std::vector<HeadlineCase> cases{
      {"de_DE.UTF-8", {{"en", "English"}, {"de", "Deutsch"}}, "Deutsch"},
      {"fr", {{"en", "English"}, {"de", "Deutsch"}}, "English"},
      {"de", {{"fr", "Fran\u00e7ais"}}, "Fran\u00e7ais"},
      {"en", {{"fr", "Fran\u00e7ais"}}, "Fran\u00e7ais"},
      {"ja", {}, "mine"},
  };
  for (const auto& c : cases) {
    SystemLocale system(c.systemLanguage);
    UserRuleSpec s = spec("*", {});
    s.headline = c.headline;
    auto explanation = evaluate(s, resultOf("text", {"a.x"}));
    ASSERT_TRUE(explanation);
    // The key is fixed for every user rule; the user's own text travels as an argument, not as a
    // table entry.
    EXPECT_EQ(explanation->headline.key, "user.rule.headline");
    EXPECT_EQ(drevalonLocalized(explanation->headline), c.expected) << c.systemLanguage;
  }
}

// The user's text is the single argument of the "%@" format. Format specifiers and percent signs
// inside it are therefore printed literally and never consume arguments, whatever the language.
TEST(UserDefinedRuleTest, HeadlineIsAnArgumentNeverATemplate) {
  UserRuleSpec s = spec("*", {});
  s.headline = {{"en", "100% sure: %@ %lld %1$@ %%"}};
  auto explanation = evaluate(s, resultOf("text", {"a.x"}));
  ASSERT_TRUE(explanation);
  EXPECT_EQ(explanation->headline.defaultValue, "%@");
  ASSERT_EQ(explanation->headline.arguments.size(), 1u);
  EXPECT_EQ(drevalonLocalized(explanation->headline), "100% sure: %@ %lld %1$@ %%");
  // Every language's table keeps the user's text as it is.
  for (const char* language : {"de", "ar", "zh-Hans", "ja"}) {
    DrevalonLocale::setCurrent(Locale(language));
    EXPECT_EQ(drevalonLocalized(explanation->headline), "100% sure: %@ %lld %1$@ %%") << language;
  }
  // Puts the locale state back so the last language set in the loop does not carry into later
  // tests.
  DrevalonLocale::resetForTesting();
}

// A user rule that only matches line-ending changes outranks a built-in rule of specificity 12,
// which becomes the first insight.
TEST(UserDefinedRuleTest, OnlyRuleHeadsTheVerdictOverAFormatRule) {
  // A rule under the built-in id text.encodingOnly that explains line-ending-only results with
  // specificity 12.
  struct FormatRule : ExplanationRule {
    RuleID id() const override { return RuleID("text.encodingOnly"); }
    std::optional<Explanation> evaluate(const ChangeFacts& facts) const override {
      if (!facts.only(std::set<ChangeKind>{ChangeKind("text.lineEnding")})) return std::nullopt;
      return Explanation{id(), coreResource("x", "Built-in"), Confidence::certain, {}, 12, 0};
    }
  };
  ExplanationRuleBook book = ExplanationRuleBook::core();
  book.add({std::make_shared<FormatRule>()}, ComparatorID("text"));
  // With one `only` kind, this rule scores 2 + 10 + 1 = 13, above FormatRule's 12.
  UserRuleSpec s = spec("text", Conditions{Strings{"text.lineEnding"}, {}, {}, {}});
  s.headline = {{"en", "Only the line endings differ"}};
  book.add({std::make_shared<UserDefinedRule>(s)}, ComparatorID("text"));
  SystemLocale system("en");
  Verdict verdict = ExplanationEngine(book).verdict(resultOf("text", {"text.lineEnding"}));
  EXPECT_EQ(drevalonLocalized(verdict.headline), "Only the line endings differ");
  ASSERT_FALSE(verdict.insights.empty());
  EXPECT_EQ(verdict.insights[0].ruleID, RuleID("text.encodingOnly"));
}

// ---- Location and loading --------------------------------------------------------------------

TEST(UserRulesURLTest, LivesInTheDataFolder) {
  // The test rewrites XDG_DATA_HOME and HOME, so it saves both first and restores whichever was
  // set; a variable that was unset at the start stays unset.
  const char* oldXdg = std::getenv("XDG_DATA_HOME");
  const char* oldHome = std::getenv("HOME");
  const std::optional<std::string> savedXdg = oldXdg ? std::optional<std::string>(oldXdg) : std::nullopt;
  const std::optional<std::string> savedHome = oldHome ? std::optional<std::string>(oldHome) : std::nullopt;
  // XDG_DATA_HOME takes precedence. With it unset the path falls back to HOME/.local/share, and
  // with neither set there is no location.
  setenv("XDG_DATA_HOME", "/data/me", 1);
  EXPECT_EQ(userRulesURL(), std::filesystem::path("/data/me/Drevalon/rules.json"));
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", "/home/me", 1);
  EXPECT_EQ(userRulesURL(), std::filesystem::path("/home/me/.local/share/Drevalon/rules.json"));
  unsetenv("HOME");
  EXPECT_EQ(userRulesURL(), std::nullopt);
  if (savedXdg) setenv("XDG_DATA_HOME", savedXdg->c_str(), 1);
  if (savedHome) setenv("HOME", savedHome->c_str(), 1);
}

class LoadUserRulesTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir.path() / "rules.json"; }
  // The ids of the rules `book` consults for `comparator`.
  static std::vector<std::string> ids(const ExplanationRuleBook& book, const char* comparator) {
    std::vector<std::string> out;
    for (const auto& rule : book.rules(ComparatorID(comparator))) out.push_back(rule->id().rawValue());
    return out;
  }
  // The core rules a fresh book consults for any comparator, in this order. In every ids() result
  // they come after the rules for that specific comparator.
  static const std::vector<std::string>& coreIDs() {
    static const std::vector<std::string> v{"core.identical", "core.resave", "core.metadataOnly", "core.fallback"};
    return v;
  }
  // Each test gets its own folder, log capture and core-only book, so rules added by one test
  // never reach another.
  test_support::TempDir dir;
  CaptureLogSink sink;
  ExplanationRuleBook book = ExplanationRuleBook::core();
};

// Rules for a named comparator come first, in file order with duplicates kept. The core rules
// follow, then the "*" rules, which every comparator gets. A rule for an unknown comparator is
// still added and counted, so the log reports all 5.
TEST_F(LoadUserRulesTest, AddsRulesInFileOrderAndLogsTheCount) {
  write(file(), R"({"version": 1, "rules": [
      {"id": "a", "comparator": "text", "when": {}, "headline": {}},
      {"id": "all", "comparator": "*", "when": {}, "headline": {}},
      {"id": "b", "comparator": "text", "when": {}, "headline": {}},
      {"id": "a", "comparator": "text", "when": {}, "headline": {}},
      {"id": "ghost", "comparator": "nosuchcomparator", "when": {}, "headline": {}}]})");
  loadUserRules(book, file());
  std::vector<std::string> text{"user.a", "user.b", "user.a"};
  std::vector<std::string> universal = coreIDs();
  universal.push_back("user.all");
  text.insert(text.end(), universal.begin(), universal.end());
  EXPECT_EQ(ids(book, "text"), text);
  EXPECT_EQ(ids(book, "json"), universal);
  std::vector<std::string> ghost{"user.ghost"};
  ghost.insert(ghost.end(), universal.begin(), universal.end());
  EXPECT_EQ(ids(book, "nosuchcomparator"), ghost);
  EXPECT_EQ(userRuleRecords(sink),
            (std::vector<LogRecord>{{"com.drevalon.engine", "userRules", LogLevel::info, "Loaded 5 user rule(s)"}}));
}

// An empty list still logs one info record, with a count of 0.
TEST_F(LoadUserRulesTest, EmptyRulesLogZero) {
  write(file(), R"({"version": 1, "rules": []})");
  loadUserRules(book, file());
  EXPECT_EQ(ids(book, "text"), coreIDs());
  EXPECT_EQ(userRuleRecords(sink),
            (std::vector<LogRecord>{{"com.drevalon.engine", "userRules", LogLevel::info, "Loaded 0 user rule(s)"}}));
}

// A missing path, a folder and a FIFO are all skipped without any userRules record. The FIFO case
// also requires that opening it does not block while waiting for a writer.
TEST_F(LoadUserRulesTest, MissingFolderOrFifoIsSkippedSilently) {
  loadUserRules(book, dir.path() / "absent.json");
  loadUserRules(book, dir.path());  // a folder cannot be read as a file
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  loadUserRules(book, file());  // must not wait for a writer
  EXPECT_EQ(ids(book, "text"), coreIDs());
  EXPECT_TRUE(userRuleRecords(sink).empty());
}

TEST_F(LoadUserRulesTest, UnreadableFileIsSkippedSilently) {
  write(file(), R"({"version": 1, "rules": [{"id": "a", "comparator": "*", "when": {}, "headline": {}}]})");
  // Access fails: a path that goes through a regular file, and a name longer than any file system allows.
  loadUserRules(book, file() / "rules.json");
  loadUserRules(book, dir.path() / std::string(5000, 'r'));
  EXPECT_EQ(ids(book, "text"), coreIDs());
  EXPECT_TRUE(userRuleRecords(sink).empty());
  // Without read permission (root reads it anyway, and then it loads; either way nothing is logged as an error).
  std::filesystem::permissions(file(), std::filesystem::perms::none);
  // access() is probed first because a process running as root reads the file anyway; the book
  // must stay unchanged only when the file really is unreadable.
  const bool readable = ::access(file().c_str(), R_OK) == 0;
  loadUserRules(book, file());
  if (!readable) {
    EXPECT_EQ(ids(book, "text"), coreIDs());
    EXPECT_TRUE(userRuleRecords(sink).empty());
  }
  for (const auto& record : userRuleRecords(sink)) EXPECT_NE(record.level, LogLevel::error) << record.message;
}

struct BadRulesFileCase {
  const char* name;
  std::string content;
  std::string message;  // an exact message, or the prefix of one ending in ": "
};

class LoadBadUserRulesTest : public LoadUserRulesTest, public ::testing::WithParamInterface<BadRulesFileCase> {};

// A bad file must leave the book untouched for every comparator and produce exactly one error
// record. A message ending in ": " is a prefix that must be followed by some detail.
TEST_P(LoadBadUserRulesTest, LogsOneErrorAndAddsNothing) {
  write(file(), GetParam().content);
  loadUserRules(book, file());
  EXPECT_EQ(ids(book, "text"), coreIDs());
  EXPECT_EQ(ids(book, "json"), coreIDs());
  auto records = userRuleRecords(sink);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, LogLevel::error);
  EXPECT_EQ(records[0].subsystem, "com.drevalon.engine");
  if (GetParam().message.ends_with(": ")) {
    EXPECT_THAT(records[0].message, StartsWith(GetParam().message));
    EXPECT_GT(records[0].message.size(), GetParam().message.size());
  } else {
    EXPECT_EQ(records[0].message, GetParam().message);
  }
}

// Decoding failures, including oversized and binary content, are logged as unreadable with a
// detail. A file that decodes but has a version other than 1 gets its own exact message naming
// that version. A valid rule placed before a bad one is still not added.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadBadUserRulesTest,
    ::testing::Values(
        BadRulesFileCase{"hello", "hello", "User rules unreadable: "},
        BadRulesFileCase{"version2", R"({"version": 2, "rules": [{"id": "a", "comparator": "*", "when": {}, "headline": {}}]})",
                         "Unsupported user rules version 2"},
        BadRulesFileCase{"version0", R"({"version": 0, "rules": []})", "Unsupported user rules version 0"},
        BadRulesFileCase{"negativeVersion", R"({"version": -3, "rules": []})", "Unsupported user rules version -3"},
        BadRulesFileCase{"wrongTypes", R"({"version": 1, "rules": [{"id": 1, "comparator": "*", "when": {}, "headline": {}}]})",
                         "User rules unreadable: "},
        BadRulesFileCase{"noWhen", R"({"version": 1, "rules": [{"id": "a", "comparator": "*", "headline": {}}]})",
                         "User rules unreadable: "},
        BadRulesFileCase{"badRuleAmongGood",
                         R"({"version": 1, "rules": [{"id": "a", "comparator": "*", "when": {}, "headline": {}}, 3]})",
                         "User rules unreadable: "},
        BadRulesFileCase{"oversized", std::string(kMaxUserRulesFileSize + 1, ' '), "User rules unreadable: "},
        BadRulesFileCase{"binary", std::string("\x00\x01\xff\xfe", 4), "User rules unreadable: "}),
    [](const auto& info) { return std::string(info.param.name); });

// The detail points to the failing place as a path such as "rules.0.comparator", meaning rule
// index 0 and key comparator. It never echoes values from the file, such as the rule id here.
TEST_F(LoadUserRulesTest, UnreadableMessageNamesThePlaceNotTheContent) {
  write(file(), R"({"version": 1, "rules": [{"id": "secret-token-123", "comparator": 5, "when": {}, "headline": {}}]})");
  loadUserRules(book, file());
  auto records = userRuleRecords(sink);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_THAT(records[0].message, HasSubstr("rules.0.comparator"));
  EXPECT_THAT(records[0].message, ::testing::Not(HasSubstr("secret-token-123")));
}

TEST_F(LoadUserRulesTest, HugeFileIsRefusedBeforeReading) {
  // 100 MB without writing 100 MB: a sparse file of that size.
  write(file(), "");
  // The file reports 100 000 000 bytes while holding none, and loading it must end in one
  // unreadable error with the book unchanged.
  std::filesystem::resize_file(file(), 100 * 1000 * 1000);
  loadUserRules(book, file());
  EXPECT_EQ(ids(book, "text"), coreIDs());
  auto records = userRuleRecords(sink);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, LogLevel::error);
  EXPECT_THAT(records[0].message, StartsWith("User rules unreadable: "));
}

// One loaded rule drives the engine. With two line-ending changes, the verdict takes its headline
// and certain confidence, and the reasoning holds both change summaries.
TEST_F(LoadUserRulesTest, LoadedRulesExplainThroughTheBook) {
  write(file(), R"({"version": 1, "rules": [{"id": "lineEndings", "comparator": "text",
      "when": {"only": ["text.lineEnding"]}, "confidence": "certain", "headline": {"en": "Only the line endings differ"}}]})");
  loadUserRules(book, file());
  SystemLocale system("en_US.UTF-8");
  Verdict verdict = ExplanationEngine(book).verdict(resultOf("text", {"text.lineEnding", "text.lineEnding"}));
  EXPECT_EQ(drevalonLocalized(verdict.headline), "Only the line endings differ");
  EXPECT_EQ(verdict.confidence, Confidence::certain);
  EXPECT_EQ(verdict.reasoning.size(), 2u);
  // The same rule stays silent for another comparator and for other kinds.
  EXPECT_NE(drevalonLocalized(ExplanationEngine(book).verdict(resultOf("json", {"text.lineEnding"})).headline),
            "Only the line endings differ");
  EXPECT_NE(drevalonLocalized(ExplanationEngine(book).verdict(resultOf("text", {"text.lineEnding", "text.x"})).headline),
            "Only the line endings differ");
}

}  // namespace
}  // namespace drevalon
