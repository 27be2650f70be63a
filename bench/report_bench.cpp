// The report for a million-letter sequence with a million sites must take
// well under a second: it is linear in sites plus letters.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "input/text_reader.h"
#include "report/lists.h"
#include "scan/hit_table.h"

namespace zelmor {
namespace {

constexpr std::int64_t kLetters = 1000000;
constexpr std::int64_t kSites = 1000000;

// Takes every byte and keeps only the count, so the report's own work is
// what is measured.
class CountingSink : public std::streambuf {
 public:
  std::int64_t bytes = 0;

 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override {
    bytes += n;
    return n;
  }
  int overflow(int c) override {
    ++bytes;
    return c;
  }
};

std::string sequence_file() {
  static const char kAlphabet[] = "ACGT";
  std::string file;
  std::uint32_t state = 1;
  for (std::int64_t i = 0; i < kLetters; ++i) {
    state = state * 1103515245u + 12345u;
    file += kAlphabet[(state >> 16) & 3];
    if (i % 60 == 59) file += '\n';
  }
  return file;
}

// kSites sites, per_position of them at each position they hold.
HitTable sites(std::int64_t per_position) {
  HitTable hits;
  hits.names = {"TATA", "CAAT", "GCBOX", "OCT1", "SP1", "AP1", "NFKB", "CREB", "E2F", "LONGMOTIFNAME"};
  hits.hits.reserve(kSites);
  for (std::int64_t i = 0; i < kSites; ++i)
    hits.hits.push_back({1 + (i / per_position) % kLetters, static_cast<std::uint32_t>(i % 10)});
  return hits;
}

void file_report(benchmark::State& state) {
  const std::string file = sequence_file();
  const HitTable hits = sites(state.range(0));
  std::stringbuf source(file);
  TextReader sequence(source);
  CountingSink sink;
  std::ostream out(&sink);
  for (auto _ : state) {
    sequence.rewind();
    write_file_report(hits, kLetters + 1, sequence, out, 2);
  }
  benchmark::DoNotOptimize(sink.bytes);
  state.counters["bytes_per_report"] =
      benchmark::Counter(static_cast<double>(sink.bytes) / static_cast<double>(state.iterations()));
}
// One site at every position, then stacks of 7 (the sixth and later on line 5).
BENCHMARK(file_report)->Arg(1)->Arg(7)->Unit(benchmark::kMillisecond);

// The same through a real file stream, as the programs write it.
void file_report_to_file(benchmark::State& state) {
  const std::string file = sequence_file();
  const HitTable hits = sites(1);
  std::stringbuf source(file);
  TextReader sequence(source);
  std::ofstream out("/dev/null", std::ios::binary);
  for (auto _ : state) {
    sequence.rewind();
    write_file_report(hits, kLetters + 1, sequence, out, 2);
    out.flush();
  }
}
BENCHMARK(file_report_to_file)->Unit(benchmark::kMillisecond);

void screen_list(benchmark::State& state) {
  const HitTable hits = sites(1);
  CountingSink sink;
  std::ostream out(&sink);
  for (auto _ : state) list_sites_on_screen(out, hits);
  benchmark::DoNotOptimize(sink.bytes);
}
BENCHMARK(screen_list)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelmor
