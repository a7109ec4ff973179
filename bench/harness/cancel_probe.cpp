// drevalon-bench-cancel: measures how fast a comparison stops when its event stream is dropped.
// A benchmark instrument, not a product feature.
//
//   drevalon-bench-cancel BEFORE AFTER
//
// It starts the comparison, waits until both files are open (the service is hashing them), drops the
// stream, and prints one JSON object: "hashingObserved" (both files were seen open), "dropSeconds"
// (from the drop until every worker has ended) and "openFilesAfter" (descriptors still naming
// either file). Exit 0 when it could measure, 1 with "error: ..." otherwise.
#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

#include <nlohmann/json.hpp>

#include "service_setup.h"

namespace {

namespace fs = std::filesystem;

// Descriptors of this process that name `path`.
int openDescriptorsFor(const fs::path& path) {
  int count = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    std::error_code linkError;
    fs::path target = fs::read_symlink(entry.path(), linkError);
    if (!linkError && target == path) ++count;
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace drevalon;
  try {
    if (argc != 3) throw std::runtime_error("usage: drevalon-bench-cancel BEFORE AFTER");
    const fs::path a = fs::canonical(argv[1]);
    const fs::path b = fs::canonical(argv[2]);
    std::unique_ptr<CompareService> service = bench::makeService(std::nullopt);

    bool observed = false;
    double dropSeconds = 0;
    {
      auto stream = service->compare(bench::itemFor(a), bench::itemFor(b), ComparisonOptions{});
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (std::chrono::steady_clock::now() < deadline) {
        if (openDescriptorsFor(a) > 0 && openDescriptorsFor(b) > 0) {
          observed = true;
          break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      // Let the hashing get well under way before the drop.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const auto dropStart = std::chrono::steady_clock::now();
      {
        auto dropped = std::move(stream);
      }  // dropping the stream cancels the comparison and joins its workers
      dropSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - dropStart).count();
    }
    nlohmann::ordered_json out{{"hashingObserved", observed},
                               {"dropSeconds", dropSeconds},
                               {"openFilesAfter", openDescriptorsFor(a) + openDescriptorsFor(b)}};
    std::cout << out.dump(2) << '\n';
    return observed ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "error: " << e.what() << '\n';
    return 1;
  }
}
