// A comparison service for interface tests whose events the test sends by hand, one at a time,
// through the real event stream; and small builders of verdicts and changes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QTest>

#include "core/change_record.h"
#include "core/localization.h"
#include "ui/compare_model.h"
#include "ui/comparison_workers.h"
#include "test_support/hang_bound.h"

namespace drevalon::ui_test {

struct SampleKinds {
  static inline const ChangeKind edited{"sample.edited"};
};

class SampleEdited final : public ChangeRecord<SampleKinds::edited, ChangeCategory::content, ChangeImpact::minor> {
 public:
  LocalizedStringResource summary() const override { return coreResource("sample.edited", "Edited."); }
};

inline std::vector<AnyChange> sampleChanges(std::size_t count) {
  return std::vector<AnyChange>(count, AnyChange(SampleEdited()));
}

inline Verdict sampleVerdict(const std::string& headline) {
  Verdict verdict{coreResource("sample.headline", headline), Confidence::likely, {}, {}, CompareResult{}};
  verdict.result.comparatorID = ComparatorID("sample");
  return verdict;
}

class ScriptedService : public CompareModel::Service {
 public:
  struct Run {
    AsyncStream<CompareEvent>::Continuation out;
    ComparisonItem a;
    ComparisonItem b;
    ComparisonOptions options;
  };

  AsyncStream<CompareEvent> compare(ComparisonItem a, ComparisonItem b, ComparisonOptions options) override {
    auto [stream, out] = AsyncStream<CompareEvent>::makeStream();
    runs.push_back(std::make_shared<Run>(Run{out, std::move(a), std::move(b), std::move(options)}));
    return std::move(stream);
  }

  Verdict reexplain(const CompareResult& result) override {
    ++reexplainCalls;
    Verdict verdict = sampleVerdict("Explained again");
    verdict.result = result;
    return verdict;
  }

  std::shared_ptr<Run> last() const { return runs.empty() ? nullptr : runs.back(); }

  std::vector<std::shared_ptr<Run>> runs;
  int reexplainCalls = 0;
};

// Delivers what the window's own thread has queued for itself (layouts, queued calls, deferred
// deletions) until nothing new is posted; involves no other thread and no waiting.
inline void flush() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
}

// Runs the event loop until everything sent through `service`'s runs so far has reached the
// models reading them: every reading thread still alive waits for more on a scripted run (so it
// has handed on all it took), and the hand-over calls have been delivered. Waits for the
// condition, never for a fixed time; false when it does not hold within `timeoutMs`.
inline bool settle(const ScriptedService& service, int timeoutMs = test_support::kHangBoundMs) {
  const bool arrived = QTest::qWaitFor(
      [&] {
        std::size_t waiting = 0;
        for (const auto& run : service.runs) waiting += run->out.consumerIsWaiting() ? 1 : 0;
        return ComparisonWorkers::activeCount() == waiting;
      },
      timeoutMs);
  flush();
  return arrived;
}

// A factory that hands the model `service`, which the test keeps to drive it.
inline CompareModel::ServiceFactory factoryOf(const std::shared_ptr<ScriptedService>& service) {
  return [service] { return service; };
}

}  // namespace drevalon::ui_test
