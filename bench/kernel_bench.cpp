// The kernels alone on places already classified in memory: one thread, a
// million random starts, patterns of the given count and length range. The
// position kernel and the lane kernel side by side show where the dispatch
// should switch from one to the other.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "scan/kernel.h"
#include "scan/kernel_dispatch.h"
#include "scan/kernel_lanes.h"
#include "scan/kernel_positions.h"

namespace {

constexpr std::size_t kStarts = 1000000;

struct KernelCase {
  std::vector<std::uint8_t> places;
  std::vector<zelmor::PatternClasses> patterns;
  KernelCase(int count, int shortest, int longest) {
    std::mt19937_64 rng(42);
    for (std::size_t i = 0; i < kStarts; ++i) places.push_back(static_cast<std::uint8_t>(rng() % 4));
    places.resize(kStarts + 19, zelmor::kPlaceOutside);
    for (int m = 0; m < count; ++m) {
      const int n = shortest + static_cast<int>(rng() % static_cast<unsigned>(longest - shortest + 1));
      std::string p;
      for (int i = 0; i < n; ++i) p += "ACGT"[rng() % 4];
      patterns.push_back(zelmor::exact_pattern_classes(p));
    }
  }
};

// kLanesUncounted: the lane kernel without the sites' mismatch counts, as
// the interactive scan asks for it.
enum Which { kPositions, kLanes, kChosen, kLanesUncounted };

// Args: which kernel, patterns, shortest, longest, limit, AVX2 (1) or portable (0).
void BM_Kernel(benchmark::State& state) {
  const KernelCase c(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)),
                     static_cast<int>(state.range(3)));
  const int limit = static_cast<int>(state.range(4));
  const bool avx2 = state.range(5) != 0 && zelmor::processor_has_avx2();
  const std::size_t n = c.patterns.size();
  std::unique_ptr<zelmor::SiteKernel> kernel;
  switch (state.range(0)) {
    case kPositions: kernel = zelmor::make_position_kernel(c.patterns, limit, avx2); break;
    case kLanes:
    case kLanesUncounted:
      kernel = zelmor::make_lane_kernel(c.patterns, limit,
                                        n <= 64    ? 1
                                        : n <= 128 ? 2
                                                   : 4,
                                        avx2, state.range(0) == kLanes);
      break;
    default: kernel = zelmor::choose_kernel(c.patterns, limit, {avx2}); break;
  }
  std::vector<zelmor::KernelSite> sites;
  for (auto _ : state) {
    sites.clear();
    kernel->scan(c.places.data(), kStarts, sites);
    benchmark::DoNotOptimize(sites.data());
  }
  state.counters["sites"] = static_cast<double>(sites.size());
  state.counters["ns/start"] =
      benchmark::Counter(static_cast<double>(kStarts) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void cases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"kernel", "patterns", "shortest", "longest", "limit", "avx2"});
  for (int avx2 : {1, 0}) {
    for (int which : {kPositions, kLanes}) {
      for (int count : {10, 40}) b->Args({which, count, 10, 20, 1, avx2});
      for (int count : {100, 500, 2000}) b->Args({which, count, 6, 20, 1, avx2});
      for (int count : {40, 100, 500}) b->Args({which, count, 6, 20, 0, avx2});
      for (int count : {10, 40, 70, 100, 150, 200, 300, 500}) b->Args({which, count, 6, 20, 2, avx2});
    }
    for (int count : {200, 500}) b->Args({kLanesUncounted, count, 6, 20, 2, avx2});
  }
  b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_Kernel)->Apply(cases);
