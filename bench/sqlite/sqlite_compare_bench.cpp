// sqlite_compare_bench: the SQLite comparison alone, in a process that loads only what the SQLite
// module needs. A benchmark instrument, not a product feature.
//
//   sqlite_compare_bench BEFORE.db AFTER.db
//
// Runs SQLiteComparator on the pair as the engine does (both files read, summarised and compared)
// and prints one line per change, then "identical: ..., truncated: ...". The measuring harness
// drevalon-bench runs the same comparison, but loads every module's libraries first; this process
// shows the comparison's own cost next to a peer tool's.
#include <cstdio>
#include <exception>
#include <string>

#include "core/comparison_item.h"
#include "sqlite/sqlite_comparator.h"

int main(int argc, char** argv) {
  using namespace drevalon;
  if (argc != 3) {
    std::fprintf(stderr, "usage: sqlite_compare_bench BEFORE.db AFTER.db\n");
    return 2;
  }
  try {
    const ComparisonPair pair(ComparisonItem::fromURL(argv[1]), ComparisonItem::fromURL(argv[2]));
    const CompareResult result =
        SQLiteComparator().compare(pair, ComparisonContext(ComparisonOptions{}, nullptr, nullptr, nullptr));
    for (const AnyChange& change : result.changes) std::printf("%s\n", change.summary().resolved().c_str());
    std::printf("identical: %s, truncated: %s\n", result.identical ? "true" : "false",
                result.truncated ? "true" : "false");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
  return 0;
}
