/*
 * Tests how ComparatorRegistry picks a comparator for a pair of items, using stub comparators that
 * carry only a descriptor and an optional confidence function. Each ranking case builds a fresh
 * registry, registers its stubs in order and checks the id of the chosen one. The cases expect
 * this order of keys: type distance first, then priority, then confidence, then registration
 * order. An empty registry, or one where nothing fits or every fit says no, yields a built-in
 * comparator with id "generic". A counter on each stub shows whether the registry asked it for
 * confidence.
 */
#include "core/comparator.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/localization.h"
#include "test_support/temp_dir.h"

namespace drevalon {
namespace {

// Only the descriptor and the match confidence take part in choosing a comparator.
class DescriptorOnly : public FormatComparator {
 public:
  // Packs id, types and priority into the descriptor; a null confidence function makes
  // confidence() answer supported.
  DescriptorOnly(std::string id, std::vector<UTType> types, std::int64_t priority,
                 std::function<MatchConfidence(const ComparisonPair&)> confidence = nullptr)
      : descriptor_{ComparatorID(std::move(id)), std::move(types), priority}, confidence_(std::move(confidence)) {}
  const ComparatorDescriptor& descriptor() const override { return descriptor_; }
  // Counts every call in asked before answering, so a test can tell whether the registry consulted
  // this stub at all.
  MatchConfidence confidence(const ComparisonPair& pair) const override {
    ++asked;
    return confidence_ ? confidence_(pair) : MatchConfidence::supported;
  }
  // Selection never runs a comparison, so reaching this throws to expose a test that does.
  CompareResult compare(const ComparisonPair&, const ComparisonContext&) const override {
    throw std::logic_error("not used in selection tests");
  }
  // Mutable so the const confidence() can increment it.
  mutable int asked = 0;

 private:
  ComparatorDescriptor descriptor_;
  std::function<MatchConfidence(const ComparisonPair&)> confidence_;
};

// An item with no bytes and a random id; selection looks only at its type.
ComparisonItem item(const UTType& type, const std::string& name = "x") {
  return ComparisonItem(UUID::random(), ComparisonItem::Source::inMemory({}, name), type, name);
}

// Returns the concrete shared pointer so a test can still read asked after handing the stub to the
// registry.
std::shared_ptr<DescriptorOnly> comparator(std::string id, std::vector<UTType> types, std::int64_t priority,
                                           std::function<MatchConfidence(const ComparisonPair&)> confidence = nullptr) {
  return std::make_shared<DescriptorOnly>(std::move(id), std::move(types), priority, std::move(confidence));
}

// The fallback's descriptor is checked in full: priority -100 and item as its only supported type.
TEST(ComparatorRegistryTest, EmptyRegistryFallsBackToGeneric) {
  ComparatorRegistry registry;
  auto chosen = registry.comparator(ComparisonPair(item(UTType::png()), item(UTType::pdf())));
  EXPECT_EQ(chosen->id().rawValue(), "generic");
  EXPECT_EQ(chosen->priority(), -100);
  ASSERT_EQ(chosen->supportedTypes().size(), 1u);
  EXPECT_EQ(chosen->supportedTypes()[0], UTType::item());
}

TEST(ComparatorRegistryTest, RankingRule) {
  const ComparisonPair pngPair(item(UTType::png()), item(UTType::png()));
  const ComparisonPair pngJpeg(item(UTType::png()), item(UTType::jpeg()));
  struct Case {
    const char* name;
    std::vector<std::shared_ptr<DescriptorOnly>> comparators;
    const ComparisonPair* pair;
    const char* expected;
  };
  const auto specialized = [](const ComparisonPair&) { return MatchConfidence::specialized; };
  const auto generic = [](const ComparisonPair&) { return MatchConfidence::generic; };
  const auto no = [](const ComparisonPair&) { return MatchConfidence::no; };
  // In the first case conforms reaches png only through image while exact lists png itself, so
  // exact wins at priority 0 against 50. In the second, mixed lists png but reaches jpeg only
  // through image, and the pair takes the larger distance; both lists both types exactly. In the
  // dup case both stubs share an id, so the case only shows that a repeated id still yields a
  // match instead of the generic fallback.
  const Case cases[] = {
      {"distance beats priority",
       {comparator("conforms", {UTType::image()}, 50), comparator("exact", {UTType::png()}, 0)}, &pngPair, "exact"},
      {"pair distance is the larger one",
       {comparator("mixed", {UTType::png(), UTType::image()}, 50), comparator("both", {UTType::png(), UTType::jpeg()}, 0)},
       &pngJpeg, "both"},
      {"priority beats confidence",
       {comparator("p10", {UTType::png()}, 10, specialized), comparator("p20", {UTType::png()}, 20)}, &pngPair, "p20"},
      {"confidence breaks priority ties",
       {comparator("gen", {UTType::png()}, 10, generic), comparator("sup", {UTType::png()}, 10),
        comparator("spec", {UTType::png()}, 10, specialized)},
       &pngPair, "spec"},
      {"full tie keeps the first registered",
       {comparator("first", {UTType::png()}, 10), comparator("second", {UTType::png()}, 10)}, &pngPair, "first"},
      {"a no is dropped even when alone", {comparator("refuses", {UTType::png()}, 10, no)}, &pngPair, "generic"},
      {"same id twice is two comparators",
       {comparator("dup", {UTType::image()}, 1), comparator("dup", {UTType::png()}, 1)}, &pngPair, "dup"},
  };
  for (const auto& c : cases) {
    // A fresh registry per case, so comparators of earlier cases never compete.
    ComparatorRegistry registry;
    for (const auto& comp : c.comparators) registry.registerComparator(comp);
    // The case name is streamed into the failure message to tell the table rows apart.
    EXPECT_EQ(registry.comparator(*c.pair)->id().rawValue(), c.expected) << c.name;
  }
}

// Neither image nor pdf covers both png and pdf, and the empty type list covers nothing, so even
// the priority-100 stub must not be asked.
TEST(ComparatorRegistryTest, ConfidenceIsAskedOnlyOfComparatorsThatFitBothItems) {
  auto empty = comparator("empty", {}, 100);
  auto onlyImage = comparator("image", {UTType::image()}, 0);
  auto onlyPDF = comparator("pdf", {UTType::pdf()}, 0);
  ComparatorRegistry registry;
  registry.registerComparator(empty);
  registry.registerComparator(onlyImage);
  registry.registerComparator(onlyPDF);
  EXPECT_EQ(registry.comparator(ComparisonPair(item(UTType::png()), item(UTType::pdf())))->id().rawValue(), "generic");
  // A zero sum means not one of the three stubs was consulted.
  EXPECT_EQ(empty->asked + onlyImage->asked + onlyPDF->asked, 0);
}

// A cache with a cost limit of 1 and a callback that records every update; a progress report that
// gives only a stage must arrive with no fraction set.
TEST(ComparatorRegistryTest, ProgressDeliversAnAbsentFraction) {
  std::vector<ProgressUpdate> seen;
  ComparisonContext context(ComparisonOptions{}, std::make_shared<ComparisonCache>(1),
                            [&](ProgressUpdate u) { seen.push_back(std::move(u)); }, nullptr);
  context.progress(coreResource("core.progress.hashing", "Comparing contents\u2026"));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].fraction.has_value());
}

}  // namespace
}  // namespace drevalon
