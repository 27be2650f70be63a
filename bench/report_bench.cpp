// The report for a million-letter sequence with a million or two sites must
// keep pace with the scan: it is linear in sites plus letters, and it shares
// its work out over the threads. Each case runs on one thread and on all the
// process may use (threads 0), so the two can be compared.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/random_cases.h"
#include "input/text_reader.h"
#include "report/decimal.h"
#include "report/display_blocks.h"
#include "report/fast_lists.h"
#include "report/fast_markers.h"
#include "report/fast_report_context.h"
#include "report/lists.h"
#include "report/text_buffer.h"
#include "scan/fast_scan.h"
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
  hits.sites.reserve(kSites);
  for (std::int64_t i = 0; i < kSites; ++i)
    hits.sites.push_back({1 + (i / per_position) % kLetters, static_cast<std::uint32_t>(i % 10)});
  return hits;
}

// The whole-run case of bench/compare.sh: a million random letters scanned
// for 500 random motifs at limit 2, about two million sites stacked unevenly.
struct ScannedCase {
  std::string sequence_file;
  ScanResult result;
  std::string letters;  // the sequence's letters alone, as the display draws them
};

const ScannedCase& scanned_case() {
  static const ScannedCase scanned = [] {
    const bench::RandomCase input(1, kLetters, 500);
    ScannedCase c{input.sequence_file(), {}, {}};
    std::stringbuf motif_buf(input.motif_file());
    std::stringbuf sequence_buf(c.sequence_file);
    TextReader motifs(motif_buf);
    TextReader sequence(sequence_buf);
    c.result = scan_fast(motifs, sequence, 2);
    for (const char letter : c.sequence_file)
      if (letter != '\n') c.letters += letter;
    return c;
  }();
  return scanned;
}

ReportOptions with_threads(std::int64_t threads) {
  ReportOptions options;
  options.threads = static_cast<unsigned>(threads);
  return options;
}

void report_into(benchmark::State& state, const HitTable& hits, std::int64_t final_position,
                 const std::string& file, std::ostream& out, const ReportOptions& options) {
  std::stringbuf source(file);
  TextReader sequence(source);
  for (auto _ : state) {
    sequence.rewind();
    write_file_report(hits, final_position, sequence, out, 2, options);
    out.flush();
  }
}

// Arguments: sites per position, threads.
void file_report(benchmark::State& state) {
  const std::string file = sequence_file();
  const HitTable hits = sites(state.range(0));
  CountingSink sink;
  std::ostream out(&sink);
  report_into(state, hits, kLetters + 1, file, out, with_threads(state.range(1)));
  state.counters["bytes_per_report"] =
      benchmark::Counter(static_cast<double>(sink.bytes) / static_cast<double>(state.iterations()));
}
// One site at every position, then stacks of 7 (the sixth and later on line 5).
BENCHMARK(file_report)->ArgsProduct({{1, 7}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument: threads.
void file_report_scanned(benchmark::State& state) {
  const ScannedCase& scanned = scanned_case();
  CountingSink sink;
  std::ostream out(&sink);
  report_into(state, scanned.result.table, scanned.result.final_position, scanned.sequence_file, out,
              with_threads(state.range(0)));
  state.counters["sites"] = static_cast<double>(scanned.result.hit_count());
  state.counters["bytes_per_report"] =
      benchmark::Counter(static_cast<double>(sink.bytes) / static_cast<double>(state.iterations()));
}
BENCHMARK(file_report_scanned)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same through a real file stream, as the programs write it.
void file_report_to_file(benchmark::State& state) {
  const ScannedCase& scanned = scanned_case();
  std::ofstream out("/dev/null", std::ios::binary);
  report_into(state, scanned.result.table, scanned.result.final_position, scanned.sequence_file, out,
              with_threads(state.range(0)));
}
BENCHMARK(file_report_to_file)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The straightforward report, for comparison.
void file_report_reference(benchmark::State& state) {
  const ScannedCase& scanned = scanned_case();
  CountingSink sink;
  std::ostream out(&sink);
  std::stringbuf source(scanned.sequence_file);
  TextReader sequence(source);
  for (auto _ : state) {
    sequence.rewind();
    write_file_report_reference(scanned.result.table, scanned.result.final_position, sequence, out, 2);
  }
}
BENCHMARK(file_report_reference)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument: threads.
void screen_list(benchmark::State& state) {
  const HitTable hits = sites(1);
  CountingSink sink;
  std::ostream out(&sink);
  const ReportOptions options = with_threads(state.range(0));
  for (auto _ : state) list_sites_on_screen(out, hits, options);
  benchmark::DoNotOptimize(sink.bytes);
}
BENCHMARK(screen_list)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// A counter of the time each of items took, over all iterations.
benchmark::Counter time_each(const benchmark::State& state, std::size_t items) {
  return benchmark::Counter(static_cast<double>(items) * static_cast<double>(state.iterations()),
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The text buffer against a std::string with its room reserved, on the
// position list of the whole-run case (about two million entries): the
// entries as the report writes them (through the buffer's raw room), and the
// same bytes appended piece by piece to each. Argument: 0 the report's own
// code, 1 the buffer's append, 2 a reserved std::string's append.
void position_list_text(benchmark::State& state) {
  const ScannedCase& scanned = scanned_case();
  const HitTable& table = scanned.result.table;
  const FastReport report{table,
                          name_cells(table),
                          16,
                          scanned.result.final_position,
                          display_shape(scanned.result.final_position),
                          0,
                          0};
  const std::vector<Hit>& hits = table.sites;
  TextBuffer buffer;
  std::string text;
  std::size_t bytes = 0;
  // Appends the entries' bytes piece by piece, as a plain formatter would.
  const auto by_pieces = [&](auto& sink) {
    Decimal number;
    char digits[24];
    for (std::size_t i = 0; i < hits.size(); ++i) {
      sink.append(
          std::string_view(digits, static_cast<std::size_t>(number.put(digits, hits[i].position) - digits)));
      sink.append(std::string_view(", ", 2));
      if (ends_list_line(i, kPositionsPerLine)) sink.append(kLineEnd);
    }
  };
  for (auto _ : state) {
    switch (state.range(0)) {
      case 0:
        buffer.clear();
        append_list_entries(buffer, report, hits.data(), hits.size(), 0, kPositionsPerLine, false);
        break;
      case 1:
        buffer.clear();
        by_pieces(buffer);
        break;
      default:
        text.clear();
        text.reserve(32 * hits.size());
        by_pieces(text);
        break;
    }
    bytes = text.size();
    buffer.for_each_part([&](std::string_view part) { bytes += part.size(); });
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["ns/entry"] = time_each(state, hits.size());
}
BENCHMARK(position_list_text)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

FastReport report_for(const ScanResult& result) {
  FastReport report{result.table,
                    name_cells(result.table),
                    16,
                    result.final_position,
                    display_shape(result.final_position),
                    0,
                    0};
  for (const std::string& name : result.table.names)
    report.longest_name = std::max(report.longest_name, name.size());
  return report;
}

// The entries of the screen list (a number and a name each), on the sites
// of the whole-run case.
void screen_list_text(benchmark::State& state) {
  const ScannedCase& scanned = scanned_case();
  const FastReport report = report_for(scanned.result);
  const std::vector<Hit>& hits = scanned.result.table.sites;
  TextBuffer buffer;
  for (auto _ : state) {
    buffer.clear();
    append_list_entries(buffer, report, hits.data(), hits.size(), 0, kScreenEntriesPerLine, true);
    benchmark::ClobberMemory();
  }
  state.counters["ns/entry"] = time_each(state, hits.size());
}
BENCHMARK(screen_list_text)->Unit(benchmark::kMillisecond);

// The display of the whole-run case, in pieces of 256 blocks as the run
// draws it, without the writing: argument 0 the whole blocks (marker lines,
// ruler, letters), 1 the marker lines alone (which find each block's sites
// as they mark them), 2 only the finding of each block's sites by
// block_sites_end. All three find each piece's sites first.
void display_text(benchmark::State& state) {
  const ScannedCase& scanned = scanned_case();
  const FastReport report = report_for(scanned.result);
  const std::span<const Hit> hits(scanned.result.table.sites);
  const std::int64_t final_position = scanned.result.final_position;
  const std::int64_t last_block = display_shape(final_position).last_block;
  constexpr std::int64_t kPieceBlocks = 256;
  TextBuffer buffer;
  MarkerScratch markers;
  std::string ruler;
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::size_t at = 0;
    bytes = 0;
    for (std::int64_t first = 0; first <= last_block; first += kPieceBlocks) {
      const std::int64_t end = std::min(first + kPieceBlocks, last_block + 1);
      buffer.clear();
      std::size_t piece_end = at;
      while (piece_end < hits.size() && hits[piece_end].position <= kBlockWidth * end) ++piece_end;
      if (state.range(0) == 0) {
        const auto from = static_cast<std::size_t>(first * kBlockWidth);
        append_display_blocks(
            buffer, markers, ruler, report, final_position, first, end, end == last_block + 1,
            hits.subspan(at, piece_end - at),
            std::string_view(scanned.letters).substr(std::min(from, scanned.letters.size())), kBlockWidth);
      } else {
        std::size_t block_first = at;
        for (std::int64_t block = first; block < end; ++block) {
          block_first = state.range(0) == 1
                            ? append_block_marker_lines(buffer, markers, report, block, hits, block_first)
                            : block_sites_end(hits, block, block_first);
        }
      }
      at = piece_end;
      buffer.for_each_part([&](std::string_view part) { bytes += part.size(); });
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["ns/site"] = time_each(state, hits.size());
}
BENCHMARK(display_text)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelmor
