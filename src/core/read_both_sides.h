// The reading half that comparators of parsed formats share (JSON, property lists, XML): both
// items' summaries and bytes are fetched by four concurrent children, and the two sides are parsed
// one after the other, Before first, in the comparison's own thread.
//
//   auto sides = readBothSides<StructuredValue>(
//       pair, [](std::span<const std::uint8_t> bytes) { return JSONParser().parse(bytes); });
//   sides.old; sides.new_; sides.items;
//
// The first failure in the order bytes a, parse a, bytes b, parse b, summary a, summary b,
// cancellation ends the read, after the children still running are stopped and joined; so a
// broken Before side is always the error reported, and the After bytes are then never parsed.
// A parse failure names the item and its side ("The Before file “a.json” cannot be read: ...",
// see core/side_error.h); read errors keep their own wording, which names the path.
//
// readBothSidesAtOnce is the same with the two sides parsed at the same time: a child fetches and
// parses the After side while the comparison's own thread parses the Before side. The failure
// reported is chosen in the same order, so it is the same as with readBothSides (the After side
// may have been parsed in vain). `parse` must be safe to call from two threads at once.
//
// readBothSidesStreamedAtOnce is readBothSidesAtOnce for a parser that reads its input once from
// the start: each side is read a piece at a time while it is parsed (ItemInspector::read), so its
// bytes are never in memory as a whole. `parse` takes a ByteSource&. The failure reported is still
// the same: after a side's parse fails, the rest of its bytes are read through, and a read error
// there is reported in place of the parse error, as if the side had been read first.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

#include "core/compare_result.h"
#include "core/comparison_item.h"
#include "core/item_inspector.h"
#include "core/side_error.h"
#include "platform/cancellation.h"
#include "platform/task_group.h"

namespace drevalon {

template <class Parsed>
struct Sides {
  Parsed old;
  Parsed new_;
  ItemPairSummary items;
};

template <class Parsed, class Parse>
Sides<Parsed> readBothSides(const ComparisonPair& pair, Parse&& parse) {
  // Declared before the group, so the group (which stops and joins its children when it is
  // left by an error) is gone before the slots the children write into.
  std::optional<ItemSummary> summaryA, summaryB;
  std::optional<std::vector<std::uint8_t>> bytesA, bytesB;
  std::optional<Parsed> old, new_;
  TaskGroup<void> group;
  const std::size_t summaryATask = group.add([&](std::stop_token) { summaryA = ItemInspector::summary(pair.a); });
  const std::size_t summaryBTask = group.add([&](std::stop_token) { summaryB = ItemInspector::summary(pair.b); });
  const std::size_t bytesATask = group.add([&](std::stop_token) { bytesA = ItemInspector::data(pair.a); });
  const std::size_t bytesBTask = group.add([&](std::stop_token) { bytesB = ItemInspector::data(pair.b); });

  group.await(bytesATask);
  old.emplace(namingSide(pair.a, true, [&] { return parse(std::span<const std::uint8_t>(*bytesA)); }));
  bytesA.reset();  // a side's bytes are held only while they are parsed
  group.await(bytesBTask);
  new_.emplace(namingSide(pair.b, false, [&] { return parse(std::span<const std::uint8_t>(*bytesB)); }));
  bytesB.reset();
  group.await(summaryATask);
  group.await(summaryBTask);
  group.awaitAll();  // joins the finished children
  checkCancellation();
  return Sides<Parsed>{std::move(*old), std::move(*new_), ItemPairSummary{std::move(*summaryA), std::move(*summaryB)}};
}

namespace read_both_sides_internal {

// Waits for the After side and both summaries, in the order that decides which failure is
// reported, and hands over what they made.
template <class Parsed>
Sides<Parsed> finish(TaskGroup<void>& group, std::size_t sideBTask, std::size_t summaryATask, std::size_t summaryBTask,
                     std::optional<Parsed>& old, std::optional<Parsed>& new_, std::optional<ItemSummary>& summaryA,
                     std::optional<ItemSummary>& summaryB) {
  group.await(sideBTask);
  group.await(summaryATask);
  group.await(summaryBTask);
  group.awaitAll();  // joins the finished children
  checkCancellation();
  return Sides<Parsed>{std::move(*old), std::move(*new_), ItemPairSummary{std::move(*summaryA), std::move(*summaryB)}};
}

}  // namespace read_both_sides_internal

template <class Parsed, class Parse>
Sides<Parsed> readBothSidesAtOnce(const ComparisonPair& pair, Parse&& parse) {
  // Declared before the group, so the group (which stops and joins its children when it is
  // left by an error) is gone before the slots the children write into.
  std::optional<ItemSummary> summaryA, summaryB;
  std::optional<std::vector<std::uint8_t>> bytesA;
  std::optional<Parsed> old, new_;
  TaskGroup<void> group;
  const std::size_t summaryATask = group.add([&](std::stop_token) { summaryA = ItemInspector::summary(pair.a); });
  const std::size_t summaryBTask = group.add([&](std::stop_token) { summaryB = ItemInspector::summary(pair.b); });
  const std::size_t bytesATask = group.add([&](std::stop_token) { bytesA = ItemInspector::data(pair.a); });
  const std::size_t sideBTask = group.add([&](std::stop_token) {
    // A side's bytes are held only while they are parsed.
    const std::vector<std::uint8_t> bytes = ItemInspector::data(pair.b);
    new_.emplace(namingSide(pair.b, false, [&] { return parse(std::span<const std::uint8_t>(bytes)); }));
  });

  group.await(bytesATask);
  old.emplace(namingSide(pair.a, true, [&] { return parse(std::span<const std::uint8_t>(*bytesA)); }));
  bytesA.reset();
  return read_both_sides_internal::finish(group, sideBTask, summaryATask, summaryBTask, old, new_, summaryA, summaryB);
}

namespace read_both_sides_internal {

// Passes the reads on and remembers whether one failed.
class WatchedSource final : public ByteSource {
 public:
  explicit WatchedSource(ByteSource& source) : source_(source) {}
  std::size_t fill(std::span<std::uint8_t> buffer) override {
    failed_ = true;
    const std::size_t got = source_.fill(buffer);
    failed_ = false;
    return got;
  }
  std::size_t sizeHint() const override { return source_.sizeHint(); }
  bool failed() const { return failed_; }

  // Reads what is left, for its errors only.
  void readThrough() {
    std::vector<std::uint8_t> piece(std::size_t{1} << 16);
    for (std::size_t steps = 0;; ++steps) {
      if ((steps & 63) == 63) checkCancellation();
      if (source_.fill(piece) < piece.size()) return;
    }
  }

 private:
  ByteSource& source_;
  bool failed_ = false;
};

// Parses what `source` gives; when the parse fails for another reason than a read, the rest is
// read through first, so that a read error further on is the one reported.
template <class Parsed, class Parse>
Parsed parseReadingThrough(ByteSource& source, Parse& parse) {
  WatchedSource watched(source);
  try {
    return parse(static_cast<ByteSource&>(watched));
  } catch (const CancellationError&) {
    throw;
  } catch (...) {
    if (!watched.failed()) watched.readThrough();
    throw;
  }
}

template <class Parsed, class Parse>
Parsed readAndParse(const ComparisonItem& item, bool before, Parse& parse) {
  std::optional<Parsed> parsed;
  ItemInspector::read(item, [&](ByteSource& source) {
    parsed.emplace(namingSide(item, before, [&] { return parseReadingThrough<Parsed>(source, parse); }));
  });
  return std::move(*parsed);
}

}  // namespace read_both_sides_internal

template <class Parsed, class Parse>
Sides<Parsed> readBothSidesStreamedAtOnce(const ComparisonPair& pair, Parse&& parse) {
  // Declared before the group, so the group (which stops and joins its children when it is
  // left by an error) is gone before the slots the children write into.
  std::optional<ItemSummary> summaryA, summaryB;
  std::optional<Parsed> old, new_;
  TaskGroup<void> group;
  const std::size_t summaryATask = group.add([&](std::stop_token) { summaryA = ItemInspector::summary(pair.a); });
  const std::size_t summaryBTask = group.add([&](std::stop_token) { summaryB = ItemInspector::summary(pair.b); });
  const std::size_t sideBTask = group.add(
      [&](std::stop_token) { new_.emplace(read_both_sides_internal::readAndParse<Parsed>(pair.b, false, parse)); });

  old.emplace(read_both_sides_internal::readAndParse<Parsed>(pair.a, true, parse));
  return read_both_sides_internal::finish(group, sideBTask, summaryATask, summaryBTask, old, new_, summaryA, summaryB);
}

}  // namespace drevalon
