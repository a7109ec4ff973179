// folder-cancel-probe: how a long folder comparison reports progress and how fast it stops when its
// event stream is dropped. A benchmark instrument, not a product feature.
//
//   folder-cancel-probe BEFORE AFTER SECONDS
//
// Starts the comparison, prints each event with its time, drops the stream after SECONDS (or at the
// verdict), and prints one JSON object: the events seen with their times, "dropSeconds" (from the
// drop until the comparison's worker has ended) and "finished" (the verdict came first).
#include <atomic>
#include <chrono>
#include <mutex>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "../harness/service_setup.h"

int main(int argc, char** argv) {
  using namespace drevalon;
  using Clock = std::chrono::steady_clock;
  if (argc != 4) {
    std::cerr << "usage: folder-cancel-probe BEFORE AFTER SECONDS\n";
    return 2;
  }
  const double limit = std::stod(argv[3]);
  auto service = bench::makeService(std::nullopt);
  nlohmann::json events = nlohmann::json::array();
  const auto start = Clock::now();
  auto seconds = [&](Clock::time_point t) { return std::chrono::duration<double>(t - start).count(); };
  bool finished = false;
  double dropSeconds = 0;
  {
    std::optional<AsyncStream<CompareEvent>> stream(
        service->compare(bench::itemFor(argv[1]), bench::itemFor(argv[2]), ComparisonOptions{}));
    // Read events on a helper thread, so the drop happens on time even while no event comes.
    std::atomic<bool> done{false};
    std::mutex mutex;
    std::thread reader([&] {
      try {
        while (auto event = stream->next()) {
          std::lock_guard lock(mutex);
          std::string name = event->progress() ? "progress:" + event->progress()->stage.key
                             : event->partialChanges() ? "partial" : "verdict";
          events.push_back({{"event", name}, {"seconds", seconds(Clock::now())}});
          if (event->verdict()) finished = true;
        }
      } catch (...) {
      }
      done = true;
    });
    while (!done && seconds(Clock::now()) < limit) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto drop = Clock::now();
    stream->cancel();
    reader.join();
    stream.reset();
    dropSeconds = std::chrono::duration<double>(Clock::now() - drop).count();
  }
  std::cout << nlohmann::json{{"events", events}, {"dropSeconds", finished ? 0.0 : dropSeconds}, {"finished", finished}}
                   .dump(2)
            << "\n";
  return 0;
}
