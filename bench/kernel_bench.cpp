// The kernels alone on window classes already in memory: one thread, a
// million random positions, motifs of the given count and length range.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "scan/kernel_positions.h"

namespace {

constexpr std::size_t kPositions = 1000000;

struct KernelCase {
  std::vector<std::uint8_t> classes;
  std::vector<std::string> patterns;
  KernelCase(int motifs, int shortest, int longest) {
    std::mt19937_64 rng(42);
    for (std::size_t i = 0; i < kPositions; ++i) classes.push_back(static_cast<std::uint8_t>(rng() % 4));
    classes.resize(kPositions + 19, 5);
    for (int m = 0; m < motifs; ++m) {
      const int n = shortest + static_cast<int>(rng() % static_cast<unsigned>(longest - shortest + 1));
      std::string p;
      for (int i = 0; i < n; ++i) p += "ACGT"[rng() % 4];
      patterns.push_back(p);
    }
  }
};

// Args: motifs, shortest, longest, limit, AVX2 (1) or portable (0).
void BM_PositionKernel(benchmark::State& state) {
  const KernelCase c(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                     static_cast<int>(state.range(2)));
  const zelmor::PositionKernel kernel(c.patterns, static_cast<int>(state.range(3)));
  std::vector<zelmor::Hit> hits;
  for (auto _ : state) {
    hits.clear();
    kernel.scan(c.classes.data(), 0, 0, kPositions, state.range(4) != 0, hits);
    benchmark::DoNotOptimize(hits.data());
  }
  state.counters["sites"] = static_cast<double>(hits.size());
  state.counters["ns/position"] = benchmark::Counter(static_cast<double>(kPositions) * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void cases(benchmark::internal::Benchmark* b) {
  for (int avx2 : {1, 0}) {
    b->Args({10, 10, 20, 1, avx2})->Args({40, 10, 20, 1, avx2})->Args({40, 6, 20, 2, avx2});
    b->Args({100, 6, 20, 2, avx2})->Args({300, 6, 20, 2, avx2})->Args({500, 6, 20, 2, avx2});
  }
  b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_PositionKernel)->Apply(cases);
