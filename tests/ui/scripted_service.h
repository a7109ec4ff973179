// A comparison service for interface tests whose events the test sends by hand, one at a time,
// through the real event stream; and small builders of verdicts and changes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/change_record.h"
#include "core/localization.h"
#include "ui/compare_model.h"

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

// A factory that hands the model `service`, which the test keeps to drive it.
inline CompareModel::ServiceFactory factoryOf(const std::shared_ptr<ScriptedService>& service) {
  return [service] { return service; };
}

}  // namespace drevalon::ui_test
