// Times one gzip file's inflating, side by side in one run: ISA-L's igzip on
// one thread (the serial reader) against the parallel inflater on 1, 4, 8
// and every thread. The file is read into memory first, so only the
// inflating is timed; every run's output is held to igzip's (its length and
// CRC-32). Prints the median of ROUNDS alternated runs of each, in wall time
// and in the CPU time of all the process's threads together (what the
// inflating takes from other work on the same cores), and the load average
// before and after.
//
//   zelmor_bench_inflate FILE.gz [ROUNDS [CHUNK-KB [THREADS,...]]]
//   (defaults: 7, 512, 1,4,8,all)
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "inflate/parallel_gzip.h"

namespace {

// What two runs must agree on. Length and CRC-32 stand in for the bytes, so no run has to keep its
// whole output.
struct Output {
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  bool operator==(const Output&) const = default;
};

// Both inflaters write each piece here and overwrite the last one, so a piece must be checksummed
// before the next call. The sharing is sound because runs follow one another.
std::vector<char> buffer(std::size_t{1} << 20);

// Inflates every gzip member in the stream and carries one length and CRC across them all. Throws
// on corrupt data or on input that ends inside a member.
Output igzip(const std::string& stream) {
  inflate_state state{};
  isal_inflate_init(&state);
  state.crc_flag = ISAL_GZIP;
  state.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(stream.data()));
  state.avail_in = static_cast<std::uint32_t>(stream.size());
  Output out;
  for (;;) {
    // A finished member with input left means another member follows, so the state is reset and
    // the loop goes on; with none left, the stream is done.
    if (state.block_state == ISAL_BLOCK_FINISH) {
      if (state.avail_in == 0) return out;
      isal_inflate_reset(&state);
      state.crc_flag = ISAL_GZIP;
    }
    state.next_out = reinterpret_cast<std::uint8_t*>(buffer.data());
    state.avail_out = static_cast<std::uint32_t>(buffer.size());
    if (isal_inflate(&state) < 0) throw std::runtime_error("igzip: corrupt data");
    // The call counts avail_out down from the buffer's size, so the difference is what it wrote.
    const std::size_t made = buffer.size() - state.avail_out;
    out.crc = libdeflate_crc32(out.crc, buffer.data(), made);
    out.size += made;
    // Without this test a cut-off stream would loop forever, with no input to take and no output
    // to make. A member that ends without output is let through, and the next turn returns.
    if (made == 0 && state.avail_in == 0 && state.block_state != ISAL_BLOCK_FINISH)
      throw std::runtime_error("igzip: truncated data");
  }
}

// The inflater is built and destroyed inside this call, so a timed run includes its setup and
// teardown.
Output parallel(const std::string& stream, unsigned threads, std::size_t chunk) {
  std::size_t at = 0;
  zelmor::ParallelGzipInflater inflater(
      [&](void* to, std::size_t size) {
        // At the stream's end this gives 0, which tells the inflater that no input is left.
        const std::size_t n = std::min(size, stream.size() - at);
        std::memcpy(to, stream.data() + at, n);
        at += n;
        return n;
      },
      threads, chunk);
  Output out;
  while (const std::size_t n = inflater.read(buffer.data(), buffer.size())) {
    out.crc = libdeflate_crc32(out.crc, buffer.data(), n);
    out.size += n;
  }
  return out;
}

// RUSAGE_SELF adds up all the process's threads, so a difference of two readings can exceed the
// wall time between them.
double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE.gz [ROUNDS [CHUNK-KB [THREADS,...]]]\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  const std::size_t chunk = (argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 512) * 1024;
  // hardware_concurrency may return 0 when the count is unknown.
  const unsigned all = std::max(1u, std::thread::hardware_concurrency());
  std::vector<unsigned> counts = {1, 4, 8, all};
  if (argc > 4) {
    counts.clear();
    for (const char* at = argv[4]; *at;) {
      // "all" as in the default list: every CPU.
      if (std::strncmp(at, "all", 3) == 0 && (at[3] == ',' || at[3] == '\0')) {
        counts.push_back(all);
        at += at[3] == ',' ? 4 : 3;
        continue;
      }
      char* end = nullptr;
      const unsigned long n = std::strtoul(at, &end, 10);
      // Text without digits and a count of 0 both end here. In "4x" the 4 is taken first, then the
      // next turn stops at the x.
      if (end == at || n == 0) {
        std::fprintf(stderr, "bad thread count list: %s\n", argv[4]);
        return 2;
      }
      counts.push_back(static_cast<unsigned>(n));
      at = *end == ',' ? end + 1 : end;
    }
  }
  // Drops only neighbouring repeats: with 8 CPUs the default 1, 4, 8, 8 becomes 1, 4, 8.
  counts.erase(std::unique(counts.begin(), counts.end()), counts.end());

  const Output expected = igzip(stream);
  std::printf("%s: %zu bytes, %llu inflated, chunks of %zu KB, median of %d\n", argv[1], stream.size(),
              static_cast<unsigned long long>(expected.size), chunk / 1024, rounds);
  std::printf("load average before: %s\n", load_average().c_str());
  // Row 0 holds igzip's times and row i + 1 those of counts[i].
  std::vector<std::vector<double>> times(counts.size() + 1), cpu_times(counts.size() + 1);
  struct Time {
    double wall, cpu;
    Output out;
  };
  const auto timed = [](auto&& run) {
    // The CPU readings enclose the wall readings, so the wall time leaves out the cost of
    // getrusage.
    const double cpu_from = cpu_seconds();
    const auto from = std::chrono::steady_clock::now();
    const Output out = run();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    return Time{wall, cpu_seconds() - cpu_from, out};
  };
  for (int round = 0; round < rounds; ++round) {
    const Time serial = timed([&] { return igzip(stream); });
    times[0].push_back(serial.wall);
    cpu_times[0].push_back(serial.cpu);
    // Every count runs once per round, so a change in the machine's load touches all of them and
    // not one alone.
    for (std::size_t i = 0; i < counts.size(); ++i) {
      const Time run = timed([&] { return parallel(stream, counts[i], chunk); });
      if (!(run.out == expected)) {
        std::fprintf(stderr, "the parallel inflater's output differs from igzip's on %u threads\n",
                     counts[i]);
        return 1;
      }
      times[i + 1].push_back(run.wall);
      cpu_times[i + 1].push_back(run.cpu);
    }
  }
  // Takes a copy, so sorting leaves the caller's times in order. Of 7 values it picks the fourth,
  // of an even number the upper middle one.
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double serial = median(times[0]);
  std::printf("%-28s %8.4f s                  cpu %7.4f s\n", "igzip, one thread", serial,
              median(cpu_times[0]));
  for (std::size_t i = 0; i < counts.size(); ++i) {
    // The ratio printed from this is igzip's median over this one: 2.0 s against 0.5 s shows as
    // 4.00x.
    const double t = median(times[i + 1]);
    std::printf("parallel, %2u thread%s         %8.4f s   %5.2fx igzip   cpu %7.4f s\n", counts[i],
                counts[i] == 1 ? " " : "s", t, serial / t, median(cpu_times[i + 1]));
  }
  std::printf("load average after: %s\n", load_average().c_str());
  return 0;
}
