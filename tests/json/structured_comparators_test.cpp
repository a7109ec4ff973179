// The JSON and property-list comparators on real file pairs, through a real CompareService.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/compare_service.h"
#include "core/drevalon_error.h"
#include "core/localization.h"
#include "json/json_comparator.h"
#include "json/json_module.h"
#include "json/json_parser.h"
#include "json/plist_comparator.h"
#include "json/plist_fixture_builder.h"
#include "json/plist_reader.h"
#include "platform/cancellation.h"
#include "structured/structured_change.h"
#include "structured/structured_diff.h"
#include "test_support/change_descriptions.h"
#include "test_support/temp_dir.h"

namespace drevalon {
namespace {

using SV = StructuredValue;
using test_support::Bytes;
using test_support::bytesOf;
using test_support::xmlPlist;

using test_support::describe;

class StructuredComparatorsTest : public ::testing::Test {
 protected:
  // English is set so the headlines and change summaries resolve to the English texts the cases
  // expect; it must run before any comparison builds a verdict.
  void SetUp() override { DrevalonLocale::setCurrent(Locale("en")); }
  // Resets the locale so the English setting does not carry over into other test suites.
  void TearDown() override { DrevalonLocale::resetForTesting(); }

  // Writes the bytes in binary mode, so a leading byte order mark or binary plist bytes reach the
  // disk unchanged. The temporary stream is destroyed at the end of its statement, which flushes
  // and closes the file before fromURL refers to it.
  ComparisonItem file(const std::string& name, const Bytes& content) {
    const auto path = dir.path() / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(content.data()),
                                                static_cast<std::streamsize>(content.size()));
    return ComparisonItem::fromURL(path);
  }

  // Builds a new service on every call: the core explanation rules plus whatever the JSON module
  // registers, and a cache of its own, so no cached result from one case can answer another.
  CompareService service() const {
    ComparatorRegistry registry;
    ExplanationRuleBook rules = ExplanationRuleBook::core();
    JSONModule::registerInto(registry, rules);
    return CompareService(std::move(registry), std::move(rules), std::make_shared<ComparisonCache>(1 << 20));
  }

  // Collects what one comparison stream produced: every progress update in order, a count of
  // partial-change events, the final verdict if one arrived, and the exception text if the stream
  // threw.
  struct Run {
    std::vector<ProgressUpdate> progress;
    int partials = 0;
    std::optional<Verdict> verdict;
    std::optional<std::string> error;
  };

  // Drains the stream until next() yields nothing. A throw from the worker surfaces here and is
  // kept as text rather than failing the test, so failure cases can compare the exact message.
  // Each event is checked for all three kinds independently.
  Run run(const ComparisonItem& a, const ComparisonItem& b) const {
    Run r;
    const CompareService svc = service();  // outlives the stream, whose worker uses it
    auto stream = svc.compare(a, b, ComparisonOptions{});
    try {
      while (auto event = stream.next()) {
        if (event->progress()) r.progress.push_back(*event->progress());
        if (event->partialChanges()) ++r.partials;
        if (event->verdict()) r.verdict = *event->verdict();
      }
    } catch (const std::exception& e) {
      r.error = e.what();
    }
    return r;
  }

  test_support::TempDir dir;
};

// One file pair with its expected outcome: the comparator id that must handle it, the described
// changes in reported order, and the verdict headline.
struct PairCase {
  std::string name;
  std::string fileA;
  Bytes a;
  std::string fileB;
  Bytes b;
  std::string comparator;
  std::vector<std::string> changes;
  std::string headline;  // resolved in English
};

// Builds the table of pairs. Each case covers one form of difference or sameness between two
// files, for either the JSON or the plist comparator.
std::vector<PairCase> pairCases() {
  const std::string dataDict = xmlPlist(R"(<dict>
      <key>CFBundleName</key><string>Drevalon</string>
      <key>Version</key><integer>3</integer>
      <key>Ratio</key><real>0.5</real>
      <key>Enabled</key><true/>
      <key>Built</key><date>2024-05-01T12:00:00Z</date>
      <key>Icon</key><data>iVBORw0K</data>
      <key>Tags</key><array><string>a</string><string>b</string></array>
    </dict>)");
  // The XML dictionary is read back into a tree so the binary writer can store the same values in
  // the other form; the cross-form cases then expect formatting-only changes.
  const SV dataTree = PlistReader().read(dataDict).value;
  // Differs from baseTree only in Version, 3 against 4, so two binary plists built from them
  // should give exactly one value change.
  SV changedTree = SV::object({
      {"CFBundleName", SV::string("Drevalon")},
      {"Version", SV::number(Decimal(std::int64_t{4}), "4")},
  });
  const SV baseTree = SV::object({
      {"CFBundleName", SV::string("Drevalon")},
      {"Version", SV::number(Decimal(std::int64_t{3}), "3")},
  });
  const std::string stringsOnly = xmlPlist(
      "<dict><key>name</key><string>Ada</string><key>list</key><array><string>x</string></array>"
      "<key>blob</key><data>AQI=</data></dict>");
  const std::string stringsOnlyOpenStep = "{ name = Ada; list = (x); blob = <0102>; }";

  // In the identity-field case, items are matched by their id. Id 1 is removed. Id 3 sits at index
  // 2 in Before but index 1 in After, yet its name change is expected at $.items[2].name. Ids 4
  // and 5 are added at After indices 2 and 3. This gives the headline "2 added, 1 removed and 1
  // value(s) changed". In the repeated-key cases, only the second occurrence differs and a value
  // change is still expected, so that occurrence takes part in the comparison.
  return {
      {"JSON formatting only", "a.json", bytesOf(R"({"a":1,"b":[1,2]})"), "b.json",
       bytesOf("{\n  \"a\": 1,\n  \"b\": [ 1, 2 ]\n}\n"), "json", {"structured.formattingOnly"},
       "The data is identical \u2014 only the formatting changed."},
      {"JSON reordered keys", "a.json", bytesOf(R"({"a":1,"b":2})"), "b.json", bytesOf(R"({"b":2,"a":1})"), "json",
       {"structured.keysReordered@$", "structured.formattingOnly"},
       "The data is identical \u2014 only the formatting changed."},
      {"JSON byte order mark and number spelling", "a.json", bytesOf("\xEF\xBB\xBF{\"n\": 1.0}"), "b.json",
       bytesOf(R"({"n": 1})"), "json", {"structured.formattingOnly"},
       "The data is identical \u2014 only the formatting changed."},
      {"JSON changed type", "a.json", bytesOf(R"({"a": 1, "b": true})"), "b.json", bytesOf(R"({"a": "1", "b": true})"),
       "json", {"structured.typeChanged@$.a"}, "Data changed: 1 value(s) changed."},
      {"JSON array items with identity fields", "a.json",
       bytesOf(R"({"items": [{"id": 1, "name": "a"}, {"id": 2, "name": "b"}, {"id": 3, "name": "c"}]})"), "b.json",
       bytesOf(R"({"items": [{"id": 2, "name": "b"}, {"id": 3, "name": "C"}, {"id": 4, "name": "d"}, {"id": 5, "name": "e"}]})"),
       "json",
       {"structured.itemRemoved@$.items[0]", "structured.valueChanged@$.items[2].name", "structured.itemAdded@$.items[2]",
        "structured.itemAdded@$.items[3]"},
       "Data changed: 2 added, 1 removed and 1 value(s) changed."},
      {"JSON keys added and removed", "a.json", bytesOf(R"({"keep": 1, "old": 2})"), "b.json",
       bytesOf(R"({"keep": 1, "new": 2})"), "json", {"structured.keyRemoved@$.old", "structured.keyAdded@$.new"},
       "Data changed: 1 added and 1 removed."},
      {"JSON repeated key whose second occurrence changed", "a.json", bytesOf(R"({"a":1,"a":2})"), "b.json",
       bytesOf(R"({"a":1,"a":3})"), "json", {"structured.valueChanged@$.a"}, "Data changed: 1 value(s) changed."},
      {"plist XML repeated key whose second occurrence changed", "a.plist",
       bytesOf(xmlPlist("<dict><key>a</key><integer>1</integer><key>a</key><integer>2</integer></dict>")), "b.plist",
       bytesOf(xmlPlist("<dict><key>a</key><integer>1</integer><key>a</key><integer>3</integer></dict>")), "plist",
       {"structured.valueChanged@$.a"}, "Data changed: 1 value(s) changed."},
      {"plist XML against binary with the same data", "a.plist", bytesOf(dataDict), "b.plist",
       test_support::BinaryPlistWriter::write(dataTree), "plist",
       {"structured.formattingOnly", "structured.serializationFormat"},
       "The data is identical \u2014 the file was converted from XML to binary."},
      {"plist binary against XML", "a.plist", test_support::BinaryPlistWriter::write(dataTree), "b.plist",
       bytesOf(dataDict), "plist", {"structured.formattingOnly", "structured.serializationFormat"},
       "The data is identical \u2014 the file was converted from binary to XML."},
      {"plist XML against OpenStep", "a.plist", bytesOf(stringsOnly), "b.plist", bytesOf(stringsOnlyOpenStep), "plist",
       {"structured.formattingOnly", "structured.serializationFormat"},
       "The data is identical \u2014 the file was converted from XML to OpenStep."},
      {"plist keys in another order in the file", "a.plist",
       bytesOf(xmlPlist("<dict><key>a</key><true/><key>b</key><false/></dict>")), "b.plist",
       bytesOf(xmlPlist("<dict><key>b</key><false/><key>a</key><true/></dict>")), "plist",
       {"structured.formattingOnly"}, "The data is identical \u2014 only the formatting changed."},
      {"two binary plists differing in one value", "a.plist", test_support::BinaryPlistWriter::write(baseTree),
       "b.plist", test_support::BinaryPlistWriter::write(changedTree), "plist", {"structured.valueChanged@$.Version"},
       "Data changed: 1 value(s) changed."},
      {"plist changed type and a value changed across forms", "a.plist",
       bytesOf(xmlPlist("<dict><key>flag</key><true/><key>n</key><integer>1</integer></dict>")), "b.plist",
       test_support::BinaryPlistWriter::write(SV::object({{"flag", SV::number(Decimal(std::int64_t{1}), "1")},
                                                          {"n", SV::number(Decimal(std::int64_t{2}), "2")}})),
       "plist", {"structured.typeChanged@$.flag", "structured.valueChanged@$.n", "structured.serializationFormat"},
       "Data changed: 2 value(s) changed."},
  };
}

// Every case writes to the same temporary directory. The running index prefix, "0-", "1-" and so
// on, keeps one case's files from replacing another's.
TEST_F(StructuredComparatorsTest, RealPairsGiveTheirChangesAndVerdicts) {
  int index = 0;
  for (const PairCase& c : pairCases()) {
    SCOPED_TRACE(c.name);
    const std::string prefix = std::to_string(index++) + "-";
    const ComparisonItem a = file(prefix + c.fileA, c.a);
    const ComparisonItem b = file(prefix + c.fileB, c.b);
    const Run r = run(a, b);
    // Prints the stream's error text when a case unexpectedly fails, instead of only reporting
    // that an error was present.
    ASSERT_FALSE(r.error) << *r.error;
    ASSERT_TRUE(r.verdict);
    const CompareResult& result = r.verdict->result;
    EXPECT_EQ(result.comparatorID.rawValue(), c.comparator);
    EXPECT_EQ(describe(result.changes), c.changes);
    EXPECT_EQ(drevalonLocalized(r.verdict->headline), c.headline);
    // Not identical even when only formatting changed, because the files' bytes differ.
    EXPECT_FALSE(result.identical);
    EXPECT_FALSE(result.truncated);
    EXPECT_EQ(result.items.a.displayName, prefix + c.fileA);
    EXPECT_EQ(result.items.b.displayName, prefix + c.fileB);
    EXPECT_EQ(result.items.a.byteSize, static_cast<std::int64_t>(c.a.size()));
    EXPECT_EQ(result.items.b.byteSize, static_cast<std::int64_t>(c.b.size()));

    // The payload holds the Before tree as old and the After tree as new.
    const auto* payload = result.payloadAs<StructuredDiffPayload>();
    ASSERT_NE(payload, nullptr);
    // The stored trees must equal what the matching reader makes of the same bytes, so the payload
    // keeps Before as old and After as new and does not swap or normalise them.
    if (c.comparator == "json") {
      EXPECT_EQ(payload->old(), JSONParser().parse(c.a));
      EXPECT_EQ(payload->new_(), JSONParser().parse(c.b));
    } else {
      EXPECT_EQ(payload->old(), PlistReader().read(c.a).value);
      EXPECT_EQ(payload->new_(), PlistReader().read(c.b).value);
    }

    // One progress stage without a fraction, no partial changes.
    ASSERT_EQ(r.progress.size(), 1u);
    EXPECT_EQ(r.progress[0].fraction, std::nullopt);
    EXPECT_EQ(r.partials, 0);
    if (c.comparator == "json") {
      EXPECT_EQ(r.progress[0].stage.key, "json.progress.parsing");
      EXPECT_EQ(r.progress[0].stage.defaultValue, "Parsing JSON\u2026");
    } else {
      EXPECT_EQ(r.progress[0].stage.key, "plist.progress.parsing");
      EXPECT_EQ(r.progress[0].stage.defaultValue, "Parsing property list\u2026");
    }
  }
}

// A binary plist against an OpenStep text holding the same tree. The storage-form change must be
// the last change, name both forms, and count as cosmetic in both category and impact.
TEST_F(StructuredComparatorsTest, TheStorageFormChangeIsLastAndNamesBothForms) {
  const SV tree = SV::object({{"k", SV::array({SV::string("v")})}});
  const Run r = run(file("a.plist", test_support::BinaryPlistWriter::write(tree)),
                    file("b.plist", bytesOf("{ k = ( v ); }")));
  ASSERT_TRUE(r.verdict);
  const auto& changes = r.verdict->result.changes;
  ASSERT_FALSE(changes.empty());
  const auto* format = changes.back().as<SerializationFormatChanged>();
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->old(), "binary");
  EXPECT_EQ(format->new_(), "OpenStep");
  EXPECT_EQ(changes.back().category(), ChangeCategory::cosmetic);
  EXPECT_EQ(changes.back().impact(), ChangeImpact::cosmetic);
  EXPECT_EQ(drevalonLocalized(changes.back().summary()), "Storage format changed from binary to OpenStep.");
}

// A pair that cannot be compared, and the reader's own message expected for the side that breaks.
struct FailureCase {
  std::string name;
  std::string fileA;
  Bytes a;
  std::string fileB;
  Bytes b;
  std::string error;
};

// When both sides are broken, the expected text is the Before reader's message, so Before is read
// and reported first.
TEST_F(StructuredComparatorsTest, AnUnreadableSideFailsNamingItsFileAndSideBeforeSideFirst) {
  const Bytes goodJSON = bytesOf(R"({"a": 1})");
  const Bytes goodPlist = bytesOf(xmlPlist("<dict><key>a</key><true/></dict>"));
  // Assembles a binary plist whose top object is a single UID, which the plist reader is expected
  // to refuse as an unsupported value.
  test_support::BinaryPlistAssembler uid;
  uid.top = uid.add(test_support::bplist_object::uid(1));
  const FailureCase cases[] = {
      {"Before ends inside a string", "a.json", bytesOf(R"({"a": "abc)"), "b.json", goodJSON,
       "JSON parse error at byte 10: unterminated string"},
      {"both broken: the Before error wins", "a.json", bytesOf(R"({"a": "abc)"), "b.json", bytesOf("[1,]"),
       "JSON parse error at byte 10: unterminated string"},
      {"After broken", "a.json", goodJSON, "b.json", bytesOf("[1,]"), "JSON parse error at byte 3: unexpected character"},
      {"Before is not a property list", "a.plist", bytesOf("hello world"), "b.plist", goodPlist,
       "Cannot read the OpenStep property list: line 1: unexpected 'w' after the value"},
      {"both plists broken: the Before error wins", "a.plist", bytesOf("bplist00"), "b.plist", bytesOf("( 'open"),
       "Cannot read the binary property list: the file is too short to hold a trailer"},
      {"After holds an unsupported value", "a.plist", goodPlist, "b.plist", uid.bytes(), "Unsupported plist value: UID"},
      // Two different lone surrogates would both become U+FFFD and compare equal: refused instead.
      {"Before escapes a lone surrogate", "a.plist", bytesOf(R"({ a = "\UD800"; })"), "b.plist",
       bytesOf(R"({ a = "\UDC00"; })"),
       "Cannot read the OpenStep property list: line 1: the escape \\UD800 is half of a surrogate pair without its "
       "other half"},
      {"After is an XML list declaring entities", "a.plist", goodPlist, "b.plist",
       bytesOf("<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY e \"x\">]><plist><string>&e;</string></plist>"),
       "Cannot read the XML property list: line 1: the document declares the entity \"e\"; entity declarations are "
       "not allowed"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The first six characters of the case name make the prefix; "Before ends inside a string"
    // gives "Before-". Each pair is written just before its own run, so cases that share a prefix
    // do not disturb one another.
    const std::string prefix = c.name.substr(0, 6) + "-";
    const Run r = run(file(prefix + c.fileA, c.a), file(prefix + c.fileB, c.b));
    EXPECT_FALSE(r.verdict);
    ASSERT_TRUE(r.error);
    // The reader's own message, after the side and the file it belongs to.
    const bool before = c.name.rfind("After", 0) != 0;  // the cases named "After ..." break the After side
    // For example, the first case expects "The Before file “Before-a.json” cannot be read: JSON
    // parse error at byte 10: unterminated string".
    const std::string side = before ? "The Before file \u201c" + prefix + c.fileA : "The After file \u201c" + prefix + c.fileB;
    EXPECT_EQ(*r.error, side + "\u201d cannot be read: " + c.error);
  }
}

// Calls the comparators directly, without a service or stream. A parse failure must surface as a
// DrevalonError, while a missing file surfaces as the filesystem error itself.
TEST_F(StructuredComparatorsTest, TheFailureIsAnUnreadableItemOrTheFileError) {
  const ComparisonPair jsonPair(file("x.json", bytesOf("{")), file("y.json", bytesOf("{}")));
  const ComparisonContext context(ComparisonOptions{}, std::make_shared<ComparisonCache>(1024), nullptr, nullptr);
  EXPECT_THROW(JSONComparator().compare(jsonPair, context), DrevalonError);
  const ComparisonPair plistPair(file("x.plist", bytesOf("(")), file("y.plist", bytesOf("()")));
  EXPECT_THROW(PlistComparator().compare(plistPair, context), DrevalonError);
  // Built by hand rather than through file(), so no file is ever written at this path.
  const ComparisonItem absent(UUID::random(), ComparisonItem::Source::url(dir.path() / "absent.json"), UTType::json(),
                              "absent.json");
  const ComparisonPair missing(file("m.json", bytesOf("{}")), absent);
  EXPECT_THROW(JSONComparator().compare(missing, context), std::filesystem::filesystem_error);
}

// The stop is requested before either comparison starts. With that stopped token in scope, both
// comparators must end with CancellationError even though their inputs are valid.
TEST_F(StructuredComparatorsTest, ACancelledComparisonEndsWithTheCancellationError) {
  const ComparisonPair jsonPair(file("c.json", bytesOf("[1]")), file("d.json", bytesOf("[2]")));
  const ComparisonPair plistPair(file("c.plist", bytesOf("(1)")), file("d.plist", bytesOf("(2)")));
  const ComparisonContext context(ComparisonOptions{}, std::make_shared<ComparisonCache>(1024), nullptr, nullptr);
  std::stop_source source;
  source.request_stop();
  StopTokenScope scope(source.get_token());
  EXPECT_THROW(JSONComparator().compare(jsonPair, context), CancellationError);
  EXPECT_THROW(PlistComparator().compare(plistPair, context), CancellationError);
}

// In-memory sources take the same path as files. The display names come from the names given to
// the items, and the elapsed time must be positive even for inputs this small.
TEST_F(StructuredComparatorsTest, InMemoryItemsAreComparedLikeFiles) {
  const ComparisonItem a(UUID::random(), ComparisonItem::Source::inMemory(bytesOf(R"({"v": 1})"), "before"),
                         UTType::json(), "before");
  const ComparisonItem b(UUID::random(), ComparisonItem::Source::inMemory(bytesOf(R"({"v": 2})"), "after"),
                         UTType::json(), "after");
  const ComparisonContext context(ComparisonOptions{}, std::make_shared<ComparisonCache>(1024), nullptr, nullptr);
  const CompareResult r = JSONComparator().compare(ComparisonPair(a, b), context);
  EXPECT_EQ(describe(r.changes), std::vector<std::string>{"structured.valueChanged@$.v"});
  EXPECT_EQ(r.items.a.displayName, "before");
  EXPECT_EQ(r.items.b.displayName, "after");
  EXPECT_GT(r.elapsed.count(), 0);
}

}  // namespace
}  // namespace drevalon
