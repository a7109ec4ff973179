// Benchmarks of the shared algorithms: Myers on long edited sequences, the pathological word diff
// under its budget, the DCT hash and SSIM. The side-by-side run against git is bench/algorithms/run.sh.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "algorithms/diff.h"
#include "algorithms/perceptual_hash.h"
#include "algorithms/ssim.h"
#include "algorithms/tokenizer.h"
#include "bench_data.h"

namespace drevalon {
namespace {

double peakResidentMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

std::vector<std::string_view> views(const std::vector<std::string>& lines) {
  return std::vector<std::string_view>(lines.begin(), lines.end());
}

// Two 200 000-line sequences, 1 % of the positions edited at scattered places. Must stay under 1 s.
void BM_MyersLines200k(benchmark::State& state) {
  const auto before = bench::makeLines(200000, 1);
  const auto after = bench::editLines(before, 0.01, 2);
  const auto a = views(before), b = views(after);
  std::size_t edits = 0;
  for (auto _ : state) {
    const auto ops = Diff::myers(a, b);
    edits = 0;
    for (const auto& op : ops) edits += !op.isEqual();
    benchmark::DoNotOptimize(ops.data());
  }
  state.counters["edits"] = static_cast<double>(edits);
  state.counters["peakRSS_MiB"] = peakResidentMiB();
}
BENCHMARK(BM_MyersLines200k)->Unit(benchmark::kMillisecond);

// The same on plain integers: the search alone, without text keys.
void BM_MyersInts200k(benchmark::State& state) {
  std::mt19937_64 rng(3);
  std::vector<std::uint64_t> a(200000);
  for (auto& x : a) x = rng();
  std::vector<std::uint64_t> b;
  for (auto x : a) {
    const auto d = rng() % 300;
    if (d == 0) continue;
    if (d == 1) b.push_back(rng());
    b.push_back(d == 2 ? rng() : x);
  }
  for (auto _ : state) benchmark::DoNotOptimize(Diff::myers(a, b).data());
}
BENCHMARK(BM_MyersInts200k)->Unit(benchmark::kMillisecond);

// Patience on the same lines (what the paragraph diff runs over paragraph keys).
void BM_PatienceLines200k(benchmark::State& state) {
  const auto before = bench::makeLines(200000, 1);
  const auto after = bench::editLines(before, 0.01, 2);
  const auto a = views(before), b = views(after);
  for (auto _ : state) benchmark::DoNotOptimize(Diff::patience(a, b).data());
}
BENCHMARK(BM_PatienceLines200k)->Unit(benchmark::kMillisecond);

// Two unrelated 1 MB single-paragraph texts as words. The literal search would need a trace of
// terabytes; with the default budget the call ends with DiffBudgetExceeded inside the memory cap,
// and a caller's tighter edit-distance budget ends it sooner.
void pathological(benchmark::State& state, const DiffOptions& options) {
  const std::string first = bench::makeParagraph(1 << 20, 7), second = bench::makeParagraph(1 << 20, 8);
  const auto a = Tokenizer::wordViews(first), b = Tokenizer::wordViews(second);
  int refused = 0;
  for (auto _ : state) {
    try {
      benchmark::DoNotOptimize(Diff::myers(a, b, options).data());
    } catch (const DiffBudgetExceeded&) {
      ++refused;
    }
  }
  state.counters["tokens"] = static_cast<double>(a.size() + b.size());
  state.counters["refused"] = refused > 0 ? 1 : 0;
  state.counters["peakRSS_MiB"] = peakResidentMiB();
}
void BM_PathologicalWordsDefaultBudget(benchmark::State& state) { pathological(state, DiffOptions{}); }
void BM_PathologicalWordsMaxD5000(benchmark::State& state) {
  DiffOptions options;
  options.maxEditDistance = 5000;
  pathological(state, options);
}
BENCHMARK(BM_PathologicalWordsMaxD5000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PathologicalWordsDefaultBudget)->Unit(benchmark::kMillisecond)->Iterations(1);

std::vector<double> greyNoise(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> v(n);
  for (double& x : v) x = u(rng);
  return v;
}

// Must stay under 1 ms.
void BM_PHash32x32(benchmark::State& state) {
  const auto grid = greyNoise(1024, 4);
  for (auto _ : state) benchmark::DoNotOptimize(PerceptualHash::pHash(grid));
}
BENCHMARK(BM_PHash32x32)->Unit(benchmark::kMicrosecond);

void BM_DHash9x8(benchmark::State& state) {
  const auto grid = greyNoise(72, 5);
  for (auto _ : state) benchmark::DoNotOptimize(PerceptualHash::dHash(grid));
}
BENCHMARK(BM_DHash9x8)->Unit(benchmark::kMicrosecond);

// Must stay under 1 ms.
void BM_SSIM256x256(benchmark::State& state) {
  const auto a = greyNoise(256 * 256, 6), b = greyNoise(256 * 256, 7);
  for (auto _ : state) {
    const SSIM::Result r = SSIM::compute(a, b, 256, 256, 8);
    benchmark::DoNotOptimize(r.changedFraction(0.9, 0.08));
  }
}
BENCHMARK(BM_SSIM256x256)->Unit(benchmark::kMicrosecond);

void BM_WordsOf1MB(benchmark::State& state) {
  const std::string text = bench::makeParagraph(1 << 20, 9);
  for (auto _ : state) benchmark::DoNotOptimize(Tokenizer::wordViews(text).data());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_WordsOf1MB)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace drevalon

BENCHMARK_MAIN();
