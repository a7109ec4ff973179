// Line diff of two files with Diff::patience, for the side-by-side timing against git in run.sh.
//
//   algorithms_diff_lines generate OLD NEW [LINES] [FRACTION]   writes a deterministic pair
//   algorithms_diff_lines OLD NEW                                 prints "-line" / "+line" per change
//
// The diff run reads both files, splits them into lines, diffs them (canonical keys included) and
// writes the changed lines, so it does the same work as a diff tool that prints its result.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "algorithms/diff.h"
#include "bench_data.h"

namespace {

std::string readFile(const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) throw std::runtime_error(std::string("cannot open ") + path);
  std::string data;
  char buffer[1 << 16];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.append(buffer, n);
  std::fclose(f);
  return data;
}

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

void writeLines(const char* path, const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::binary);
  for (const auto& line : lines) out << line << '\n';
  if (!out) throw std::runtime_error(std::string("cannot write ") + path);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace drevalon;
  try {
    if (argc >= 4 && std::string_view(argv[1]) == "generate") {
      const std::size_t count = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 100000;
      const double fraction = argc > 5 ? std::strtod(argv[5], nullptr) : 0.01;
      const auto before = bench::makeLines(count, 1);
      writeLines(argv[2], before);
      writeLines(argv[3], bench::editLines(before, fraction, 2));
      return 0;
    }
    if (argc != 3) {
      std::fprintf(stderr, "usage: %s OLD NEW | generate OLD NEW [LINES] [FRACTION]\n", argv[0]);
      return 2;
    }
    const std::string oldText = readFile(argv[1]), newText = readFile(argv[2]);
    const auto oldLines = splitLines(oldText), newLines = splitLines(newText);
    const auto ops = Diff::patience(oldLines, newLines);

    std::string out;
    std::size_t changes = 0;
    for (const auto& op : ops) {
      if (op.isEqual()) continue;
      ++changes;
      out += op.kind() == DiffOpKind::delete_ ? '-' : '+';
      out += op.element();
      out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return changes == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
}
