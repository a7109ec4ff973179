// Parses two JSON documents into value trees with Drevalon's reader and with nlohmann/json,
// in the same run, and prints the times and the ratio. Files are read into memory first;
// only parsing (into a tree that stays alive) is timed, then the trees are freed untimed.
//
//   json_parse_bench before.json after.json [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "json/json_parser.h"

namespace {

std::string readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path);
    std::exit(2);
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <class Parse>
double bestSeconds(int rounds, Parse&& parse) {
  double best = 1e300;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    auto trees = parse();
    const auto end = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(end - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s BEFORE.json AFTER.json [rounds]\n", argv[0]);
    return 2;
  }
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  const std::string a = readFile(argv[1]);
  const std::string b = readFile(argv[2]);
  const double megabytes = static_cast<double>(a.size() + b.size()) / 1e6;

  const drevalon::JSONParser parser;
  const double ours = bestSeconds(rounds, [&] {
    return std::make_pair(parser.parse(std::string_view(a)), parser.parse(std::string_view(b)));
  });
  const double peer = bestSeconds(rounds, [&] {
    return std::make_pair(nlohmann::json::parse(a), nlohmann::json::parse(b));
  });

  std::printf("JSON parse of two documents, %.1f MB in all, best of %d rounds\n", megabytes, rounds);
  std::printf("  drevalon JSONParser  %8.3f s  %7.1f MB/s\n", ours, megabytes / ours);
  std::printf("  nlohmann::json       %8.3f s  %7.1f MB/s\n", peer, megabytes / peer);
  std::printf("  ratio drevalon/nlohmann = %.2f (target: at most 1.00)\n", ours / peer);
  return 0;
}
