// The Markdown comparator and module on real file pairs, through a real CompareService.
#include "markdown/markdown_comparator.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/compare_service.h"
#include "core/drevalon_error.h"
#include "core/localization.h"
#include "markdown/markdown_change.h"
#include "markdown/markdown_module.h"
#include "markdown/markdown_rules.h"
#include "platform/cancellation.h"
#include "test_support/change_descriptions.h"
#include "test_support/temp_dir.h"
#include "text/text_module.h"

namespace drevalon {
namespace {

using test_support::describe;

// Callers vary only the type; the one-byte content and the name "x" stay the same.
ComparisonItem itemOfType(const UTType& type) {
  return ComparisonItem(UUID::random(), ComparisonItem::Source::inMemory({'#'}, "x"), type, "x");
}

// Wraps Markdown text as an in-memory item named doc.md by default, which is the name the UTF-8
// error messages below quote.
ComparisonItem inMemory(const std::string& text, const std::string& name = "doc.md") {
  return ComparisonItem(UUID::random(), ComparisonItem::Source::inMemory(std::vector<std::uint8_t>(text.begin(), text.end()), name),
                        UTType::markdown(), name);
}

// A context with default options and every pointer argument null, used to call the comparator
// directly without a service.
ComparisonContext silentContext() { return ComparisonContext(ComparisonOptions{}, nullptr, nullptr, nullptr); }

class MarkdownComparatorTest : public ::testing::Test {
 protected:
  void SetUp() override { DrevalonLocale::setCurrent(Locale("en")); }
  void TearDown() override { DrevalonLocale::resetForTesting(); }

  // Writes the content in binary mode so that CR LF and invalid bytes reach the file unchanged,
  // then builds the item from its path.
  ComparisonItem file(const std::string& name, const std::string& content) {
    const auto path = dir.path() / name;
    std::ofstream(path, std::ios::binary) << content;
    return ComparisonItem::fromURL(path);
  }

  // Text first, as the engine registers it, so the tests see Markdown win over plain text.
  static CompareService service() {
    ComparatorRegistry registry;
    ExplanationRuleBook rules = ExplanationRuleBook::core();
    TextModule::registerInto(registry, rules);
    MarkdownModule::registerInto(registry, rules);
    // The registry and the rule book are moved in, so each call yields a fresh service with a
    // cache of its own.
    return CompareService(std::move(registry), std::move(rules), std::make_shared<ComparisonCache>(1 << 20));
  }

  // Holds what a comparison stream emitted: the keys of its progress stages, how many
  // partial-change events arrived, the final verdict if any, and the message of an exception that
  // ended the stream.
  struct Run {
    std::vector<std::string> progressKeys;
    int partials = 0;
    std::optional<Verdict> verdict;
    std::optional<std::string> error;
  };

  static Run run(const ComparisonItem& a, const ComparisonItem& b) {
    Run r;
    const CompareService svc = service();  // outlives the stream, whose worker uses it
    auto stream = svc.compare(a, b, ComparisonOptions{});
    try {
      // next() returns an empty value once the stream ends. An error thrown by the worker surfaces
      // here and is recorded instead of failing the test.
      while (auto event = stream.next()) {
        if (event->progress()) {
          r.progressKeys.push_back(event->progress()->stage.key);
          // Markdown progress events carry only a stage key and no fraction.
          EXPECT_FALSE(event->progress()->fraction);
        }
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

TEST_F(MarkdownComparatorTest, ModuleRegistersTheComparatorAndItsOneRule) {
  ComparatorRegistry registry;
  ExplanationRuleBook rules = ExplanationRuleBook::core();
  // The count is taken before registering, so the size check below can separate the module's own
  // rule from the universal ones the core book already holds.
  const std::size_t universal = rules.universal().size();
  MarkdownModule::registerInto(registry, rules);

  ASSERT_EQ(registry.comparators().size(), 1u);
  const ComparatorPtr& comparator = registry.comparators()[0];
  EXPECT_NE(dynamic_cast<const MarkdownComparator*>(comparator.get()), nullptr);
  EXPECT_EQ(comparator->id().rawValue(), "markdown");
  EXPECT_EQ(MarkdownComparator::staticID().rawValue(), "markdown");
  EXPECT_EQ(comparator->priority(), 10);
  // The Markdown type, then the type of ".md" (the same type in this table).
  EXPECT_EQ(comparator->supportedTypes(), (std::vector<UTType>{UTType::markdown(), UTType::markdown()}));
  // A PNG paired with a PDF still gets the answer supported, so confidence does not vary with the
  // item types.
  const ComparisonPair anyPair(itemOfType(UTType::png()), itemOfType(UTType::pdf()));
  EXPECT_EQ(comparator->confidence(anyPair), MatchConfidence::supported);

  const std::vector<RulePtr> pack = rules.rules(ComparatorID("markdown"));
  // The pack for the markdown ID is the story rule first, followed by the universal rules.
  ASSERT_EQ(pack.size(), 1 + universal);
  EXPECT_EQ(pack[0]->id().rawValue(), "markdown.story");
  EXPECT_NE(dynamic_cast<const MarkdownStoryRule*>(pack[0].get()), nullptr);
}

// File extensions are looked up as UTTypes, with "MD" giving the same type as "md". The registry
// then picks by the pair: two Markdown items give markdown, Markdown against plain text gives
// text, and Markdown against PNG gives generic.
TEST_F(MarkdownComparatorTest, ContentTypesChooseTheComparator) {
  const CompareService svc = service();
  const struct {
    std::string a, b, expected;
  } cases[] = {
      {"a.md", "b.md", "markdown"},
      {"a.markdown", "b.MD", "markdown"},
      {"a.md", "b.txt", "text"},  // Markdown conforms to plain text; the pair's distance decides
      {"a.txt", "b.txt", "text"},
      {"a.md", "b.png", "generic"},
  };
  for (const auto& c : cases) {
    const auto typeOf = [](const std::string& name) {
      // Takes the extension without its dot and looks it up as a UTType. The dereference expects
      // every extension in the cases to be known.
      return *UTType::fromFilenameExtension(std::filesystem::path(name).extension().string().substr(1));
    };
    const ComparisonPair pair(itemOfType(typeOf(c.a)), itemOfType(typeOf(c.b)));
    EXPECT_EQ(svc.registry().comparator(pair)->id().rawValue(), c.expected) << c.a << " / " << c.b;
  }
}

// One real file pair with its expected change descriptions in order, the English headline of the
// story rule, and the rule IDs expected among the verdict's insights.
struct PairCase {
  std::string name;
  std::string a;
  std::string b;
  std::vector<std::string> changes;
  std::optional<std::string> headline;  // English; nullopt when no rule of the module speaks
  std::vector<std::string> insights = {};
};

// A guide with an intro, a nested section, a fenced block and a second top-level section, used as
// the Before side of several cases.
const std::string kGuide =
    "Intro line.\n\n"
    "# Usage\nRun the tool.\n\n"
    "## Options\n- `-v` verbose\n- `-q` quiet\n\nDefaults are sane.\n\n"
    "```sh\ntool -v\n```\n\n"
    "# License\nMIT\n";

std::vector<PairCase> pairCases() {
  // Descriptions take the form "kind@path", with an empty path for the intro. Blank lines and line
  // endings give no change, but trailing spaces do. A renamed heading removes and adds every
  // section under it, while a section moved with its blocks is unchanged. Before sections that
  // share a path are each compared with the first After section of that path.
  return {
      {"blank lines and white space on blank lines only", kGuide,
       "Intro line.\n \n\n# Usage\nRun the tool.\n\t\n\n## Options\n- `-v` verbose\n- `-q` quiet\n   \nDefaults are sane.\n\n"
       "```sh\ntool -v\n```\n\n\n# License\nMIT",
       {}, std::nullopt},
      {"a renamed heading removes the old section and adds the new, subsections too", kGuide,
       "Intro line.\n\n# How to use\nRun the tool.\n\n## Options\n- `-v` verbose\n- `-q` quiet\n\nDefaults are sane.\n\n"
       "```sh\ntool -v\n```\n\n# License\nMIT\n",
       {"markdown.sectionRemoved@Usage", "markdown.sectionRemoved@Usage > Options", "markdown.sectionAdded@How to use",
        "markdown.sectionAdded@How to use > Options"},
       "The document changed: 2 section(s) added and 2 section(s) removed."},
      {"a moved section with its blocks is no change",
       "# A\none\n# B\ntwo\n", "# B\ntwo\n# A\none\n", {}, std::nullopt},
      {"a heading's level change that keeps the path keeps the section", "# A\n## B\ntext\n", "# A\n### B\ntext\n", {},
       std::nullopt},
      {"trailing spaces make a section edited", "# A\ntext\n", "# A\ntext  \n", {"markdown.sectionModified@A"},
       "The document changed: 1 section(s) edited."},
      {"content added before the first heading is the intro section", "# A\nx\n", "Preface.\n\n# A\nx\n",
       {"markdown.sectionAdded@"}, "The document changed: 1 section(s) added."},
      {"an edited nested section", kGuide,
       "Intro line.\n\n# Usage\nRun the tool.\n\n## Options\n- `-v` verbose output\n- `-q` quiet\n\nNew paragraph.\n\n"
       "```sh\ntool -v\n```\n\n# License\nMIT\n",
       {"markdown.sectionModified@Usage > Options"}, "The document changed: 1 section(s) edited."},
      {"two sections with one path against one: both compared with it", "# Notes\none\n# Notes\ntwo\n",
       "# Notes\nthree\n", {"markdown.sectionModified@Notes", "markdown.sectionModified@Notes"},
       "The document changed: 2 section(s) edited."},
      {"two sections with one path and none: two removals", "# Notes\none\n# Notes\ntwo\n# Keep\nk\n", "# Keep\nk\n",
       {"markdown.sectionRemoved@Notes", "markdown.sectionRemoved@Notes"},
       "The document changed: 2 section(s) removed."},
      {"a later After section with a matched path is never compared", "# Notes\none\n", "# Notes\none\n# Notes\nother\n",
       {}, std::nullopt},
      {"order: removed, then added, then edited", "# Gone\ng\n# Edit\nold words\n# Same\ns\n",
       "# Edit\nnew words\n# New\nn\n# Same\ns\n# Newer\n",
       {"markdown.sectionRemoved@Gone", "markdown.sectionAdded@New", "markdown.sectionAdded@Newer",
        "markdown.sectionModified@Edit"},
       "The document changed: 2 section(s) added, 1 section(s) removed and 1 section(s) edited."},
      {"CR LF against LF with the same text", "# A\r\ntext\r\n", "# A\ntext\n", {}, std::nullopt},
      {"canonically equivalent paths and blocks match", "# Caf\u00E9\nna\u00EFve\n", "# Cafe\u0301\nnai\u0308ve\n", {},
       std::nullopt},
      // Paths are matched as joined texts, however the headings split them.
      {"one title holding the separator matches two headings", "# A > B\nx\n", "# A\n## B\nx\n",
       {"markdown.sectionAdded@A"}, "The document changed: 1 section(s) added."},
      {"equivalent subheadings under a non-ASCII parent match", "# \u00C5\n## e\u0301\nx\n", "# A\u030A\n## \u00E9\nx\n",
       {}, std::nullopt},
      {"an edited fenced block", "# Build\n```\nmake\n```\n", "# Build\n```\nmake all\n```\n",
       {"markdown.sectionModified@Build"}, "The document changed: 1 section(s) edited."},
  };
}

TEST_F(MarkdownComparatorTest, RealPairsGiveTheirChangesAndVerdicts) {
  int index = 0;
  for (const PairCase& c : pairCases()) {
    SCOPED_TRACE(c.name);
    // A numbered prefix keeps each case's files apart in the shared temporary directory.
    const std::string prefix = std::to_string(index++);
    const ComparisonItem a = file(prefix + "-before.md", c.a);
    const ComparisonItem b = file(prefix + "-after.md", c.b);
    const Run r = run(a, b);
    ASSERT_FALSE(r.error) << *r.error;
    ASSERT_TRUE(r.verdict);
    const CompareResult& result = r.verdict->result;
    EXPECT_EQ(result.comparatorID.rawValue(), "markdown");
    // Each case reports exactly one progress stage, parsing, and sends no partial results.
    EXPECT_EQ(r.progressKeys, std::vector<std::string>{"markdown.progress.parsing"});
    EXPECT_EQ(r.partials, 0);
    EXPECT_EQ(describe(result.changes), c.changes);
    // No pair has equal bytes, so none is settled as identical, not even those with no changes.
    EXPECT_FALSE(result.identical);
    EXPECT_FALSE(result.truncated);
    EXPECT_EQ(result.items.a.displayName, prefix + "-before.md");
    // byteSize must match the length of the After text as it was written.
    EXPECT_EQ(result.items.b.byteSize, static_cast<std::int64_t>(c.b.size()));

    const auto* payload = result.payloadAs<MarkdownDiffPayload>();
    ASSERT_NE(payload, nullptr);
    std::vector<std::string> editedPaths;
    for (const auto& s : payload->sections) editedPaths.push_back(s.headingPath);
    std::vector<std::string> modifiedPaths;
    for (const SectionModified& m : changesOf<SectionModified>(result.changes)) modifiedPaths.push_back(m.headingPath());
    // The payload holds one entry per SectionModified, in the same order, so the two path lists
    // must line up.
    EXPECT_EQ(editedPaths, modifiedPaths);

    std::vector<std::string> insights;
    for (const Explanation& e : r.verdict->insights) insights.push_back(e.ruleID.rawValue());
    EXPECT_EQ(insights, c.insights);
    if (c.headline) {
      EXPECT_EQ(drevalonLocalized(r.verdict->headline), *c.headline);
      EXPECT_EQ(r.verdict->confidence, Confidence::certain);
    } else {
      // No section changed: the story rule is silent and a core rule heads the verdict.
      EXPECT_EQ(drevalonLocalized(r.verdict->headline), "The items differ, but no specific changes were identified.");
    }
  }
}

TEST_F(MarkdownComparatorTest, HugeHeadingPathsAreQuotedByTheirStart) {
  // A change and the payload quote at most 4096 bytes of a heading path, so a heading of megabytes
  // is not copied into every change that names its section; the sections still match in full.
  const std::string title(5000, 't');
  // 4096 't' bytes followed by an ellipsis, which is the form the quoted paths take.
  const std::string cut = std::string(4096, 't') + "\u2026";
  // Both sides share the 5000-byte title, so that section matches and is edited. The titles ending
  // in "x" and "y" differ only after the cut, so one is removed and one is added, and all three
  // changes quote the same cut text.
  const Run r = run(file("a.md", "# " + title + "\nbefore\n# " + title + "x\ngone\n"),
                    file("b.md", "# " + title + "\nafter\n# " + title + "y\nnew\n"));
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  const CompareResult& result = r.verdict->result;
  ASSERT_EQ(result.changes.size(), 3u);
  EXPECT_EQ(result.changes[0].as<SectionRemoved>()->headingPath(), cut);
  EXPECT_EQ(result.changes[1].as<SectionAdded>()->headingPath(), cut);
  EXPECT_EQ(result.changes[2].as<SectionModified>()->headingPath(), cut);
  const auto* payload = result.payloadAs<MarkdownDiffPayload>();
  ASSERT_NE(payload, nullptr);
  // Only the edited section reaches the payload.
  ASSERT_EQ(payload->sections.size(), 1u);
  EXPECT_EQ(payload->sections[0].headingPath, cut);
}

TEST_F(MarkdownComparatorTest, EditedSectionsCarryTheParagraphDiffCountsAndPayload) {
  // One section whose paragraphs are diffed: one is kept, one is reworded, one is dropped and two
  // are new.
  const std::string before =
      "# Usage\n## Options\nKeep this paragraph.\n\nThe quick brown fox jumps.\n\nDrop me entirely please.\n";
  const std::string after =
      "# Usage\n## Options\nKeep this paragraph.\n\nThe quick brown fox leaps.\n\nA brand new closing remark.\n\n"
      "Another new one.\n";
  const Run r = run(file("a.md", before), file("b.md", after));
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  const CompareResult& result = r.verdict->result;
  ASSERT_EQ(result.changes.size(), 1u);
  const SectionModified* edited = result.changes[0].as<SectionModified>();
  ASSERT_NE(edited, nullptr);
  EXPECT_EQ(edited->headingPath(), "Usage > Options");
  EXPECT_EQ(drevalonLocalized(edited->summary()), "Section \u201CUsage > Options\u201D was edited.");
  // The counts follow the block diff below: two Added, one Removed and one Modified. The unchanged
  // paragraph is not counted.
  EXPECT_EQ(edited->blocksAdded(), 2);
  EXPECT_EQ(edited->blocksRemoved(), 1);
  EXPECT_EQ(edited->blocksEdited(), 1);
  EXPECT_EQ(edited->details(), (std::vector<ChangeDetail>{{"blocks added", std::nullopt, "2"},
                                                          {"blocks removed", "1", std::nullopt},
                                                          {"blocks edited", std::nullopt, "1"}}));

  const auto* payload = result.payloadAs<MarkdownDiffPayload>();
  ASSERT_NE(payload, nullptr);
  ASSERT_EQ(payload->sections.size(), 1u);
  const TextDiffPayload& blocks = payload->sections[0].textPayload;
  // Five blocks in order: the unchanged one, the modified one, the removed one, then the two added
  // ones.
  ASSERT_EQ(blocks.blocks.size(), 5u);
  EXPECT_EQ(std::get<TextDiffPayload::Unchanged>(blocks.blocks[0]).text, "Keep this paragraph.");
  const auto& modified = std::get<TextDiffPayload::Modified>(blocks.blocks[1]);
  EXPECT_EQ(modified.old, "The quick brown fox jumps.");
  EXPECT_EQ(modified.new_, "The quick brown fox leaps.");
  EXPECT_FALSE(modified.wordOps.empty());  // word level is always on
  EXPECT_EQ(std::get<TextDiffPayload::Removed>(blocks.blocks[2]).text, "Drop me entirely please.");
  EXPECT_EQ(std::get<TextDiffPayload::Added>(blocks.blocks[3]).text, "A brand new closing remark.");
  EXPECT_EQ(std::get<TextDiffPayload::Added>(blocks.blocks[4]).text, "Another new one.");

  // Reasons: the summaries of the first changes.
  std::vector<std::string> reasons;
  for (const auto& reason : r.verdict->reasoning) reasons.push_back(drevalonLocalized(reason));
  EXPECT_EQ(reasons, std::vector<std::string>{"Section \u201CUsage > Options\u201D was edited."});
}

TEST_F(MarkdownComparatorTest, ReexplainingUnderAnotherLanguageRetellsTheStory) {
  const CompareService svc = service();
  // Before has sections A and B, After has A and C: A is edited, B is removed and C is added.
  const Verdict english = svc.verdict(file("a.md", "# A\nx\n# B\ny\n"), file("b.md", "# A\nz\n# C\ny\n"), ComparisonOptions{});
  EXPECT_EQ(drevalonLocalized(english.headline),
            "The document changed: 1 section(s) added, 1 section(s) removed and 1 section(s) edited.");
  DrevalonLocale::setCurrent(Locale("fr"));
  // reexplain takes the English result and gives French texts, so the headline and the reasons are
  // resolved when it runs, not when the result was made.
  const Verdict french = svc.reexplain(english.result);
  EXPECT_EQ(drevalonLocalized(french.headline),
            "Le document a chang\u00E9 : 1 section(s) ajout\u00E9e(s), 1 section(s) supprim\u00E9e(s) et 1 section(s) "
            "modifi\u00E9e(s).");
  std::vector<std::string> reasons;
  for (const auto& reason : french.reasoning) reasons.push_back(drevalonLocalized(reason));
  // The reasons follow the order of the changes: removed, then added, then edited.
  EXPECT_EQ(reasons, (std::vector<std::string>{"Section \u00AB B \u00BB supprim\u00E9e.",
                                               "Section \u00AB C \u00BB ajout\u00E9e.",
                                               "La section \u00AB A \u00BB a \u00E9t\u00E9 modifi\u00E9e."}));
}

TEST_F(MarkdownComparatorTest, ComparisonsRunConcurrentlyWithTheSameComparator) {
  // One const comparator is shared by eight threads, and each thread writes only its own slot of
  // seen.
  const MarkdownComparator comparator;
  const ComparisonPair pair(inMemory("# A\none\n\ntwo\n# B\nb\n"), inMemory("# A\none\n\nthree\n# C\nc\n"));
  std::vector<std::vector<std::string>> seen(8);
  {
    // The jthreads join when this block ends, so every slot is filled before the checks below.
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t) {
      threads.emplace_back([&, t] { seen[t] = describe(comparator.compare(pair, silentContext()).changes); });
    }
  }
  for (const auto& changes : seen) {
    // Every thread must get the same changes in the fixed order of removed, added, then edited.
    EXPECT_EQ(changes, (std::vector<std::string>{"markdown.sectionRemoved@B", "markdown.sectionAdded@C",
                                                 "markdown.sectionModified@A"}));
  }
}

TEST_F(MarkdownComparatorTest, EqualFilesAreSettledByTheServiceAndBlankOnlyChangesLeaveAnEmptyPayload) {
  // Files with equal bytes are reported identical by the service.
  const Run same = run(file("a.md", kGuide), file("b.md", kGuide));
  ASSERT_TRUE(same.verdict);
  EXPECT_TRUE(same.verdict->result.identical);

  // Only blank lines differ and no section or block does. The result is therefore not identical
  // and has no changes, and its payload exists but holds no sections.
  const Run blanks = run(file("c.md", "# A\ntext\n"), file("d.md", "\n# A\n\n\ntext\n\n"));
  ASSERT_TRUE(blanks.verdict);
  EXPECT_FALSE(blanks.verdict->result.identical);
  EXPECT_TRUE(blanks.verdict->result.changes.empty());
  const auto* payload = blanks.verdict->result.payloadAs<MarkdownDiffPayload>();
  ASSERT_NE(payload, nullptr);
  EXPECT_TRUE(payload->sections.empty());
}

TEST_F(MarkdownComparatorTest, FailuresComeInReadingOrder) {
  const std::string broken = "# A\n\xFF\xFE\n";
  // The item is made while the file exists and the file is then deleted, so reading it later
  // fails.
  const ComparisonItem gone = file("gone.md", "# A\n");
  std::filesystem::remove(dir.path() / "gone.md");
  // An empty error marks the case that must fail with a filesystem_error naming the file rather
  // than with DrevalonError. The Before side is read first, so its missing file is reported before
  // the After side's bad bytes.
  const struct {
    std::string name;
    ComparisonItem a;
    ComparisonItem b;
    std::string error;
  } cases[] = {
      {"Before not UTF-8", inMemory(broken), inMemory("# A\n"),
       "The Before file \u201cdoc.md\u201d cannot be read: Not UTF-8 Markdown"},
      {"After not UTF-8", inMemory("# A\n"), inMemory(broken),
       "The After file \u201cdoc.md\u201d cannot be read: Not UTF-8 Markdown"},
      {"Before missing wins over a broken After", gone, inMemory(broken),
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // The messages name the side that failed and the item's name, here the default doc.md.
      MarkdownComparator().compare(ComparisonPair(c.a, c.b), silentContext());
      ADD_FAILURE() << "compared";
    } catch (const DrevalonError& e) {
      EXPECT_EQ(e.kind(), DrevalonError::Kind::unreadableItem);
      EXPECT_EQ(e.reason(), c.error);
    } catch (const std::filesystem::filesystem_error& e) {
      EXPECT_TRUE(c.error.empty()) << e.what();
      EXPECT_NE(std::string(e.what()).find("gone.md"), std::string::npos);
    }
  }
  // Through the service: the failure ends the stream without a verdict.
  const Run r = run(file("bad.md", broken), file("good.md", "# A\n"));
  EXPECT_FALSE(r.verdict);
  EXPECT_EQ(r.error, "The Before file \u201cbad.md\u201d cannot be read: Not UTF-8 Markdown");
}

TEST_F(MarkdownComparatorTest, ACancelledComparisonEndsWithTheCancellationError) {
  std::stop_source source;
  source.request_stop();
  // A stop already requested on the token installed for this scope makes compare throw
  // CancellationError.
  StopTokenScope scope(source.get_token());
  EXPECT_THROW(MarkdownComparator().compare(ComparisonPair(inMemory("# A\nx\n"), inMemory("# A\ny\n")), silentContext()),
               CancellationError);
}

TEST_F(MarkdownComparatorTest, RepeatedPathsOverLargeSectionsAreCappedAndMarkedTruncated) {
  // 3000 Before sections named "Notes", each different, against one large After "Notes": every one
  // of them is compared with it, which would cost thousands of times the documents' size.
  std::string before;
  // 3000 small sections, all named Notes.
  for (int i = 0; i < 3000; ++i) before += "# Notes\nnote " + std::to_string(i) + "\n";
  std::string after = "# Notes\n";
  // One Notes section holding 4000 paragraphs.
  for (int i = 0; i < 4000; ++i) after += "a fairly long paragraph of words number " + std::to_string(i) + "\n\n";
  const CompareResult result =
      MarkdownComparator().compare(ComparisonPair(inMemory(before), inMemory(after)), silentContext());
  // The repeated pairing is capped and the result marked truncated. Some of the 3000 sections are
  // compared but not all, and the payload holds one section for each comparison made.
  EXPECT_TRUE(result.truncated);
  const std::size_t edited = changesOf<SectionModified>(result.changes).size();
  EXPECT_GT(edited, 0u);
  EXPECT_LT(edited, 3000u);
  EXPECT_EQ(result.payloadAs<MarkdownDiffPayload>()->sections.size(), edited);

  // A few repeats stay exact.
  std::string fewBefore = "# Notes\nnote 1\n# Notes\nnote 2\n";
  // Two repeats stay within the cap, so both are compared and nothing is truncated.
  const CompareResult exact =
      MarkdownComparator().compare(ComparisonPair(inMemory(fewBefore), inMemory(after)), silentContext());
  EXPECT_FALSE(exact.truncated);
  EXPECT_EQ(changesOf<SectionModified>(exact.changes).size(), 2u);
}

// A valid document whose heading paths repeat a long title very often is compared, never refused:
// beyond the paths' budget the result is marked truncated.
TEST_F(MarkdownComparatorTest, LongRepeatedHeadingPathsAreComparedAndMarkedTruncated) {
  // A 1 MiB title followed by 300 subheadings, so the path of every subheading repeats the title.
  std::string before = "# " + std::string(std::size_t{1} << 20, 'T') + "\n";
  for (int i = 0; i < 300; ++i) before += "## part " + std::to_string(i) + "\ntext\n";
  const std::string after = "# Short\ntext\n";
  const CompareResult result =
      MarkdownComparator().compare(ComparisonPair(inMemory(before), inMemory(after)), silentContext());
  // The comparison still returns changes and sets truncated rather than failing.
  EXPECT_TRUE(result.truncated);
  EXPECT_FALSE(result.identical);
  EXPECT_FALSE(result.changes.empty());
}

TEST_F(MarkdownComparatorTest, ManySectionsCompareInLinearTime) {
  // 20000 sections per side with unique paths, one in ten edited: each section is compared once.
  std::string before, after;
  for (int i = 0; i < 20000; ++i) {
    const std::string heading = "## Section " + std::to_string(i) + "\n";
    before += heading + "Body text of section " + std::to_string(i) + ".\n\n";
    // Every tenth section, where i % 10 == 0, gets " changed" appended: sections 0, 10 and so on
    // up to 19990, which makes 2000 edits.
    after += heading + "Body text of section " + std::to_string(i) + (i % 10 == 0 ? " changed" : "") + ".\n\n";
  }
  const CompareResult result =
      MarkdownComparator().compare(ComparisonPair(inMemory(before), inMemory(after)), silentContext());
  // Paths are unique and the same on both sides, so every change is a SectionModified and nothing
  // is added or removed.
  EXPECT_EQ(result.changes.size(), 2000u);
  EXPECT_FALSE(result.truncated);
  for (const SectionModified& m : changesOf<SectionModified>(result.changes)) {
    // Each edit is one reworded paragraph, so each section reports exactly one edited block.
    ASSERT_EQ(m.blocksEdited(), 1) << m.headingPath();
  }
}

}  // namespace
}  // namespace drevalon
