// Small verdicts made in code for the report tests.
//
//   Verdict v = fixtures::verdict({fixtures::change("text.paragraphAdded", "A paragraph was added.")});
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/explanation.h"
#include "core/localization.h"

namespace drevalon::fixtures {

// A change whose every field is set by the test. Its type-level kind is "fixture.change"; the
// instance kind is the one given.
struct FixtureChange : Change {
  // The defaults describe a certain, minor content change with a generic summary; change() below
  // overrides only the kind, summary, location and category.
  std::string kindText = "fixture.change";
  ChangeCategory categoryValue = ChangeCategory::content;
  ChangeImpact impactValue = ChangeImpact::minor;
  Confidence confidenceValue = Confidence::certain;
  LocalizedStringResource summaryValue = coreResource("fixture.summary", "Something changed.");
  std::optional<ChangeLocation> locationValue;
  std::vector<ChangeDetail> detailsValue;

  // typeKind stays fixed while kind returns kindText, so the two differ whenever a test supplies
  // its own kind.
  ChangeKind typeKind() const override { return ChangeKind("fixture.change"); }
  ChangeKind kind() const override { return ChangeKind(kindText); }
  ChangeCategory category() const override { return categoryValue; }
  ChangeImpact impact() const override { return impactValue; }
  Confidence confidence() const override { return confidenceValue; }
  LocalizedStringResource summary() const override { return summaryValue; }
  std::optional<ChangeLocation> location() const override { return locationValue; }
  std::vector<ChangeDetail> details() const override { return detailsValue; }
};

// Each summary's resource key is built from the kind, so changes of different kinds get different
// keys, and the given summary becomes the default text.
inline FixtureChange change(std::string kind, std::string summary, std::optional<ChangeLocation> location = std::nullopt,
                            ChangeCategory category = ChangeCategory::content) {
  FixtureChange c;
  c.kindText = std::move(kind);
  c.summaryValue = coreResource("fixture.summary." + c.kindText, std::move(summary));
  c.locationValue = std::move(location);
  c.categoryValue = category;
  return c;
}

// Every plain string is wrapped under one shared key; verdict() uses it for the headline and the
// reasons.
inline LocalizedStringResource text(const std::string& value) { return coreResource("fixture.text", value); }

inline ItemSummary item(std::string name, const UTType& type, std::optional<std::int64_t> size = std::nullopt,
                        std::optional<std::string> sha = std::nullopt) {
  // The field between size and hash is always left nullopt.
  return ItemSummary{std::move(name), type, size, std::nullopt, std::move(sha)};
}

// Every verdict compares before.txt of 10 bytes with after.txt of 12, hashed as 64 a's and 64 b's,
// under the text comparator with 250 ms elapsed and likely confidence; tests change these fields
// afterwards.
inline Verdict verdict(std::vector<AnyChange> changes, std::vector<std::string> reasons = {},
                       std::string headline = "The items differ.") {
  CompareResult result;
  result.comparatorID = ComparatorID("text");
  result.items = ItemPairSummary{item("before.txt", UTType::plainText(), 10, std::string(64, 'a')),
                                 item("after.txt", UTType::plainText(), 12, std::string(64, 'b'))};
  result.changes = std::move(changes);
  result.elapsed = std::chrono::milliseconds(250);
  std::vector<LocalizedStringResource> reasoning;
  for (const auto& r : reasons) reasoning.push_back(text(r));
  return Verdict{text(headline), Confidence::likely, std::move(reasoning), {}, std::move(result)};
}

}  // namespace drevalon::fixtures
