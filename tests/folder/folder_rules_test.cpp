// The rename-only and story rules over result facts, their ranking through the explanation engine,
// and the module's registration; then whole comparisons through a comparison service.
#include "folder/folder_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/compare_service.h"
#include "core/localization.h"
#include "folder/folder_change.h"
#include "folder/folder_comparator.h"
#include "folder/folder_module.h"
#include "folder_fixture.h"

namespace drevalon {
namespace {

using folder_test::writeFile;
using ::testing::ElementsAre;

// Reads changes.empty() before the move empties the vector, so identical is true only for an empty
// change list; the comparator ID is set so the facts look like a folder result.
CompareResult resultWith(std::vector<AnyChange> changes) {
  CompareResult r;
  r.comparatorID = FolderComparator::staticID();
  r.identical = changes.empty();
  r.changes = std::move(changes);
  return r;
}

// Resolves each resource in the locale current at call time, so the expected strings depend on the
// English locale that SetUp installs.
std::vector<std::string> resolved(const std::vector<LocalizedStringResource>& resources) {
  std::vector<std::string> out;
  for (const auto& r : resources) out.push_back(drevalonLocalized(r));
  return out;
}

class FolderRulesTest : public ::testing::Test {
 protected:
  // Pins English so headlines compare against fixed text; TearDown resets the locale so the German
  // test cannot leak into later tests.
  void SetUp() override { DrevalonLocale::setCurrent(Locale("en")); }
  void TearDown() override { DrevalonLocale::resetForTesting(); }
};

// A nullopt in story or renameOnly means that rule must return no explanation for these changes.
struct StoryCase {
  std::string name;
  std::vector<AnyChange> changes;
  std::optional<std::string> story;
  std::optional<std::string> renameOnly;
};

TEST_F(FolderRulesTest, Headlines) {
  const std::string renameOnly = "Files were only renamed or moved \u2014 their contents are unchanged.";
  // The third argument of FileAdded and FileRemoved marks a folder, yet folders still count as
  // items: five adds plus two removals give "5 added and 2 removed". One FileModified among
  // renames is enough to silence the rename-only rule.
  const StoryCase cases[] = {
      {"no changes", {}, std::nullopt, std::nullopt},
      {"renames and moves only",
       {FileRenamed("a", "b", true), FileRenamed("c", "d", true), FileMoved("x/e", "y/e", true)},
       "The folder changed: 3 item(s) renamed or moved.", renameOnly},
      {"added and removed",
       {FileAdded("1", false, 0), FileAdded("2", false, 0), FileAdded("3", true, 0), FileAdded("4", false, 0),
        FileAdded("5", false, 0), FileRemoved("6", false), FileRemoved("7", true)},
       "The folder changed: 5 item(s) added and 2 item(s) removed.", std::nullopt},
      {"all five kinds",
       {FileAdded("a", false, 1), FileRemoved("b", false), FileModified("c", 1, 2), FileRenamed("d", "e", true),
        FileMoved("f/g", "h/g", true)},
       "The folder changed: 1 item(s) added, 1 item(s) removed, 1 file(s) changed and 2 item(s) renamed or moved.",
       std::nullopt},
      {"renames and one modified", {FileRenamed("a", "b", true), FileModified("c", 1, 1)},
       "The folder changed: 1 file(s) changed and 1 item(s) renamed or moved.", std::nullopt},
  };
  // Both rules see the same facts; has_value is asserted first so the dereferences below are only
  // reached when an explanation exists.
  for (const StoryCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ChangeFacts facts(resultWith(c.changes));
    const auto story = FolderStoryRule().evaluate(facts);
    const auto only = RenameOnlyRule().evaluate(facts);
    ASSERT_EQ(story.has_value(), c.story.has_value());
    ASSERT_EQ(only.has_value(), c.renameOnly.has_value());
    if (story) {
      EXPECT_EQ(drevalonLocalized(story->headline), *c.story);
      EXPECT_EQ(story->ruleID.rawValue(), "folder.story");
      EXPECT_EQ(story->specificity, 3);
      EXPECT_EQ(story->priority, 0);
    }
    if (only) {
      EXPECT_EQ(drevalonLocalized(only->headline), *c.renameOnly);
      EXPECT_EQ(only->ruleID.rawValue(), "folder.renameOnly");
      EXPECT_EQ(only->specificity, 13);
      // Every case has at most three changes, under the cap of four reasons, so rename-only gives
      // one reason per change.
      EXPECT_EQ(resolved(only->reasoning).size(), c.changes.size());
    }
  }
}

TEST_F(FolderRulesTest, ReasonsAreTheFirstFourSummariesAndConfidenceTheLowest) {
  std::vector<AnyChange> changes;
  // Seven renames, where only index 5 gets false as its third argument. That single change lowers
  // both rules to likely, and the reasons keep just the first four summaries, in order.
  for (int i = 0; i < 7; ++i) changes.push_back(FileRenamed("o" + std::to_string(i), "n" + std::to_string(i), i != 5));
  const ChangeFacts facts(resultWith(changes));
  const auto story = FolderStoryRule().evaluate(facts);
  const auto only = RenameOnlyRule().evaluate(facts);
  EXPECT_THAT(resolved(story->reasoning),
              ElementsAre("Renamed o0 to n0.", "Renamed o1 to n1.", "Renamed o2 to n2.", "Renamed o3 to n3."));
  EXPECT_EQ(resolved(only->reasoning), resolved(story->reasoning));
  EXPECT_EQ(story->confidence, Confidence::likely);
  EXPECT_EQ(only->confidence, Confidence::likely);
  // Erasing index 5 removes the only false-flagged rename, which leaves six and lifts the story
  // rule to certain.
  changes.erase(changes.begin() + 5);
  EXPECT_EQ(FolderStoryRule().evaluate(ChangeFacts(resultWith(changes)))->confidence, Confidence::certain);
}

TEST_F(FolderRulesTest, PartsFollowTheComparisonLanguage) {
  // The facts are built while English is current and German is set afterwards, so the headline's
  // parts are resolved when it is localized, not when the facts are built.
  const ChangeFacts facts(resultWith({FileAdded("a", false, 1), FileRemoved("b", false)}));
  DrevalonLocale::setCurrent(Locale("de"));
  EXPECT_EQ(drevalonLocalized(FolderStoryRule().evaluate(facts)->headline),
            "Der Ordner hat sich geändert: 1 Element(e) hinzugefügt und 1 Element(e) entfernt.");
}

TEST_F(FolderRulesTest, RegistrationAddsTheComparatorAndItsRulesInOrder) {
  ComparatorRegistry registry;
  ExplanationRuleBook rules;
  // The rules are expected in the order renameOnly, story, unreadable, and the single comparator
  // is registered with priority 10.
  FolderModule::registerInto(registry, rules);
  ASSERT_EQ(registry.comparators().size(), 1u);
  const auto& descriptor = registry.comparators()[0]->descriptor();
  EXPECT_EQ(descriptor.id.rawValue(), "folder");
  EXPECT_THAT(descriptor.supportedTypes, ElementsAre(UTType::folder(), UTType::directory()));
  EXPECT_EQ(descriptor.priority, 10);
  std::vector<std::string> ids;
  for (const auto& rule : rules.rules(FolderComparator::staticID())) ids.push_back(rule->id().rawValue());
  EXPECT_THAT(ids, ElementsAre("folder.renameOnly", "folder.story", "folder.unreadable"));
}

// --- Whole comparisons through a comparison service --------------------------------------------

class FolderServiceTest : public FolderRulesTest {
 protected:
  // Each call builds a fresh registry, the core rule book plus the folder rules, and a 1 << 20
  // cache, then compares dir/A as Before against dir/B as After with default options.
  Verdict verdict() {
    ComparatorRegistry registry;
    ExplanationRuleBook rules = ExplanationRuleBook::core();
    FolderModule::registerInto(registry, rules);
    const CompareService service(std::move(registry), std::move(rules), std::make_shared<ComparisonCache>(1 << 20));
    return service.verdict(ComparisonItem::fromURL(dir.path() / "A"), ComparisonItem::fromURL(dir.path() / "B"), {});
  }
  test_support::TempDir dir;
};

TEST_F(FolderServiceTest, StoryHeadline) {
  // report.txt and notes.txt each reappear under another path with the same content, which gives
  // the two renamed or moved items; keep.txt is unchanged and adds nothing.
  writeFile(dir.path() / "A", "a/report.txt", "quarterly report");
  writeFile(dir.path() / "A", "notes.txt", "some notes");
  writeFile(dir.path() / "A", "keep.txt", "kept");
  writeFile(dir.path() / "B", "b/report.txt", "quarterly report");
  writeFile(dir.path() / "B", "notes-old.txt", "some notes");
  writeFile(dir.path() / "B", "keep.txt", "kept");
  const Verdict v = verdict();
  EXPECT_EQ(drevalonLocalized(v.headline),
            "The folder changed: 1 item(s) added, 1 item(s) removed and 2 item(s) renamed or moved.");
  EXPECT_EQ(v.result.comparatorID.rawValue(), "folder");
}

TEST_F(FolderServiceTest, RenameOnlyHeadline) {
  // The story rule would also fire here, but the engine ranks rename-only first (specificity 13
  // against 3), so its headline is the one shown.
  writeFile(dir.path() / "A", "one.txt", "content");
  writeFile(dir.path() / "B", "two.txt", "content");
  EXPECT_EQ(drevalonLocalized(verdict().headline),
            "Files were only renamed or moved \u2014 their contents are unchanged.");
}

}  // namespace
}  // namespace drevalon
