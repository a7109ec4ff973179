// Reading both sides of a large JSON comparison in parts, on two threads at once.
//
// Two sides read on one thread each end when the slower does: one side may be larger, and one
// processor may run slower than the other for a while. Taken apart at the places where items of
// the top level begin, both documents become a list of parts of about the same size that two
// threads share out as they go, and end together.
//
//   if (auto sides = json_internal::readBothSidesInParts(pair, parser)) use(*sides);
//   else use(readBothSidesStreamedAtOnce<StructuredValue>(pair, parse));
//
// The places are guessed from a few bytes around each cut: the text that follows the document's
// first top-level comma (the comma, its white space and the beginning of the next item) is looked
// for near each cut. A part is joined to the one before only where that one, read from its own
// start, ended exactly there; a wrong guess leaves the part before to read on past it. Whenever
// the parts do not join up into whole documents, or any of those it would take failed, nothing is
// returned and the caller reads the sides whole as before, so results and errors are always those
// of reading them whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/comparison_item.h"
#include "core/read_both_sides.h"
#include "json/json_parser.h"

namespace drevalon::json_internal {

struct PartsSettings {
  // Smaller documents are read whole.
  std::uint64_t minimumBytes = std::uint64_t{24} << 20;
  // About how large a part is on average, and at most how many a side is cut into.
  std::uint64_t partBytes = std::uint64_t{12} << 20;
  std::size_t maximumParts = 16;
  // How far after each cut the beginning of an item is looked for.
  std::size_t searchBytes = std::size_t{256} << 10;
  // The parser's window.
  std::size_t pieceBytes = JSONParser::kPieceBytes;
};

// Where a side's parts begin: just {0} when it is read whole.
struct PartPlan {
  bool topIsObject = false;
  std::vector<std::uint64_t> starts{0};
  // The item's size when planned.
  std::uint64_t size = 0;
};

// The plan for one side. Reads the start of the item and a little around each cut; a side that
// cannot be read (or planned) gets the plan of one part, and its errors come from reading it whole.
PartPlan planParts(const ComparisonItem& item, const PartsSettings& settings = {});

// Both sides and their summaries, read in parts (a side planned as one part is one of them);
// nothing when both sides are planned as one part, or when the parts read do not make both
// documents whole. Cancellation is thrown.
std::optional<Sides<StructuredValue>> readBothSidesInParts(const ComparisonPair& pair, const JSONParser& parser,
                                                           const PartsSettings& settings = {});

}  // namespace drevalon::json_internal
