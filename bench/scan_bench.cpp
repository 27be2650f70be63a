// The scan kernel over sequence length and motif count, on one thread and on
// all the process may use; the reference scan on small cases for scale.
#include <benchmark/benchmark.h>

#include <sstream>

#include "bench/random_cases.h"
#include "scan/fast_scan.h"
#include "scan/scan.h"

namespace {

// Times the fast scan and the reference scan over generated motif and sequence text held in
// memory, so no file reading is measured. Each benchmark builds its input once, before the timed
// loop, from its two arguments: sequence length, then motif count. The two fast benchmarks share
// one body and differ only in the thread count they pass.
void scan_with(benchmark::State& state, unsigned threads) {
  const zelmor::bench::RandomCase input(42, state.range(0), static_cast<int>(state.range(1)));
  const std::string motifs = input.motif_file();
  const std::string sequence = input.sequence_file();
  std::size_t sites = 0;
  for (auto _ : state) {
    // Reading uses a buffer up, so each pass needs new ones; copying the text into them is part of
    // the measured time.
    std::stringbuf motif_buf(motifs);
    std::stringbuf sequence_buf(sequence);
    zelmor::TextReader motif_reader(motif_buf);
    zelmor::TextReader sequence_reader(sequence_buf);
    const zelmor::ScanResult r = zelmor::scan_fast(motif_reader, sequence_reader, 2, {threads});
    sites = r.hit_count();
    benchmark::DoNotOptimize(r.table.sites.data());
  }
  state.counters["sites"] = static_cast<double>(sites);
  // Total positions over all passes, divided by the elapsed time: 50 passes over 1000000 positions
  // in 2 s give 25 million a second, whatever the motif count.
  state.counters["positions/s"] =
      benchmark::Counter(static_cast<double>(state.range(0)) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void BM_ScanOneThread(benchmark::State& state) { scan_with(state, 1); }
void BM_ScanAllThreads(benchmark::State& state) { scan_with(state, 0); }

void BM_ScanReference(benchmark::State& state) {
  const zelmor::bench::RandomCase input(42, state.range(0), static_cast<int>(state.range(1)));
  const std::string motifs = input.motif_file();
  const std::string sequence = input.sequence_file();
  for (auto _ : state) {
    std::stringbuf motif_buf(motifs);
    std::stringbuf sequence_buf(sequence);
    zelmor::TextReader motif_reader(motif_buf);
    zelmor::TextReader sequence_reader(sequence_buf);
    // The third argument must stay equal to the one given to scan_fast, or the times no longer
    // compare.
    const zelmor::ScanResult r = zelmor::scan_reference(motif_reader, sequence_reader, 2);
    benchmark::DoNotOptimize(r.table.sites.data());
  }
}

void lengths_and_motifs(benchmark::internal::Benchmark* b) {
  for (std::int64_t length : {32766, 262144, 1000000})
    for (std::int64_t motifs : {10, 100, 500}) b->Args({length, motifs});
  b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_ScanOneThread)->Apply(lengths_and_motifs);
// Wall time, because the default CPU time covers only the calling thread and would leave out work
// done on others, inflating the rate.
BENCHMARK(BM_ScanAllThreads)->Apply(lengths_and_motifs)->UseRealTime();
// Both pairs also occur in lengths_and_motifs, so each has a fast time to set beside it.
BENCHMARK(BM_ScanReference)->Args({32766, 10})->Args({32766, 100})->Unit(benchmark::kMillisecond);
