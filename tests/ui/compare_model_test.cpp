/*
 * Tests CompareModel, which holds two item slots, starts a comparison through a service and moves
 * between the idle, running, finished and failed phases as the run's event stream reports
 * progress, partial changes, a verdict or an error. Most tests build the model over a
 * ScriptedService through a factory, so each run's output stream is driven by hand. The send, fail
 * and endStream helpers push into the latest run's stream and then wait for the model to take it.
 * A parameterised table checks one operation from one starting phase per row, and further tests
 * cover cancellation, restarts, recents, relocalization and worker shutdown. The last two tests
 * run the model's default engine on real files.
 */
#include "ui/compare_model.h"

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <string>

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "core/drevalon_error.h"
#include "platform/cancellation.h"
#include "scripted_service.h"
#include "test_support/hang_bound.h"
#include "test_support/temp_dir.h"
#include "ui/comparison_workers.h"
#include "ui_test_support.h"

namespace drevalon {
namespace {

using Kind = CompareModel::Phase::Kind;
using ui_test::ScriptedService;

// Each test gets a fresh temporary folder holding three small text files and a model whose
// comparisons go to the scripted service; user state is cleared before the model is made, because
// several tests count what RecentsStore has stored.
class CompareModelTest : public ::testing::Test {
 public:
  void SetUp() override {
    ui_test::clearUserState();
    service = std::make_shared<ScriptedService>();
    model = std::make_unique<CompareModel>(ui_test::factoryOf(service));
    a = write("a.txt", "one");
    b = write("b.txt", "two");
    c = write("c.txt", "three");
  }

  std::filesystem::path write(const std::string& name, const std::string& text) {
    std::filesystem::path path = dir.path() / name;
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path reaches the model.
    std::ofstream(path) << text;
    return path;
  }

  // Fills both slots but starts nothing; the table shows the phase stays idle until start is
  // called.
  void fill() {
    model->setItem(a, CompareModel::Slot::a);
    model->setItem(b, CompareModel::Slot::b);
  }
  // Sends an event through the running comparison's stream and waits until the model has taken
  // everything sent so far.
  void send(CompareEvent event) {
    service->last()->out.yield(std::move(event));
    settle();
  }
  // Ends the latest run's stream with the given error rather than yielding an event; the table
  // expects failed for a DrevalonError but running for a CancellationError.
  void fail(std::exception_ptr error) {
    service->last()->out.finish(std::move(error));
    settle();
  }
  // Ends the stream without a verdict or an error; the table expects the model to stay running
  // after this.
  void endStream() {
    service->last()->out.finish();
    settle();
  }
  // Waits until the model has taken everything sent so far (never a fixed time).
  void settle() { ASSERT_TRUE(ui_test::settle(*service)); }
  // Finishes through a verdict event, not by ending the stream, so the run's stream is still open
  // afterwards.
  void runToFinish() {
    fill();
    model->start(ComparisonOptions::Depth::quick);
    send(CompareEvent{ui_test::sampleVerdict("Done")});
  }
  // Reaches failed with a readable message, the same one
  // AFailureShowsTheReasonAndKeepsItemsAndChanges checks.
  void runToFailure() {
    fill();
    model->start(ComparisonOptions::Depth::quick);
    fail(std::make_exception_ptr(DrevalonError::unreadableItem("Not a decodable CSV file")));
  }

  // Members are destroyed in reverse order, so the model goes before the service and the folder,
  // while its items' files still exist.
  test_support::TempDir dir;
  std::shared_ptr<ScriptedService> service;
  std::unique_ptr<CompareModel> model;
  std::filesystem::path a, b, c;
};

// The transition table: a starting phase, one operation or event, the phase after it.
struct Transition {
  // Used as the test's name by the instantiation's naming lambda, so it must be unique and a valid
  // identifier.
  const char* name;
  // Brings the fresh fixture to the starting phase; act then performs the one operation under
  // test.
  std::function<void(CompareModelTest&)> arrange;
  std::function<void(CompareModelTest&)> act;
  Kind expected;
};

// Each table row gets its own fixture, so SetUp runs again and no state carries from row to row.
class CompareModelTransitionTest : public CompareModelTest, public ::testing::WithParamInterface<Transition> {};

void toIdleFilled(CompareModelTest& t) { t.fill(); }
// Sends no event, so the phase is running with no progress yet.
void toRunning(CompareModelTest& t) {
  t.fill();
  t.model->start(ComparisonOptions::Depth::quick);
}
void toFinished(CompareModelTest& t) { t.runToFinish(); }
void toFailed(CompareModelTest& t) { t.runToFailure(); }
// Fills no slot itself and relies on arrange for that; with slot B empty the start changes
// nothing.
void startQuick(CompareModelTest& t) { t.model->start(ComparisonOptions::Depth::quick); }

// Only the phase kind is compared; the contents of the phase are checked by the named tests below.
TEST_P(CompareModelTransitionTest, LeadsToThePhaseOfTheTable) {
  const Transition& transition = GetParam();
  transition.arrange(*this);
  transition.act(*this);
  EXPECT_EQ(model->phase().kind(), transition.expected);
}

// Rows worth noting: a cancellation error and a stream that ends without a verdict both leave the
// model running; cancel changes only a running model; setItem leaves finished or failed for idle
// but leaves running alone; a path that does not exist gives failed from idle; addItem that
// completes the pair starts a run, and addItem after a finish goes back to idle.
INSTANTIATE_TEST_SUITE_P(
    Table, CompareModelTransitionTest,
    ::testing::Values(
        Transition{"IdleStartWithBothSlots", toIdleFilled, startQuick, Kind::running},
        Transition{"FinishedStartWithBothSlots", toFinished, startQuick, Kind::running},
        Transition{"IdleStartWithSlotBEmpty",
                   [](CompareModelTest& t) { t.model->setItem(t.a, CompareModel::Slot::a); }, startQuick, Kind::idle},
        Transition{"RunningProgress", toRunning,
                   [](CompareModelTest& t) {
                     // A progress fraction of 0.5 is only shown and does not end the run.
                     t.send(CompareEvent{ProgressUpdate{coreResource("s", "Reading"), 0.5}});
                   },
                   Kind::running},
        Transition{"RunningPartialChanges", toRunning,
                   [](CompareModelTest& t) { t.send(CompareEvent{ui_test::sampleChanges(2)}); }, Kind::running},
        Transition{"RunningVerdict", toRunning,
                   [](CompareModelTest& t) { t.send(CompareEvent{ui_test::sampleVerdict("Done")}); }, Kind::finished},
        Transition{"RunningError", toRunning,
                   [](CompareModelTest& t) { t.fail(std::make_exception_ptr(DrevalonError::unreadableItem("bad"))); },
                   Kind::failed},
        Transition{"RunningCancellationError", toRunning,
                   [](CompareModelTest& t) { t.fail(std::make_exception_ptr(CancellationError())); }, Kind::running},
        Transition{"RunningStreamEnds", toRunning, [](CompareModelTest& t) { t.endStream(); }, Kind::running},
        Transition{"RunningCancel", toRunning, [](CompareModelTest& t) { t.model->cancel(); }, Kind::idle},
        Transition{"FinishedCancel", toFinished, [](CompareModelTest& t) { t.model->cancel(); }, Kind::finished},
        Transition{"FailedCancel", toFailed, [](CompareModelTest& t) { t.model->cancel(); }, Kind::failed},
        Transition{"IdleCancel", toIdleFilled, [](CompareModelTest& t) { t.model->cancel(); }, Kind::idle},
        Transition{"FinishedReset", toFinished, [](CompareModelTest& t) { t.model->reset(); }, Kind::idle},
        Transition{"RunningReset", toRunning, [](CompareModelTest& t) { t.model->reset(); }, Kind::idle},
        Transition{"FinishedSetItem", toFinished,
                   [](CompareModelTest& t) { t.model->setItem(t.c, CompareModel::Slot::a); }, Kind::idle},
        Transition{"FailedSetItem", toFailed,
                   [](CompareModelTest& t) { t.model->setItem(t.c, CompareModel::Slot::a); }, Kind::idle},
        Transition{"RunningSetItem", toRunning,
                   [](CompareModelTest& t) { t.model->setItem(t.c, CompareModel::Slot::a); }, Kind::running},
        Transition{"IdleSetItemFails", toIdleFilled,
                   [](CompareModelTest& t) { t.model->setItem(t.dir.path() / "gone.txt", CompareModel::Slot::a); },
                   Kind::failed},
        Transition{"FinishedRelocalize", toFinished, [](CompareModelTest& t) { t.model->relocalize(); },
                   Kind::finished},
        Transition{"RunningSwap", toRunning, [](CompareModelTest& t) { t.model->swapItems(); }, Kind::running},
        Transition{"FinishedAddItem", toFinished, [](CompareModelTest& t) { t.model->addItem(t.c); }, Kind::idle},
        Transition{"IdleAddItemCompletesThePair",
                   [](CompareModelTest& t) { t.model->setItem(t.a, CompareModel::Slot::a); },
                   [](CompareModelTest& t) { t.model->addItem(t.b); }, Kind::running},
        Transition{"AddItemThatCannotBeMade", toIdleFilled,
                   [](CompareModelTest& t) { t.model->addItem(t.dir.path() / "gone.txt"); }, Kind::failed}),
    [](const ::testing::TestParamInfo<Transition>& info) { return std::string(info.param.name); });

// A fresh model has no items and no task, and canCompare is false while a slot is empty.
TEST_F(CompareModelTest, StartsWithEmptySlotsIdleAndNoTask) {
  EXPECT_FALSE(model->itemA());
  EXPECT_FALSE(model->itemB());
  EXPECT_EQ(model->phase().kind(), Kind::idle);
  EXPECT_TRUE(model->partialChanges().empty());
  EXPECT_FALSE(model->hasTask());
  EXPECT_FALSE(model->canCompare());
}

// An empty runs list proves no comparison was asked of the service, not only that the phase stayed
// idle.
TEST_F(CompareModelTest, StartWithASlotEmptyMakesNoComparison) {
  model->setItem(a, CompareModel::Slot::a);
  model->start(ComparisonOptions::Depth::quick);
  EXPECT_TRUE(service->runs.empty());
  EXPECT_FALSE(model->hasTask());
}

// Checks what reaches the service: the depth given to start, the default ignored names, hidden
// files left out, display names taken from the file names, and a URL source that carries a
// security-scoped bookmark.
TEST_F(CompareModelTest, ComparesWithTheDepthDefaultIgnoredNamesAndNoHiddenFiles) {
  fill();
  model->start(ComparisonOptions::Depth::deep);
  ASSERT_EQ(service->runs.size(), 1u);
  const ComparisonOptions& options = service->last()->options;
  EXPECT_EQ(options.depth, ComparisonOptions::Depth::deep);
  EXPECT_EQ(options.ignoredNames, ComparisonOptions::defaultIgnoredNames());
  EXPECT_FALSE(options.includeHiddenFiles);
  EXPECT_EQ(service->last()->a.displayName(), "a.txt");
  EXPECT_EQ(service->last()->b.displayName(), "b.txt");
  const auto* source = service->last()->a.source().asURL();
  ASSERT_NE(source, nullptr);
  EXPECT_TRUE(source->securityScopedBookmark.has_value());
}

// Progress is absent until the first update arrives; after it, the phase holds that update's
// fraction, here 0.25.
TEST_F(CompareModelTest, ProgressIsShownAsTheLatestUpdate) {
  toRunning(*this);
  ASSERT_TRUE(model->phase().running());
  EXPECT_FALSE(model->phase().running()->progress);
  send(CompareEvent{ProgressUpdate{coreResource("s", "Reading"), 0.25}});
  ASSERT_TRUE(model->phase().running()->progress);
  EXPECT_EQ(model->phase().running()->progress->fraction, 0.25);
}

// Each partial-changes event replaces the list rather than adding to it: 3 then 5 gives 5, not 8,
// and the verdict keeps the last list.
TEST_F(CompareModelTest, PartialChangesReplaceEachOtherAndOutliveTheVerdict) {
  toRunning(*this);
  send(CompareEvent{ui_test::sampleChanges(3)});
  EXPECT_EQ(model->partialChanges().size(), 3u);
  send(CompareEvent{ui_test::sampleChanges(5)});
  EXPECT_EQ(model->partialChanges().size(), 5u);
  send(CompareEvent{ui_test::sampleVerdict("Done")});
  EXPECT_EQ(model->partialChanges().size(), 5u);
  ASSERT_NE(model->verdict(), nullptr);
}

// Cancel goes to idle and drops the task at once; events the old run yields later, through the
// handle kept here, change neither the phase nor the stored recents.
TEST_F(CompareModelTest, AnEventAfterCancelIsDropped) {
  toRunning(*this);
  auto run = service->last();
  model->cancel();
  EXPECT_EQ(model->phase().kind(), Kind::idle);
  EXPECT_FALSE(model->hasTask());
  run->out.yield(CompareEvent{ProgressUpdate{coreResource("s", "Late"), 0.9}});
  run->out.yield(CompareEvent{ui_test::sampleVerdict("Late")});
  settle();
  EXPECT_EQ(model->phase().kind(), Kind::idle);
  EXPECT_TRUE(RecentsStore::load().empty());
}

// The stream may be marked cancelled after cancel returns, so the test waits up to the hang bound
// instead of checking once.
TEST_F(CompareModelTest, CancelStopsTheStreamSoTheEngineCanStop) {
  toRunning(*this);
  auto run = service->last();
  model->cancel();
  EXPECT_TRUE(QTest::qWaitFor([&] { return run->out.isCancelled(); }, test_support::kHangBoundMs));
}

// A second start clears the partial changes and the progress, and a verdict still coming from the
// first run is dropped; only the verdict of the new run, headline "New", is kept.
TEST_F(CompareModelTest, StartingAgainDropsTheOldComparison) {
  toRunning(*this);
  auto first = service->last();
  send(CompareEvent{ui_test::sampleChanges(3)});
  model->start(ComparisonOptions::Depth::quick);
  EXPECT_TRUE(model->partialChanges().empty());
  ASSERT_TRUE(model->phase().running());
  EXPECT_FALSE(model->phase().running()->progress);
  first->out.yield(CompareEvent{ui_test::sampleVerdict("Old")});
  settle();
  EXPECT_EQ(model->phase().kind(), Kind::running);
  send(CompareEvent{ui_test::sampleVerdict("New")});
  ASSERT_NE(model->verdict(), nullptr);
  EXPECT_EQ(model->verdict()->headline.defaultValue, "New");
}

// A failure keeps both items and the 2 partial changes, and shows the error's message as given.
TEST_F(CompareModelTest, AFailureShowsTheReasonAndKeepsItemsAndChanges) {
  toRunning(*this);
  send(CompareEvent{ui_test::sampleChanges(2)});
  fail(std::make_exception_ptr(DrevalonError::unreadableItem("Not a decodable CSV file")));
  ASSERT_TRUE(model->phase().failed());
  EXPECT_EQ(model->phase().failed()->message, "Not a decodable CSV file");
  EXPECT_TRUE(model->itemA());
  EXPECT_TRUE(model->itemB());
  EXPECT_EQ(model->partialChanges().size(), 2u);
}

// A path that does not exist fails with a message naming that path, while slot A keeps the item it
// held before.
TEST_F(CompareModelTest, AnItemThatCannotBeMadeFailsWithItsPathAndKeepsTheSlot) {
  model->setItem(a, CompareModel::Slot::a);
  std::filesystem::path gone = dir.path() / "gone.txt";
  model->setItem(gone, CompareModel::Slot::a);
  ASSERT_TRUE(model->phase().failed());
  EXPECT_TRUE(model->phase().failed()->message.contains(QString::fromStdString(gone.string())));
  ASSERT_TRUE(model->itemA());
  EXPECT_EQ(model->itemA()->displayName(), "a.txt");
}

// The next setItem that succeeds leaves failed for idle, and the failed attempt has not touched
// slot A.
TEST_F(CompareModelTest, SettingAnItemAfterAFailureReturnsToIdleWithTheOldItem) {
  model->setItem(a, CompareModel::Slot::a);
  model->setItem(dir.path() / "gone.txt", CompareModel::Slot::a);
  model->setItem(b, CompareModel::Slot::b);
  EXPECT_EQ(model->phase().kind(), Kind::idle);
  EXPECT_EQ(model->itemA()->displayName(), "a.txt");
}

// The spy is made before the run so it sees the one recentsChanged emission; the recents in memory
// must equal what the store has saved.
TEST_F(CompareModelTest, AVerdictRecordsThePairFirstInTheRecents) {
  QSignalSpy recents(model.get(), &CompareModel::recentsChanged);
  runToFinish();
  EXPECT_EQ(recents.count(), 1);
  ASSERT_EQ(model->recents().size(), 1u);
  EXPECT_EQ(model->recents().front().nameA, "a.txt");
  EXPECT_EQ(model->recents().front().nameB, "b.txt");
  EXPECT_EQ(RecentsStore::load(), model->recents());
}

// addItem fills the first empty slot and starts a quick comparison once both are full; a third
// item while both are full goes into slot A, empties slot B and returns to idle without a new run,
// cancelling the old one.
TEST_F(CompareModelTest, AddItemFillsASlotThenComparesThenStartsAfresh) {
  model->addItem(a);
  EXPECT_EQ(model->itemA()->displayName(), "a.txt");
  EXPECT_FALSE(model->itemB());
  EXPECT_EQ(model->phase().kind(), Kind::idle);

  model->addItem(b);
  EXPECT_EQ(model->itemB()->displayName(), "b.txt");
  EXPECT_EQ(model->phase().kind(), Kind::running);
  ASSERT_EQ(service->runs.size(), 1u);
  EXPECT_EQ(service->last()->options.depth, ComparisonOptions::Depth::quick);

  model->addItem(c);
  EXPECT_EQ(model->itemA()->displayName(), "c.txt");
  EXPECT_FALSE(model->itemB());
  EXPECT_EQ(model->phase().kind(), Kind::idle);
  EXPECT_EQ(service->runs.size(), 1u);
  // The first operand covers a cancel that has already happened, so the wait runs only when it has
  // not.
  EXPECT_TRUE(service->runs.front()->out.isCancelled() ||
              QTest::qWaitFor([&] { return service->runs.front()->out.isCancelled(); }, test_support::kHangBoundMs));
}

// With only slot B full, the new item goes into slot A and the full pair starts a comparison.
TEST_F(CompareModelTest, AddItemWithOnlySlotBFilledGoesToSlotAAndCompares) {
  model->setItem(b, CompareModel::Slot::b);
  model->addItem(a);
  EXPECT_EQ(model->itemA()->displayName(), "a.txt");
  EXPECT_EQ(model->itemB()->displayName(), "b.txt");
  EXPECT_EQ(model->phase().kind(), Kind::running);
}

// Swapping moves an empty slot too: A becomes empty and B takes a.txt.
TEST_F(CompareModelTest, SwapExchangesTheSlotsEvenWhenOneIsEmpty) {
  model->setItem(a, CompareModel::Slot::a);
  model->swapItems();
  EXPECT_FALSE(model->itemA());
  EXPECT_EQ(model->itemB()->displayName(), "a.txt");
}

// Reset returns to idle but keeps both slots, so the same pair can be compared again.
TEST_F(CompareModelTest, ResetKeepsBothItems) {
  runToFinish();
  model->reset();
  EXPECT_EQ(model->phase().kind(), Kind::idle);
  EXPECT_EQ(model->itemA()->displayName(), "a.txt");
  EXPECT_EQ(model->itemB()->displayName(), "b.txt");
}

// relocalize asks the service to explain again only in the finished phase: idle and running give
// no call. After the verdict the call count is 1, the verdict carries the headline the scripted
// service returns with the comparator kept, and no recent is added.
TEST_F(CompareModelTest, RelocalizeExplainsAFinishedVerdictAgainOnly) {
  model->relocalize();
  EXPECT_EQ(service->reexplainCalls, 0);
  toRunning(*this);
  model->relocalize();
  EXPECT_EQ(service->reexplainCalls, 0);
  send(CompareEvent{ui_test::sampleVerdict("Done")});
  std::size_t recents = RecentsStore::load().size();
  model->relocalize();
  EXPECT_EQ(service->reexplainCalls, 1);
  ASSERT_NE(model->verdict(), nullptr);
  EXPECT_EQ(model->verdict()->headline.defaultValue, "Explained again");
  EXPECT_EQ(model->verdict()->result.comparatorID, ComparatorID("sample"));
  EXPECT_EQ(RecentsStore::load().size(), recents);
}

// Opening a stored pair replaces what the slots held (c.txt in slot A) and starts a quick
// comparison of that pair.
TEST_F(CompareModelTest, OpenRecentComparesTheStoredPairAgain) {
  runToFinish();
  RecentsStore::RecentPair pair = model->recents().front();
  model->setItem(c, CompareModel::Slot::a);
  model->openRecent(pair);
  EXPECT_EQ(model->phase().kind(), Kind::running);
  EXPECT_EQ(model->itemA()->displayName(), "a.txt");
  EXPECT_EQ(service->last()->options.depth, ComparisonOptions::Depth::quick);
}

// The stored pair's first file is removed, so it cannot be made again; the slots, phase and run
// count stay as they were and the recent entry is kept.
TEST_F(CompareModelTest, OpenRecentWhoseFileIsGoneChangesNothing) {
  runToFinish();
  RecentsStore::RecentPair pair = model->recents().front();
  model->reset();
  model->setItem(c, CompareModel::Slot::a);
  std::filesystem::remove(a);
  std::size_t runs = service->runs.size();
  model->openRecent(pair);
  EXPECT_EQ(model->phase().kind(), Kind::idle);
  EXPECT_EQ(model->itemA()->displayName(), "c.txt");
  EXPECT_EQ(service->runs.size(), runs);
  EXPECT_EQ(model->recents().size(), 1u);
}

// Destroying the model mid-run cancels its stream, and every comparison worker ends within the
// hang bound.
TEST_F(CompareModelTest, ClosingAWindowMidComparisonStopsItsWorker) {
  toRunning(*this);
  auto run = service->last();
  model.reset();
  EXPECT_TRUE(QTest::qWaitFor([&] { return run->out.isCancelled(); }, test_support::kHangBoundMs));
  EXPECT_TRUE(ComparisonWorkers::waitForAll(test_support::kHangBound));
}

// The assembled engine, end to end on real files.
class CompareModelEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { ui_test::clearUserState(); }
  test_support::TempDir dir;
};

// The two lines differ in one word, so the verdict must not be identical; the test waits until the
// run stops and expects one recent.
TEST_F(CompareModelEngineTest, ComparesTwoTextFilesToAVerdict) {
  std::ofstream(dir.path() / "a.txt") << "The cat sat on the mat.\n";
  std::ofstream(dir.path() / "b.txt") << "The dog sat on the mat.\n";
  CompareModel model;
  model.setItem(dir.path() / "a.txt", CompareModel::Slot::a);
  model.setItem(dir.path() / "b.txt", CompareModel::Slot::b);
  model.start(ComparisonOptions::Depth::quick);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isRunning(); }, test_support::kHangBoundMs));
  // If the run failed instead, its message is printed to explain the missing verdict.
  ASSERT_NE(model.verdict(), nullptr) << (model.phase().failed() ? model.phase().failed()->message.toStdString() : "");
  EXPECT_FALSE(model.verdict()->result.identical);
  EXPECT_EQ(model.recents().size(), 1u);
}

// Opening a FIFO for reading blocks until a writer appears, and none does here; the run must still
// stop within the hang bound and fail with a message naming the FIFO's path.
TEST_F(CompareModelEngineTest, AFifoFailsWithAReasonNamingIt) {
  std::filesystem::path fifo = dir.path() / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(dir.path() / "b.txt") << "x\n";
  CompareModel model;
  model.setItem(fifo, CompareModel::Slot::a);
  model.setItem(dir.path() / "b.txt", CompareModel::Slot::b);
  model.start(ComparisonOptions::Depth::quick);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isRunning(); }, test_support::kHangBoundMs));
  ASSERT_TRUE(model.phase().failed());
  EXPECT_TRUE(model.phase().failed()->message.contains(QString::fromStdString(fifo.string())))
      << model.phase().failed()->message.toStdString();
}

}  // namespace
}  // namespace drevalon
