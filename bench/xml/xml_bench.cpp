// Reads two XML documents into flat element trees, one after the other, and diffs them with
// Drevalon's XML module, and in the same run parses both with bare expat (no tree) and diffs the two files with
// `git diff --no-index`; prints the times and the ratios. Files are read into memory first.
//
//   xml_bench before.xml after.xml [rounds]
#include <expat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "xml/xml_diff.h"
#include "xml/xml_reader.h"

namespace {

// Reads the whole file as raw bytes; a file that cannot be opened ends the run with status 2, the
// same as a usage error.
std::vector<std::uint8_t> readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path);
    std::exit(2);
  }
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Uses the steady clock, so the elapsed seconds are not moved by wall-clock changes.
double seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Element count, so the parse cannot be optimised away.
long bareExpat(const std::vector<std::uint8_t>& bytes) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  long elements = 0;
  // The start handler adds one to this counter for each element; the end and character handlers do
  // nothing, so expat builds no tree.
  XML_SetUserData(parser, &elements);
  XML_SetElementHandler(parser, [](void* data, const XML_Char*, const XML_Char**) { ++*static_cast<long*>(data); },
                        [](void*, const XML_Char*) {});
  XML_SetCharacterDataHandler(parser, [](void*, const XML_Char*, int) {});
  // The whole buffer goes in as one final chunk; a parse error makes the function return -1
  // instead of a count.
  const bool ok = XML_Parse(parser, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()),
                            XML_TRUE) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return ok ? elements : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s BEFORE.xml AFTER.xml [rounds]\n", argv[0]);
    return 2;
  }
  // A non-numeric argument gives 0 from atoi, which is raised to 1; without the argument there are
  // 3 rounds.
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  const auto a = readFile(argv[1]);
  const auto b = readFile(argv[2]);
  const double megabytes = static_cast<double>(a.size() + b.size()) / 1e6;

  // Each timing starts huge so the first round sets it; later rounds keep only the fastest, e.g.
  // 0.42, 0.39, 0.40 s gives 0.39 s.
  double read = 1e300, diff = 1e300, expat = 1e300, git = 1e300;
  std::size_t changes = 0;
  long elements = 0;
  for (int r = 0; r < rounds; ++r) {
    auto start = std::chrono::steady_clock::now();
    const drevalon::XMLTree old = drevalon::XMLReader().readTree(a);
    const drevalon::XMLTree new_ = drevalon::XMLReader().readTree(b);
    read = std::min(read, seconds(start));
    start = std::chrono::steady_clock::now();
    drevalon::ChangeCollector list;
    std::string path = "/";
    // The root path is "/" plus the name of element 0 of the old tree, e.g. "/config".
    path += old.name(0);
    drevalon::diffElements(old, new_, path, list);
    diff = std::min(diff, seconds(start));
    // The changes are taken after the diff's timer has stopped, so collecting them is not counted.
    changes = list.take().size();

    start = std::chrono::steady_clock::now();
    elements = bareExpat(a) + bareExpat(b);
    expat = std::min(expat, seconds(start));

    // The paths are single-quoted for the shell, and all output is discarded.
    const std::string command =
        std::string("git diff --no-index --stat -- '") + argv[1] + "' '" + argv[2] + "' > /dev/null 2>&1";
    start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    git = std::min(git, seconds(start));
    // git diff exits with 1 when the files differ, so only -1, meaning the shell could not be
    // started, is reported.
    if (status == -1) std::fprintf(stderr, "git diff could not run\n");
  }

  std::printf("XML compare of two documents, %.1f MB and %ld elements in all, best of %d rounds\n", megabytes,
              elements, rounds);
  std::printf("  drevalon read both     %8.3f s  %7.1f MB/s\n", read, megabytes / read);
  std::printf("  drevalon tree diff     %8.3f s  (%zu changes)\n", diff, changes);
  std::printf("  bare expat parse both  %8.3f s  %7.1f MB/s\n", expat, megabytes / expat);
  std::printf("  git diff --no-index    %8.3f s\n", git);
  std::printf("  ratio read/bare expat = %.2f\n", read / expat);
  // git's time includes starting its own process, which the in-process read and diff do not pay.
  std::printf("  ratio (read + diff)/git diff = %.2f\n", (read + diff) / git);
  return 0;
}
