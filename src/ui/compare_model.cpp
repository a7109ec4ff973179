#include "ui/compare_model.h"

#include <sys/resource.h>
#include <unistd.h>

#include <deque>
#include <thread>
#include <exception>
#include <mutex>
#include <stop_token>
#include <utility>

#include <QMetaObject>

#include "core/user_rules.h"
#include "engine/default_engine.h"
#include "platform/bookmark.h"
#include "platform/cancellation.h"
#include "ui/comparison_workers.h"
#include "ui/error_message.h"

namespace drevalon {

namespace internal {

// The handle of one comparison: the stop request its worker watches and the generation its events
// carry.
struct ComparisonTask {
  std::stop_source stop;
  std::uint64_t generation = 0;
};

// Events on their way from a worker to the model. The worker appends and, when the queue was
// empty, wakes the model with one queued call; the model takes the whole queue at once. `wake` is
// cleared (under the lock) when the model goes, so no call is queued to a deleted object.
struct ComparisonMailbox {
  struct StreamEnd {};
  struct Entry {
    std::uint64_t generation;
    std::variant<CompareEvent, std::exception_ptr, StreamEnd> value;
  };

  std::mutex mutex;
  std::deque<Entry> queue;
  std::function<void()> wake;

  void post(Entry entry) {
    std::lock_guard lock(mutex);
    bool wasEmpty = queue.empty();
    queue.push_back(std::move(entry));
    if (wasEmpty && wake) wake();
  }
  std::deque<Entry> take() {
    std::lock_guard lock(mutex);
    return std::exchange(queue, {});
  }
};

}  // namespace internal

namespace {

// Background work: lower than the interface (0), still well above idle tasks (19).
constexpr int kComparisonNiceness = 5;

class EngineService : public CompareModel::Service {
 public:
  explicit EngineService(std::unique_ptr<CompareService> service) : service_(std::move(service)) {}
  AsyncStream<CompareEvent> compare(ComparisonItem a, ComparisonItem b, ComparisonOptions options) override {
    // The engine's threads take the scheduling priority of the thread that starts them. Starting
    // them from a short-lived thread of lower priority keeps the window's own thread first in line
    // when the comparison fills every processor; the call itself returns at once.
    std::optional<AsyncStream<CompareEvent>> stream;
    std::exception_ptr error;
    std::thread starter([&] {
      setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kComparisonNiceness);
      try {
        stream.emplace(service_->compare(std::move(a), std::move(b), std::move(options)));
      } catch (...) {
        error = std::current_exception();
      }
    });
    starter.join();
    if (error) std::rethrow_exception(error);
    return std::move(*stream);
  }
  Verdict reexplain(const CompareResult& result) override { return service_->reexplain(result); }

 private:
  std::unique_ptr<CompareService> service_;
};

}  // namespace

CompareModel::ServiceFactory CompareModel::engineServiceFactory() {
  return [] { return std::make_shared<EngineService>(DefaultEngine::make(userRulesURL())); };
}

CompareModel::CompareModel(ServiceFactory factory, QObject* parent)
    : QObject(parent), service_(factory()), mailbox_(std::make_shared<internal::ComparisonMailbox>()) {
  mailbox_->wake = [this] { QMetaObject::invokeMethod(this, [this] { deliverEvents(); }, Qt::QueuedConnection); };
  recents_ = RecentsStore::load();
}

CompareModel::~CompareModel() {
  {
    std::lock_guard lock(mailbox_->mutex);
    mailbox_->wake = nullptr;
  }
  if (task_) task_->stop.request_stop();
}

const Verdict* CompareModel::verdict() const {
  const Phase::Finished* finished = phase_.finished();
  return finished ? &finished->verdict : nullptr;
}

void CompareModel::setPhase(Phase phase) {
  phase_ = std::move(phase);
  emit phaseChanged();
}

void CompareModel::setItem(const std::filesystem::path& url, Slot slot) {
  std::optional<ComparisonItem> item;
  {
    SecurityScopedAccess access(url);
    try {
      std::vector<std::uint8_t> bookmark = makeBookmark(url);
      item = ComparisonItem::fromURL(url, std::move(bookmark));
    } catch (...) {
      setPhase(Phase{Phase::Failed{userMessage(std::current_exception())}});
      return;
    }
  }
  (slot == Slot::a ? itemA_ : itemB_) = std::move(item);
  emit itemsChanged();
  Phase::Kind kind = phase_.kind();
  if (kind == Phase::Kind::finished || kind == Phase::Kind::failed) setPhase(Phase{});
}

void CompareModel::addItem(const std::filesystem::path& url) {
  cancel();
  if (canCompare()) clearItems();
  setPhase(Phase{});
  if (!partialChanges_.empty()) {
    partialChanges_.clear();
    emit partialChangesChanged();
  }
  setItem(url, itemA_ ? Slot::b : Slot::a);
  if (canCompare()) start(ComparisonOptions::Depth::quick);
}

void CompareModel::clearItems() {
  if (!itemA_ && !itemB_) return;
  itemA_.reset();
  itemB_.reset();
  emit itemsChanged();
}

void CompareModel::start(ComparisonOptions::Depth depth) {
  if (!canCompare()) return;
  cancel();
  if (!partialChanges_.empty()) {
    partialChanges_.clear();
    emit partialChangesChanged();
  }
  setPhase(Phase{Phase::Running{}});

  ComparisonOptions options;
  options.depth = depth;
  options.ignoredNames = ComparisonOptions::defaultIgnoredNames();
  options.includeHiddenFiles = false;

  auto task = std::make_shared<internal::ComparisonTask>();
  task->generation = ++generation_;
  task_ = task;
  runningItems_.emplace(*itemA_, *itemB_);

  // The stream starts its work at once; the worker only waits for its events and hands them over.
  auto stream = std::make_shared<AsyncStream<CompareEvent>>(service_->compare(*itemA_, *itemB_, options));
  std::stop_token stop = task->stop.get_token();
  std::uint64_t generation = task->generation;
  ComparisonWorkers::launch([stream, stop, generation, mailbox = mailbox_]() mutable {
    using Entry = internal::ComparisonMailbox::Entry;
    try {
      while (std::optional<CompareEvent> event = stream->next(stop)) {
        mailbox->post(Entry{generation, std::move(*event)});
      }
      mailbox->post(Entry{generation, internal::ComparisonMailbox::StreamEnd{}});
    } catch (...) {
      mailbox->post(Entry{generation, std::current_exception()});
    }
    // Dropping the stream joins the engine's worker here, never on the main thread.
    stream.reset();
  });
}

void CompareModel::deliverEvents() {
  for (internal::ComparisonMailbox::Entry& entry : mailbox_->take()) {
    // Events of a comparison that was cancelled or replaced are not applied.
    if (!task_ || task_->generation != entry.generation || task_->stop.stop_requested()) continue;
    if (auto* event = std::get_if<CompareEvent>(&entry.value)) {
      apply(std::move(*event));
    } else if (auto* error = std::get_if<std::exception_ptr>(&entry.value)) {
      try {
        std::rethrow_exception(*error);
      } catch (const CancellationError&) {
        // Cancellation is no failure.
      } catch (...) {
        // A folder read as a file fails with the reader's error ("is a folder"); the person is
        // told what was wrong with the pair instead.
        const bool folderWithFile = runningItems_ && runningItems_->first.isDirectory() != runningItems_->second.isDirectory();
        setPhase(Phase{Phase::Failed{folderWithFile ? folderWithFileMessage() : userMessage(std::current_exception())}});
      }
    }
  }
}

void CompareModel::apply(CompareEvent event) {
  if (auto* progress = std::get_if<ProgressUpdate>(&event.value)) {
    setPhase(Phase{Phase::Running{std::move(*progress)}});
  } else if (auto* changes = std::get_if<std::vector<AnyChange>>(&event.value)) {
    partialChanges_ = std::move(*changes);
    emit partialChangesChanged();
  } else if (auto* verdict = std::get_if<Verdict>(&event.value)) {
    setPhase(Phase{Phase::Finished{std::move(*verdict)}});
    if (runningItems_) RecentsStore::add(runningItems_->first, runningItems_->second);
    recents_ = RecentsStore::load();
    emit recentsChanged();
  }
}

void CompareModel::cancel() {
  if (task_) {
    task_->stop.request_stop();
    task_.reset();
  }
  if (isRunning()) setPhase(Phase{});
}

void CompareModel::reset() {
  cancel();
  setPhase(Phase{});
  if (!partialChanges_.empty()) {
    partialChanges_.clear();
    emit partialChangesChanged();
  }
}

void CompareModel::swapItems() {
  std::swap(itemA_, itemB_);
  emit itemsChanged();
}

void CompareModel::openRecent(const RecentsStore::RecentPair& pair) {
  std::optional<std::pair<ComparisonItem, ComparisonItem>> items = RecentsStore::resolve(pair);
  if (!items) return;
  itemA_ = std::move(items->first);
  itemB_ = std::move(items->second);
  emit itemsChanged();
  setPhase(Phase{});
  start(ComparisonOptions::Depth::quick);
}

void CompareModel::relocalize() {
  const Phase::Finished* finished = phase_.finished();
  if (!finished) return;
  Verdict renewed = service_->reexplain(finished->verdict.result);
  setPhase(Phase{Phase::Finished{std::move(renewed)}});
}

}  // namespace drevalon
