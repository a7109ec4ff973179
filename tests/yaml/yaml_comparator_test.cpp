// The YAML comparator on real file pairs through a real CompareService: parsed pairs, the
// plain-text fallback, errors and cancellation.
#include "yaml/yaml_comparator.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/compare_service.h"
#include "core/localization.h"
#include "platform/cancellation.h"
#include "structured/structured_diff.h"
#include "test_support/temp_dir.h"
#include "text/text_diff.h"
#include "yaml/yaml_change.h"
#include "yaml/yaml_module.h"
#include "yaml/yaml_parser.h"

namespace drevalon {
namespace {

using Bytes = std::vector<std::uint8_t>;
// Copies the characters of text byte for byte with no encoding conversion, so test strings holding
// non-UTF-8 bytes reach the files unchanged.
Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// "kind" or "kind@location".
std::vector<std::string> describe(const std::vector<AnyChange>& changes) {
  // Turns each change into its kind, adding @ and the location text only when a location exists
  // and holdsNumber() is false, for example structured.valueChanged@$.server.port.
  std::vector<std::string> out;
  for (const AnyChange& c : changes) {
    std::string text = c.kind().rawValue();
    if (auto location = c.location(); location && !location->holdsNumber()) text += "@" + location->text();
    out.push_back(text);
  }
  return out;
}

// Each test gets a fresh temporary directory and an English locale, so localized headlines and
// summaries can be compared with English strings; TearDown resets the locale for later tests.
class YAMLComparatorTest : public ::testing::Test {
 protected:
  void SetUp() override { DrevalonLocale::setCurrent(Locale("en")); }
  void TearDown() override { DrevalonLocale::resetForTesting(); }

  // Writes content in binary mode, so CR LF line ends and non-UTF-8 bytes reach the file exactly,
  // then returns an item pointing at that path.
  ComparisonItem file(const std::string& name, const Bytes& content) {
    const auto path = dir.path() / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(content.data()),
                                                static_cast<std::streamsize>(content.size()));
    return ComparisonItem::fromURL(path);
  }

  // Builds a registry holding only the core explanation rules and what YAMLModule registers, with
  // a ComparisonCache given 1 << 20 (1048576). run builds a new service each time, so no cache
  // state carries between cases.
  static CompareService service() {
    ComparatorRegistry registry;
    ExplanationRuleBook rules = ExplanationRuleBook::core();
    YAMLModule::registerInto(registry, rules);
    return CompareService(std::move(registry), std::move(rules), std::make_shared<ComparisonCache>(1 << 20));
  }

  // Everything one comparison stream produced: every progress update, the number of partial-change
  // events, the final verdict if one arrived, and the message of an exception if the stream threw.
  struct Run {
    std::vector<ProgressUpdate> progress;
    int partials = 0;
    std::optional<Verdict> verdict;
    std::optional<std::string> error;
  };

  static Run run(const ComparisonItem& a, const ComparisonItem& b) {
    Run r;
    const CompareService svc = service();  // outlives the stream, whose worker uses it
    auto stream = svc.compare(a, b, ComparisonOptions{});
    try {
      // The loop ends when next() returns an empty value. One event may carry progress, partial
      // changes and a verdict, so each is checked separately.
      while (auto event = stream.next()) {
        if (event->progress()) r.progress.push_back(*event->progress());
        if (event->partialChanges()) ++r.partials;
        if (event->verdict()) r.verdict = *event->verdict();
      }
    } catch (const std::exception& e) {
      // A throw from next() ends the loop, so verdict stays unset unless it had already arrived.
      r.error = e.what();
    }
    return r;
  }

  // Also asserts that no progress update carries a fraction, so every stage is reported without a
  // completion amount.
  std::vector<std::string> stageKeys(const Run& r) const {
    std::vector<std::string> keys;
    for (const ProgressUpdate& p : r.progress) {
      EXPECT_EQ(p.fraction, std::nullopt);
      keys.push_back(p.stage.key);
    }
    return keys;
  }

  test_support::TempDir dir;
};

struct PairCase {
  std::string name;
  std::string fileA;
  std::string a;
  std::string fileB;
  std::string b;
  std::vector<std::string> changes;
  std::string headline;  // resolved in English
};

// The English headline expected whenever the data is the same and only formatting differs.
const std::string kFormattingOnly = "The data is identical \u2014 only the formatting changed.";

TEST_F(YAMLComparatorTest, ParsedPairsGiveTheStructuredChangesAndVerdicts) {
  // Every case here parses on both sides, so the YAML comparator itself answers. Comments,
  // quoting, 1.0 against 1, indentation and line ends give only structured.formattingOnly, and a
  // reordered mapping adds keysReordered at $. A quoted "80" against the number 80 is a
  // typeChanged, and real changes give located records and a headline that counts them.
  const PairCase cases[] = {
      {"comments and blank lines", "a.yaml", "name: app\nport: 80\n", "b.yaml",
       "# service\nname: app   # the name\n\n\nport: 80\n", {"structured.formattingOnly"}, kFormattingOnly},
      {"key order", "a.yaml", "a: 1\nb:\n  c: x\n", "b.yaml", "b:\n  c: x\na: 1\n",
       {"structured.keysReordered@$", "structured.formattingOnly"}, kFormattingOnly},
      {"quoting, number spelling and indentation", "a.yaml", "name: app\nratio: 1.0\nlist:\n  - x\n", "b.yaml",
       "name: 'app'\nratio: 1\nlist:\n    - \"x\"\n", {"structured.formattingOnly"}, kFormattingOnly},
      {"CR LF against LF, .yml against .yaml", "a.yml", "a: 1\r\nb:\r\n  - x\r\n", "b.yaml", "a: 1\nb:\n  - x\n",
       {"structured.formattingOnly"}, kFormattingOnly},
      {"nested value changed", "a.yaml", "server:\n  host: x\n  port: 80\n", "b.yaml", "server:\n  host: x\n  port: 8080\n",
       {"structured.valueChanged@$.server.port"}, "Data changed: 1 value(s) changed."},
      {"number against quoted text", "a.yaml", "port: 80\n", "b.yaml", "port: \"80\"\n",
       {"structured.typeChanged@$.port"}, "Data changed: 1 value(s) changed."},
      {"keys added and removed", "a.yaml", "keep: 1\nold: 2\n", "b.yaml", "keep: 1\nnew: 2\n",
       {"structured.keyRemoved@$.old", "structured.keyAdded@$.new"}, "Data changed: 1 added and 1 removed."},
      {"sequence item added", "a.yaml", "tags:\n  - a\n  - b\n", "b.yaml", "tags:\n  - a\n  - b\n  - c\n",
       {"structured.itemAdded@$.tags[2]"}, "Data changed: 1 added."},
  };
  int index = 0;
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The index prefix keeps file names distinct, since all cases share one temporary directory
    // and several reuse a.yaml and b.yaml.
    const std::string prefix = std::to_string(index++) + "-";
    const Run r = run(file(prefix + c.fileA, bytesOf(c.a)), file(prefix + c.fileB, bytesOf(c.b)));
    ASSERT_FALSE(r.error) << *r.error;
    ASSERT_TRUE(r.verdict);
    const CompareResult& result = r.verdict->result;
    EXPECT_EQ(result.comparatorID.rawValue(), "yaml");
    EXPECT_EQ(describe(result.changes), c.changes);
    EXPECT_EQ(drevalonLocalized(r.verdict->headline), c.headline);
    // identical stays false even for formatting-only pairs.
    EXPECT_FALSE(result.identical);
    EXPECT_FALSE(result.truncated);
    EXPECT_EQ(result.items.a.displayName, prefix + c.fileA);
    EXPECT_EQ(result.items.b.displayName, prefix + c.fileB);
    // byteSize is the length of the bytes written, so the CR LF file's carriage returns are
    // counted.
    EXPECT_EQ(result.items.a.byteSize, static_cast<std::int64_t>(c.a.size()));
    EXPECT_EQ(result.items.b.byteSize, static_cast<std::int64_t>(c.b.size()));
    EXPECT_GT(result.elapsed.count(), 0);

    const auto* payload = result.payloadAs<StructuredDiffPayload>();
    ASSERT_NE(payload, nullptr);
    // The payload keeps both parsed trees, which must equal what a separate YAMLParser makes of
    // the same text.
    EXPECT_EQ(payload->old(), YAMLParser().parse(c.a));
    EXPECT_EQ(payload->new_(), YAMLParser().parse(c.b));

    // A parsed pair reports only the parsing stage and never sends partial changes.
    EXPECT_EQ(stageKeys(r), std::vector<std::string>{"yaml.progress.parsing"});
    EXPECT_EQ(r.progress[0].stage.defaultValue, "Parsing YAML\u2026");
    EXPECT_EQ(r.partials, 0);
  }
}

TEST_F(YAMLComparatorTest, RepeatedKeysCompareLikeAnyOtherTree) {
  // The second file differs only by a comment between the two occurrences of a, so repeated keys
  // alone do not stop the pair from being formatting-only.
  const Run same = run(file("a.yaml", bytesOf("a: 1\na: 2\n")), file("b.yaml", bytesOf("a: 1\n# c\na: 2\n")));
  ASSERT_FALSE(same.error) << *same.error;
  ASSERT_TRUE(same.verdict);
  EXPECT_EQ(describe(same.verdict->result.changes), std::vector<std::string>{"structured.formattingOnly"});

  const Run changed = run(file("c.yaml", bytesOf("a: 1\na: 2\n")), file("d.yaml", bytesOf("a: 1\na: 3\nb: 4\n")));
  ASSERT_FALSE(changed.error) << *changed.error;
  ASSERT_TRUE(changed.verdict);
  EXPECT_EQ(changed.verdict->result.comparatorID.rawValue(), "yaml");
  // Only the added key b is pinned, and it must appear once; the other records are left open, but
  // formattingOnly must be absent.
  const auto kinds = describe(changed.verdict->result.changes);
  EXPECT_FALSE(kinds.empty());
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "structured.keyAdded@$.b"), 1);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "structured.formattingOnly"), 0);

  // The second occurrence of a repeated key stands against the other side's second occurrence.
  const Run second = run(file("e.yaml", bytesOf("a: 1\na: 2\n")), file("f.yaml", bytesOf("a: 1\na: 3\n")));
  ASSERT_FALSE(second.error) << *second.error;
  ASSERT_TRUE(second.verdict);
  EXPECT_EQ(describe(second.verdict->result.changes), std::vector<std::string>{"structured.valueChanged@$.a"});
}

struct FallbackCase {
  std::string name;
  std::string a;
  std::string b;
  std::string reason;
  std::vector<std::string> changes;  // empty: not checked (decided by the text comparator)
  std::string headline;              // empty: not checked
};

TEST_F(YAMLComparatorTest, UnsupportedFeaturesFallBackToTheTextComparison) {
  // Several features send the comparison to plain text: anchors, aliases, several documents, a
  // plain scalar at the root, a block scalar, and a sequence at its key's indentation. The
  // expected reason comes from the first side, in reading order, with an unsupported feature. In
  // the both-unsupported case, Before's multi-document reason wins over After's anchor. In the
  // last case, After's non-UTF-8 byte raises no error because Before's anchor has already sent the
  // pair to plain text.
  const FallbackCase cases[] = {
      {"only After uses an anchor", "base:\n  x: 1\nuse:\n  x: 1\n", "base: &b\n  x: 1\nuse: *b\n", "anchors",
       {"text.paragraphModified", "yaml.parseLimited"}, "Text changed: 1 paragraph(s) edited."},
      {"only Before uses an alias", "a: 1\nb: *ref\n", "a: 1\nb: 2\n", "aliases",
       {"text.paragraphModified", "yaml.parseLimited"}, "Text changed: 1 paragraph(s) edited."},
      {"both unsupported: Before's reason", "a: 1\n---\nb: 2\n", "a: 1\nb: &y 2\n", "multi-document YAML",
       {"text.paragraphModified", "yaml.parseLimited"}, "Text changed: 1 paragraph(s) edited."},
      {"a plain scalar document", "hello\n\nworld\n", "hello\n\nthere\n\nworld\n", "plain scalar outside mapping",
       {"text.paragraphAdded", "yaml.parseLimited"}, "Text changed: 1 paragraph(s) added."},
      {"an edited block scalar is not hidden behind the root's end", "script: |\n  echo one\nname: x\n",
       "script: |\n  echo two\nname: x\n", "nesting the reader cannot follow",
       {"text.paragraphModified", "yaml.parseLimited"}, "Text changed: 1 paragraph(s) edited."},
      {"a sequence at its key's indentation", "on: push\nsteps:\n- run: make\n- run: test\n",
       "on: push\nsteps:\n- run: make\n- run: deploy\n", "nesting the reader cannot follow",
       {"text.paragraphModified", "yaml.parseLimited"}, "Text changed: 1 paragraph(s) edited."},
      {"whitespace only", "x: &a 1\n", "x:  &a 1\n", "anchors", {"text.whitespaceOnly", "yaml.parseLimited"}, ""},
      {"After not UTF-8 is never parsed", "x: &a 1\n", "x: caf\xE9\n", "anchors", {}, ""},
  };
  int index = 0;
  for (const FallbackCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string prefix = std::to_string(index++) + "-";
    const Run r = run(file(prefix + "a.yaml", bytesOf(c.a)), file(prefix + "b.yaml", bytesOf(c.b)));
    ASSERT_FALSE(r.error) << *r.error;
    ASSERT_TRUE(r.verdict);
    const CompareResult& result = r.verdict->result;
    EXPECT_EQ(result.comparatorID.rawValue(), "yaml");
    ASSERT_FALSE(result.changes.empty());
    // Empty expectations skip a check. The whitespace-only case leaves the headline to the text
    // comparator, and the last case leaves both the records and the headline open.
    if (!c.changes.empty()) {
      EXPECT_EQ(describe(result.changes), c.changes);
    }
    if (!c.headline.empty()) {
      EXPECT_EQ(drevalonLocalized(r.verdict->headline), c.headline);
    }

    // The fallback change is last, and names the reason of the first unsupported side.
    const AnyChange& last = result.changes.back();
    // The last record must convert to YAMLParseLimited, whose reason and English summary both
    // carry the expected reason text; the count below allows exactly one such record.
    const auto* limited = last.as<YAMLParseLimited>();
    ASSERT_NE(limited, nullptr);
    EXPECT_EQ(limited->reason(), c.reason);
    EXPECT_EQ(drevalonLocalized(last.summary()), "This YAML uses " + c.reason + "; compared as plain text instead.");
    EXPECT_EQ(std::count_if(result.changes.begin(), result.changes.end(),
                            [](const AnyChange& ch) { return ch.kind() == YAMLChangeKind::parseLimited; }),
              1);

    // The text comparator's result otherwise: its items, flags and payload; never a tree payload.
    EXPECT_EQ(result.payloadAs<StructuredDiffPayload>(), nullptr);
    EXPECT_FALSE(result.identical);
    EXPECT_EQ(result.items.a.displayName, prefix + "a.yaml");
    EXPECT_EQ(result.items.b.byteSize, static_cast<std::int64_t>(c.b.size()));
    const std::vector<std::string> stages = stageKeys(r);
    // The YAML parsing stage comes first and the text comparator's reading stage second; any
    // further stages depend on the text result.
    ASSERT_GE(stages.size(), 2u);
    EXPECT_EQ(stages[0], "yaml.progress.parsing");
    EXPECT_EQ(stages[1], "text.progress.reading");
    // Only cases expecting exactly two records, the first a paragraph change, are known to run the
    // text diff fully. So only they pin the text payload, the three stages and the single partial
    // event.
    if (c.changes.size() == 2 && c.changes[0].rfind("text.paragraph", 0) == 0) {
      EXPECT_NE(result.payloadAs<TextDiffPayload>(), nullptr);
      EXPECT_EQ(stages, (std::vector<std::string>{"yaml.progress.parsing", "text.progress.reading", "text.progress.diffing"}));
      EXPECT_EQ(r.partials, 1);  // the text comparator's hand-over, without the fallback change
    }
  }
}

// Bytes that are not UTF-8 end the comparison with an error, even when the other side would have
// fallen back to plain text.
TEST_F(YAMLComparatorTest, BytesThatAreNotUTF8FailInsteadOfFallingBack) {
  const struct {
    std::string name;
    std::string a;
    std::string b;
  } cases[] = {
      {"Before not UTF-8", "a: caf\xE9\n", "a: 1\n"},
      {"After not UTF-8", "a: 1\n", "a: \xFF\n"},
      {"Before not UTF-8, After unsupported", "a: \xC3\n", "a: &x 1\n"},
      {"both not UTF-8", "\xFE", "\xFF"},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string prefix = std::to_string(index++) + "-";
    const Run r = run(file(prefix + "a.yaml", bytesOf(c.a)), file(prefix + "b.yaml", bytesOf(c.b)));
    // No verdict reaches the stream; the error message names the failing side and its file.
    EXPECT_FALSE(r.verdict);
    ASSERT_TRUE(r.error);
    // The first side in reading order that is not UTF-8, by its name and side.
    const std::string side = c.name.rfind("After", 0) == 0 ? "The After file \u201c" + prefix + "b.yaml"
                                                          : "The Before file \u201c" + prefix + "a.yaml";
    EXPECT_EQ(*r.error, side + "\u201d cannot be read: Not UTF-8 YAML");
    // The failure happens during parsing, so no text-comparison stage is ever reported.
    EXPECT_EQ(stageKeys(r), std::vector<std::string>{"yaml.progress.parsing"});
  }
}

TEST_F(YAMLComparatorTest, AMissingFileFailsTheComparison) {
  const ComparisonItem a = file("a.yaml", bytesOf("a: 1\n"));
  const ComparisonItem b = file("b.yaml", bytesOf("a: 2\n"));
  // The item is made while the file exists and the file is deleted afterwards, so the failure
  // comes from reading during the comparison.
  std::filesystem::remove(dir.path() / "b.yaml");
  const Run r = run(a, b);
  EXPECT_FALSE(r.verdict);
  // Only the presence of an error is checked, not its wording.
  EXPECT_TRUE(r.error);
}

// Builds an item whose bytes live in memory under the given display name, typed as YAML, so the
// comparator can be called without files or a service.
ComparisonItem inMemory(std::string_view text, const std::string& name) {
  return ComparisonItem(UUID::random(), ComparisonItem::Source::inMemory(bytesOf(text), name), UTType::yaml(), name);
}

TEST_F(YAMLComparatorTest, DirectCallReportsOneStageAndFillsTheResult) {
  std::vector<ProgressUpdate> stages;
  int partials = 0;
  // The context collects progress into stages and counts partial-change callbacks; its cache is
  // given 1 << 16, which is 65536.
  const ComparisonContext context(ComparisonOptions{}, std::make_shared<ComparisonCache>(1 << 16),
                                  [&](ProgressUpdate p) { stages.push_back(std::move(p)); },
                                  [&](std::vector<AnyChange>) { ++partials; });
  const ComparisonPair pair(inMemory("a: 1\n", "a.yaml"), inMemory("a: 2\n", "b.yaml"));
  // Calling compare directly returns the result instead of streaming events, with the same single
  // parsing stage as through the service.
  const CompareResult result = YAMLComparator().compare(pair, context);
  EXPECT_EQ(result.comparatorID.rawValue(), "yaml");
  EXPECT_EQ(describe(result.changes), std::vector<std::string>{"structured.valueChanged@$.a"});
  EXPECT_EQ(result.items.a.displayName, "a.yaml");
  EXPECT_EQ(result.items.b.displayName, "b.yaml");
  ASSERT_EQ(stages.size(), 1u);
  EXPECT_EQ(stages[0].stage.key, "yaml.progress.parsing");
  EXPECT_EQ(drevalonLocalized(stages[0].stage), "Parsing YAML\u2026");
  EXPECT_EQ(partials, 0);
}

TEST_F(YAMLComparatorTest, ACancelledComparisonEndsWithTheCancellationError) {
  std::stop_source source;
  source.request_stop();
  // The stop is requested before compare starts and the token is put in scope while scope lives,
  // so compare must throw CancellationError instead of returning a result.
  const StopTokenScope scope(source.get_token());
  const ComparisonContext context(ComparisonOptions{}, std::make_shared<ComparisonCache>(1 << 16), {}, {});
  const ComparisonPair pair(inMemory("a: 1\n", "a.yaml"), inMemory("a: 2\n", "b.yaml"));
  EXPECT_THROW(YAMLComparator().compare(pair, context), CancellationError);
}

}  // namespace
}  // namespace drevalon
