/*
 * Tests CompareService end to end with real temporary files and a ScriptedComparator as the only
 * registered comparator. compare() returns an AsyncStream of events (progress, partial changes,
 * verdict) that next() yields until it returns nothing, while verdict() returns the final Verdict
 * directly and rethrows failures. The tests cover the byte-identical shortcut that skips the
 * comparator, cutting of change lists past kMaximumChangeCount, the order of streamed events and
 * the log lines, fallback to the generic comparator, errors, cancellation when a stream is
 * dropped, a stream outliving its service, and re-explaining a stored result under another locale.
 */
#include "core/compare_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <latch>
#include <thread>

#include "core/change_record.h"
#include "core/drevalon_error.h"
#include "core/localization.h"
#include "platform/cancellation.h"
#include "platform/logger.h"
#include "test_support/temp_dir.h"

namespace drevalon {
namespace {

// A minimal content change of minor impact; tests only count these or read the headline built from
// them.
struct NoteChange : Change {
  ChangeKind typeKind() const override { return ChangeKind("test.note"); }
  ChangeCategory category() const override { return ChangeCategory::content; }
  ChangeImpact impact() const override { return ChangeImpact::minor; }
  LocalizedStringResource summary() const override { return coreResource("test.change.note", "A note."); }
};

// A comparator for text files that reports two stages and one batch of partial changes, and can
// be told to fail, to wait for cancellation, or to wait until the test releases it; it always
// claims an elapsed time of its own.
class ScriptedComparator : public FormatComparator {
 public:
  // pastTheCap returns three changes more than kMaximumChangeCount; the other modes are described
  // above the class.
  enum class Mode { succeed, fail, waitForCancel, waitForRelease, pastTheCap };
  explicit ScriptedComparator(Mode mode, std::vector<UTType> types = {UTType::text()})
      : mode_(mode), descriptor_{ComparatorID("scripted"), std::move(types), 0} {}
  const ComparatorDescriptor& descriptor() const override { return descriptor_; }
  // Every mode emits progress "one" and one partial batch before branching, so failing and blocked
  // runs also produce those two events first.
  CompareResult compare(const ComparisonPair&, const ComparisonContext& context) const override {
    // Counts how often the comparator ran; shortcut tests expect it to stay 0.
    ++runs;
    context.progress(coreResource("test.progress.one", "one"));
    context.partial({NoteChange{}});
    if (mode_ == Mode::fail) throw DrevalonError::unreadableItem("Not a decodable test file");
    // started is counted down first so the test knows the worker is inside the loop before it
    // drops the stream.
    if (mode_ == Mode::waitForCancel) {
      started.count_down();
      while (true) {
        // The loop has no other exit: the run ends only when this call throws, which the service
        // has to bring about once the stream is dropped.
        checkCancellation();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    if (mode_ == Mode::waitForRelease) {
      started.count_down();
      // Blocks the worker until the test counts release down, holding it inside the comparator
      // while the service is destroyed.
      release.wait();
    }
    context.progress(coreResource("test.progress.two", "two"));
    CompareResult r;
    r.comparatorID = descriptor_.id;
    r.changes = {NoteChange{}};
    // One shared record, held past the cap without a million allocations.
    if (mode_ == Mode::pastTheCap) r.changes.assign(kMaximumChangeCount + 3, r.changes.front());
    // A deliberately absurd duration; the tests expect the service to replace it with its own
    // measurement.
    r.elapsed = std::chrono::hours(5);
    return r;
  }
  mutable std::atomic<int> runs{0};
  // Both latches start at 1: the comparator counts started down and the test waits on it, and
  // release works the other way round.
  mutable std::latch started{1};
  mutable std::latch release{1};

 private:
  Mode mode_;
  ComparatorDescriptor descriptor_;
};

class CompareServiceTest : public ::testing::Test {
 protected:
  // The ofstream is a temporary, so it is closed and its bytes flushed at the end of that
  // statement, before fromURL reads the file.
  ComparisonItem file(const std::string& name, const std::string& content) {
    auto path = dir.path() / name;
    std::ofstream(path, std::ios::binary) << content;
    return ComparisonItem::fromURL(path);
  }
  // The registry holds only this comparator besides the built-in generic fallback; the cache gets
  // a cost limit of 1 << 20, that is 1,048,576.
  std::unique_ptr<CompareService> service(std::shared_ptr<ScriptedComparator> comparator) {
    ComparatorRegistry registry;
    registry.registerComparator(comparator);
    return std::make_unique<CompareService>(registry, ExplanationRuleBook::core(), std::make_shared<ComparisonCache>(1 << 20));
  }
  // Turns each event into a string: progress by its stage key, partial batches by their size, the
  // verdict by name, optionally copying the verdict out. It loops until next() returns an empty
  // optional.
  static std::vector<std::string> drain(AsyncStream<CompareEvent>& stream, std::optional<Verdict>* verdict = nullptr) {
    std::vector<std::string> seen;
    while (auto event = stream.next()) {
      if (event->progress()) seen.push_back("progress:" + event->progress()->stage.key);
      if (event->partialChanges()) seen.push_back("partial:" + std::to_string(event->partialChanges()->size()));
      if (event->verdict()) {
        seen.push_back("verdict");
        if (verdict) *verdict = *event->verdict();
      }
    }
    return seen;
  }
  test_support::TempDir dir;
};

TEST_F(CompareServiceTest, IdenticalFilesSkipTheComparator) {
  auto comparator = std::make_shared<ScriptedComparator>(ScriptedComparator::Mode::succeed);
  auto svc = service(comparator);
  // Two pairs: two empty files, and equal bytes under different extensions (.txt and .md), so the
  // shortcut depends on the bytes and not on names or types.
  for (auto [content, names] : {std::pair<std::string, std::pair<const char*, const char*>>{"", {"a.txt", "b.txt"}},
                                {"same bytes", {"c.txt", "d.md"}}}) {
    auto stream = svc->compare(file(names.first, content), file(names.second, content), ComparisonOptions{});
    std::optional<Verdict> verdict;
    // A single verdict event: no progress and no partial changes, since the comparator is never
    // entered.
    EXPECT_EQ(drain(stream, &verdict), std::vector<std::string>{"verdict"});
    ASSERT_TRUE(verdict);
    const CompareResult& r = verdict->result;
    EXPECT_TRUE(r.identical);
    EXPECT_TRUE(r.changes.empty());
    // The comparator that would have been chosen is still recorded, though it never ran.
    EXPECT_EQ(r.comparatorID.rawValue(), "scripted");
    ASSERT_TRUE(r.items.a.sha256);
    EXPECT_EQ(*r.items.a.sha256, *r.items.b.sha256);
    // The digest is kept as text, 64 characters long, and is equal for both sides.
    EXPECT_EQ(r.items.a.sha256->size(), 64u);
    EXPECT_EQ(verdict->headline.key, "core.verdict.identical");
  }
  EXPECT_EQ(comparator->runs, 0);
  // The non-streaming verdict() path fills in the same kind of digest; it is compared against a
  // fixed expected string.
  EXPECT_EQ(svc->verdict(file("e.txt", ""), file("f.txt", ""), ComparisonOptions{}).result.items.a.sha256,
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// "abc" and "abd" differ, so the comparator runs and returns kMaximumChangeCount + 3 changes; the
// result keeps exactly the cap and records one dropped entry counting the 3 extra changes.
TEST_F(CompareServiceTest, AComparatorKeepingMoreThanTheCapIsCutAndMarkedTruncated) {
  auto svc = service(std::make_shared<ScriptedComparator>(ScriptedComparator::Mode::pastTheCap));
  const Verdict verdict = svc->verdict(file("a.txt", "abc"), file("b.txt", "abd"), ComparisonOptions{});
  EXPECT_EQ(verdict.result.changes.size(), kMaximumChangeCount);
  EXPECT_TRUE(verdict.result.truncated);
  ASSERT_EQ(verdict.result.dropped.size(), 1u);
  EXPECT_EQ(verdict.result.dropped[0].count, 3);
  // The headline counts every change the comparator found.
  EXPECT_EQ(verdict.headline.resolved(), "Found " + std::to_string(kMaximumChangeCount + 3) + " change(s).");
}

TEST_F(CompareServiceTest, DifferentFilesStreamEventsInOrderThenOneVerdict) {
  auto comparator = std::make_shared<ScriptedComparator>(ScriptedComparator::Mode::succeed);
  auto svc = service(comparator);
  // CaptureLogSink collects log records while it is alive; only those in the "compare" category
  // are checked below.
  CaptureLogSink log;
  auto stream = svc->compare(file("a.txt", "abc"), file("b.txt", "abd"), ComparisonOptions{});
  std::optional<Verdict> verdict;
  EXPECT_EQ(drain(stream, &verdict),
            (std::vector<std::string>{"progress:test.progress.one", "partial:1", "progress:test.progress.two", "verdict"}));
  ASSERT_TRUE(verdict);
  EXPECT_LT(verdict->result.elapsed, std::chrono::hours(1));  // measured by the service, not the comparator's
  EXPECT_EQ(verdict->headline.resolved(), "Found 1 change(s).");
  std::vector<std::string> messages;
  for (const auto& r : log.records()) {
    // Each record becomes "<level> <message>", so level and text are checked together.
    if (r.category == "compare") messages.push_back(logLevelName(r.level).data() + std::string(" ") + r.message);
  }
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "debug Selected comparator scripted");
  // Only the prefix and suffix are checked, since the duration in between varies from run to run.
  EXPECT_TRUE(messages[1].starts_with("info Compared in ")) << messages[1];
  EXPECT_TRUE(messages[1].ends_with("s: 1 change(s)")) << messages[1];
}

TEST_F(CompareServiceTest, DirectoryTypesSkipTheShortcutAndGenericTakesUnclaimedPairs) {
  auto comparator = std::make_shared<ScriptedComparator>(ScriptedComparator::Mode::succeed,
                                                         std::vector<UTType>{UTType::folder(), UTType::text()});
  auto svc = service(comparator);
  // Identical bytes with a directory type on one side: the comparator still runs.
  auto memory = [](const UTType& type) {
    // Every item holds the same three bytes, so only the type can make two items differ.
    return ComparisonItem(UUID::random(), ComparisonItem::Source::inMemory({1, 2, 3}, "x"), type, "x");
  };
  // Equal bytes, but one side has a folder type, so the shortcut is skipped and the comparator,
  // which lists folder and text, runs once.
  auto verdict = svc->verdict(memory(UTType::folder()), memory(UTType::plainText()), ComparisonOptions{});
  EXPECT_FALSE(verdict.result.identical);
  EXPECT_EQ(comparator->runs, 1);
  // Two plain-text items with equal bytes take the shortcut: runs stays at 1.
  auto same = svc->verdict(memory(UTType::plainText()), memory(UTType::plainText()), ComparisonOptions{});
  EXPECT_TRUE(same.result.identical);
  EXPECT_EQ(comparator->runs, 1);

  // Bytes that are no text: nothing but the byte comparator claims the unknown extension.
  auto bin = svc->verdict(file("a.qqq", std::string("\x01", 1)), file("b.qqq", std::string("\x02", 1)),
                          ComparisonOptions{});
  // The scripted comparator lists folder and text only, so the pair of .qqq files falls to the
  // generic fallback.
  EXPECT_EQ(bin.result.comparatorID.rawValue(), "generic");
  EXPECT_FALSE(bin.result.identical);
}

TEST_F(CompareServiceTest, FailureEndsTheStreamAfterEarlierEventsWithoutVerdict) {
  auto svc = service(std::make_shared<ScriptedComparator>(ScriptedComparator::Mode::fail));
  auto stream = svc->compare(file("a.txt", "1"), file("b.txt", "2"), ComparisonOptions{});
  std::vector<std::string> seen;
  while (true) {
    try {
      auto event = stream.next();
      if (!event) break;
      // Labels each event; anything that is neither verdict nor progress counts as partial.
      seen.push_back(event->verdict() ? "verdict" : event->progress() ? "progress" : "partial");
    } catch (const DrevalonError& e) {
      seen.push_back(std::string("error:") + e.what());
      break;
    }
  }
  // The two events sent before the throw arrive, then the error with the comparator's text; no
  // second progress and no verdict follow.
  EXPECT_EQ(seen, (std::vector<std::string>{"progress", "partial", "error:Not a decodable test file"}));
  // The blocking verdict() path reports the same failure as a thrown DrevalonError.
  EXPECT_THROW(svc->verdict(file("c.txt", "1"), file("d.txt", "2"), ComparisonOptions{}), DrevalonError);
}

TEST_F(CompareServiceTest, MissingFileFailsTheShortcutWithThePath) {
  auto svc = service(std::make_shared<ScriptedComparator>(ScriptedComparator::Mode::succeed));
  auto a = file("a.txt", "1");
  auto b = file("b.txt", "1");
  // The item was built while b.txt existed; removing it afterwards makes the failure happen while
  // the service reads the bytes.
  std::filesystem::remove(dir.path() / "b.txt");
  try {
    svc->verdict(a, b, ComparisonOptions{});
    ADD_FAILURE() << "expected an error";
  } catch (const std::exception& e) {
    // The message has to name the missing file so the person can tell which side failed.
    EXPECT_NE(std::string(e.what()).find("b.txt"), std::string::npos) << e.what();
  }
}

TEST_F(CompareServiceTest, DroppingTheStreamCancelsTheComparator) {
  auto comparator = std::make_shared<ScriptedComparator>(ScriptedComparator::Mode::waitForCancel);
  auto svc = service(comparator);
  {
    auto stream = svc->compare(file("a.txt", "1"), file("b.txt", "2"), ComparisonOptions{});
    // The first event is the comparator's first progress report, proving the worker has started.
    auto first = stream.next();
    ASSERT_TRUE(first && first->progress());
    // Waiting on started makes the drop happen while the comparator sits in its cancellation loop,
    // not before it is entered.
    comparator->started.wait();
  }  // the stream is dropped here: its worker must stop and be joined, or this test hangs
  // The comparator ran once and the worker ended after the drop; reaching this line shows the
  // scope exit did not block forever.
  EXPECT_EQ(comparator->runs, 1);
}

TEST_F(CompareServiceTest, AStreamOutlivesItsService) {
  auto comparator = std::make_shared<ScriptedComparator>(ScriptedComparator::Mode::waitForRelease);
  auto svc = service(comparator);
  // "abc" and "abd" differ, so the shortcut does not apply and the worker enters the comparator.
  auto stream = svc->compare(file("a.txt", "abc"), file("b.txt", "abd"), ComparisonOptions{});
  comparator->started.wait();
  // The service goes while its worker is inside the comparator; the worker still has to explain
  // the result with the rules it started with (under ASan a borrowed service is a use after free).
  svc.reset();
  // Released only after the service is gone, so all explanation work happens without it.
  comparator->release.count_down();
  std::optional<Verdict> verdict;
  EXPECT_EQ(drain(stream, &verdict),
            (std::vector<std::string>{"progress:test.progress.one", "partial:1", "progress:test.progress.two", "verdict"}));
  ASSERT_TRUE(verdict);
  EXPECT_EQ(verdict->result.comparatorID.rawValue(), "scripted");
  EXPECT_EQ(verdict->headline.resolved(), "Found 1 change(s).");
}

// reexplain builds a new Verdict from a stored result: runs stays at 1, and the headline follows
// the locale set in between.
TEST_F(CompareServiceTest, ReexplainUsesTheCurrentLocaleWithoutComparing) {
  auto comparator = std::make_shared<ScriptedComparator>(ScriptedComparator::Mode::succeed);
  auto svc = service(comparator);
  Verdict v = svc->verdict(file("a.txt", "x"), file("b.txt", "y"), ComparisonOptions{});
  EXPECT_EQ(comparator->runs, 1);
  DrevalonLocale::setCurrent(Locale("de"));
  Verdict again = svc->reexplain(v.result);
  EXPECT_EQ(comparator->runs, 1);
  EXPECT_EQ(drevalonLocalized(again.headline), "1 Änderung(en) gefunden.");
}

}  // namespace
}  // namespace drevalon
