// Times the structured diff of two parsed JSON documents (parsing is not timed) and prints
// the time against the 2 s target, with the count of changes by kind.
//
//   structured_diff_bench before.json after.json [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "json/json_parser.h"
#include "structured/structured_diff.h"

namespace {

std::string readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path);
    std::exit(2);
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s BEFORE.json AFTER.json [rounds]\n", argv[0]);
    return 2;
  }
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  const drevalon::JSONParser parser;
  double best = 1e300;
  std::map<std::string, std::size_t> kinds;
  std::size_t total = 0;
  for (int r = 0; r < rounds; ++r) {
    // Fresh trees each round: hashes cached by an earlier round must not help a later one.
    const drevalon::StructuredValue before = parser.parse(std::string_view(readFile(argv[1])));
    const drevalon::StructuredValue after = parser.parse(std::string_view(readFile(argv[2])));
    const auto start = std::chrono::steady_clock::now();
    const auto changes = drevalon::StructuredDiff::changesDetectingFormatting(before, after);
    const auto end = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(end - start).count());
    kinds.clear();
    for (const auto& change : changes) ++kinds[change.kind().rawValue()];
    total = changes.size();
  }
  std::printf("Structured diff of two parsed documents, best of %d rounds\n", rounds);
  std::printf("  changes: %zu", total);
  for (const auto& [kind, count] : kinds) std::printf(", %s %zu", kind.c_str(), count);
  std::printf("\n  drevalon StructuredDiff  %8.3f s  (target: under 2 s; ratio to target %.2f)\n", best, best / 2.0);
  return 0;
}
