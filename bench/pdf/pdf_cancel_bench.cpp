// pdf_cancel_bench: how fast a PDF comparison stops when it is cancelled mid-way.
// A benchmark instrument, not a product feature.
//
//   pdf_cancel_bench BEFORE.pdf AFTER.pdf [DELAY_MS]
//
// Runs the PDF comparator on a worker thread, requests a stop after DELAY_MS (default 500)
// milliseconds, and prints one JSON line: "stopSeconds" (from the request until the worker has
// ended) and "outcome" ("cancelled", or "finished" when the comparison ended before the request).
#include <chrono>
#include <cstdio>
#include <stop_token>
#include <string>
#include <thread>

#include "core/comparison_item.h"
#include "pdf/pdf_comparator.h"
#include "platform/cancellation.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main(int argc, char** argv) {
  using namespace drevalon;
  if (argc < 3) {
    std::fprintf(stderr, "usage: pdf_cancel_bench BEFORE.pdf AFTER.pdf [DELAY_MS]\n");
    return 2;
  }
  const int delayMs = argc > 3 ? std::stoi(argv[3]) : 500;
  const ComparisonPair pair(ComparisonItem::fromURL(argv[1]), ComparisonItem::fromURL(argv[2]));
  std::string outcome = "finished";
  std::stop_source source;
  std::jthread worker([&] {
    StopTokenScope scope(source.get_token());
    try {
      PDFComparator().compare(pair, ComparisonContext(ComparisonOptions{}, nullptr, nullptr, nullptr));
    } catch (const CancellationError&) {
      outcome = "cancelled";
    } catch (const std::exception& e) {
      outcome = std::string("error: ") + e.what();
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  const auto requested = std::chrono::steady_clock::now();
  source.request_stop();
  worker.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - requested).count();
  std::printf("{\"stopSeconds\": %.3f, \"outcome\": \"%s\"}\n", seconds, outcome.c_str());
  return 0;
}
