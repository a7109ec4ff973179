// CompareModel: the state behind one window — the Before and After items, the phase (idle,
// running, finished, failed), the changes reported so far, the recent pairs — and the operations
// that the screens call.
//
// Use it on the main thread only. A comparison runs on a worker thread that reads the service's
// event stream; every event comes back to the main thread as a queued call tagged with the
// comparison's generation, so an event of a cancelled or replaced comparison is dropped. No
// operation blocks: cancelling only requests the stop, and the worker finishes on its own.
//
//   CompareModel model;                                  // the assembled engine
//   model.setItem("/home/ann/a.txt", CompareModel::Slot::a);
//   model.setItem("/home/ann/b.txt", CompareModel::Slot::b);
//   model.start(ComparisonOptions::Depth::quick);        // phase: running, then finished
//
// Tests give a service factory whose service emits scripted events.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <QObject>
#include <QString>

#include "core/compare_service.h"
#include "ui/recents_store.h"

namespace drevalon {

namespace internal {
struct ComparisonMailbox;
struct ComparisonTask;
}  // namespace internal

class CompareModel : public QObject {
  Q_OBJECT

 public:
  // What the model needs of the comparison engine.
  class Service {
   public:
    virtual ~Service() = default;
    // Returns at once; the comparison runs on the stream's own worker.
    virtual AsyncStream<CompareEvent> compare(ComparisonItem a, ComparisonItem b, ComparisonOptions options) = 0;
    virtual Verdict reexplain(const CompareResult& result) = 0;
  };
  using ServiceFactory = std::function<std::shared_ptr<Service>()>;

  // The assembled engine with the user's rules file (DefaultEngine::make).
  static ServiceFactory engineServiceFactory();

  struct Phase {
    struct Running {
      std::optional<ProgressUpdate> progress;
    };
    struct Finished {
      Verdict verdict;
    };
    struct Failed {
      QString message;
    };
    struct Idle {};
    std::variant<Running, Finished, Failed, Idle> value = Idle{};

    enum class Kind { running, finished, failed, idle };
    Kind kind() const { return static_cast<Kind>(value.index()); }
    const Running* running() const { return std::get_if<Running>(&value); }
    const Finished* finished() const { return std::get_if<Finished>(&value); }
    const Failed* failed() const { return std::get_if<Failed>(&value); }
  };

  enum class Slot { a, b };

  explicit CompareModel(ServiceFactory factory = engineServiceFactory(), QObject* parent = nullptr);
  ~CompareModel() override;

  const std::optional<ComparisonItem>& itemA() const { return itemA_; }
  const std::optional<ComparisonItem>& itemB() const { return itemB_; }
  const Phase& phase() const { return phase_; }
  const std::vector<AnyChange>& partialChanges() const { return partialChanges_; }
  const std::vector<RecentsStore::RecentPair>& recents() const { return recents_; }
  bool hasTask() const { return task_ != nullptr; }

  void setItem(const std::filesystem::path& url, Slot slot);
  void addItem(const std::filesystem::path& url);
  void start(ComparisonOptions::Depth depth);
  void cancel();
  void reset();
  void swapItems();
  void openRecent(const RecentsStore::RecentPair& pair);
  // Empties both slots (the phase stays). Opening two files starts from empty slots, so a file
  // that cannot be read is never replaced by what a slot held before.
  void clearItems();
  void relocalize();

  bool canCompare() const { return itemA_.has_value() && itemB_.has_value(); }
  bool isRunning() const { return phase_.kind() == Phase::Kind::running; }
  const Verdict* verdict() const;

 signals:
  void itemsChanged();
  // The phase changed, also within one kind (a new progress update, a re-explained verdict).
  void phaseChanged();
  void partialChangesChanged();
  void recentsChanged();

 private:
  void setPhase(Phase phase);
  void deliverEvents();
  void apply(CompareEvent event);

  std::optional<ComparisonItem> itemA_;
  std::optional<ComparisonItem> itemB_;
  Phase phase_;
  std::vector<AnyChange> partialChanges_;
  std::vector<RecentsStore::RecentPair> recents_;
  std::shared_ptr<internal::ComparisonTask> task_;
  std::shared_ptr<Service> service_;
  std::shared_ptr<internal::ComparisonMailbox> mailbox_;
  std::uint64_t generation_ = 0;
  // The items captured when the current comparison started; recorded in the recents after its verdict.
  std::optional<std::pair<ComparisonItem, ComparisonItem>> runningItems_;
};

}  // namespace drevalon
