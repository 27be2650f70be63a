// This machine's floor for one whole run's work, on one thread, against
// which a measured whole run is held (bench/goals.sh):
//   - the table pass: the sequence file read and classified into packed places;
//   - the kernel's arithmetic: the chosen kernel's comparisons alone, on data
//     already in the first-level cache, with no site stored; or the chosen
//     kernel itself over the table pass's places, its sites included, where
//     that takes less (the plain arithmetic is then no floor);
//   - writing the output's bytes: as many bytes as the run wrote, to a new
//     file beside it.
// Each is the median of several repetitions. Prints each, their sum and the
// whole run's time over that sum.
//
//   zelmor_bench_floors SEQ MTF LIMIT OUTPUT-BYTES OUTPUT-DIR WHOLE-RUN-SECONDS
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "input/char_class.h"
#include "input/motif_reader.h"
#include "input/text_reader.h"
#include "scan/kernel.h"
#include "scan/kernel_dispatch.h"
#include "scan/kernel_positions_body.h"

namespace {

namespace pk = zelmor::position_kernel;
using Word = pk::Word;
// Words kept in containers: a vector of the vector type itself would drop its alignment.
struct Held {
  Word w;
};

constexpr int kRepetitions = 5;

double median_seconds(const std::function<void()>& work) {
  std::vector<double> times;
  for (int r = 0; r < kRepetitions; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    work();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

std::string read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path);
    std::exit(1);
  }
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The table pass: every byte of the file through one table that gives its
// place class and whether it is a letter, packed without a branch.
std::size_t table_pass(const char* path, std::vector<std::uint8_t>& places) {
  static const auto table = [] {
    std::vector<std::uint8_t> t(256);
    for (int c = 0; c < 256; ++c)
      t[static_cast<std::size_t>(c)] =
          static_cast<std::uint8_t>(zelmor::kPlaceClassOf[static_cast<std::size_t>(c)] |
                                    (zelmor::is_letter(static_cast<unsigned char>(c)) ? 0x80 : 0));
    return t;
  }();
  const int fd = ::open(path, O_RDONLY);
  if (fd < 0) std::exit(1);
  std::vector<unsigned char> buffer(std::size_t{1} << 20);
  std::size_t n = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got <= 0) break;
    if (places.size() < n + static_cast<std::size_t>(got))
      places.resize(n + static_cast<std::size_t>(got) + (std::size_t{1} << 24));
    std::uint8_t* out = places.data();
    for (ssize_t i = 0; i < got; ++i) {
      const std::uint8_t v = table[buffer[static_cast<std::size_t>(i)]];
      out[n] = v & 0x7f;
      n += v >> 7;
    }
  }
  ::close(fd);
  return n;
}

std::vector<zelmor::PatternClasses> read_patterns(const char* path) {
  std::stringbuf buf(read_all(path));
  zelmor::TextReader reader(buf);
  std::vector<zelmor::PatternClasses> patterns;
  std::string name, pattern;
  int counter = 0;
  for (;;) {
    name.clear();
    pattern.clear();
    if (zelmor::read_motif_record(reader, name, pattern, counter) == 0) break;
    patterns.push_back(zelmor::exact_pattern_classes(pattern));
  }
  return patterns;
}

// The position kernel's comparisons: per block of 256 starts and pattern,
// its places' miss words folded into the counters with its early exit, on
// the miss words of a few real blocks that stay in the cache.
template <int Limit>
[[gnu::target("avx2")]] std::uint64_t position_arithmetic(const std::vector<zelmor::PatternClasses>& patterns,
                                                          const std::vector<std::uint8_t>& places,
                                                          std::size_t starts) {
  constexpr std::size_t kCached = 4;
  std::vector<std::vector<Held>> miss(kCached * patterns.size());
  for (std::size_t b = 0; b < kCached; ++b) {
    for (std::size_t p = 0; p < patterns.size(); ++p) {
      for (std::size_t j = 0; j < patterns[p].size(); ++j) {
        Word w{};
        for (std::size_t i = 0; i < pk::kBlock; ++i) {
          const std::uint8_t cls = places[b * pk::kBlock + i + j];
          if ((patterns[p][j] >> cls & 1) == 0) w[i / 64] |= std::uint64_t{1} << (i % 64);
        }
        miss[b * patterns.size() + p].push_back(Held{w});
      }
    }
  }
  Word sum{};
  const Word ones = Word{} - 1;
  for (std::size_t block = 0; block < starts / pk::kBlock; ++block) {
    const std::vector<Held>* row = &miss[(block % kCached) * patterns.size()];
    for (std::size_t p = 0; p < patterns.size(); ++p) {
      const Held* x = row[p].data();
      const std::size_t n = row[p].size();
      Word a1{}, a2{}, over{};
      auto step = [&](const Word& m) {
        if constexpr (Limit == 2) {
          over |= a2 & m;
          a2 |= a1 & m;
          a1 |= m;
        } else if constexpr (Limit == 1) {
          over |= a1 & m;
          a1 |= m;
        } else {
          over |= m;
        }
      };
      std::size_t j = 0;
      for (; j < n && j < static_cast<std::size_t>(pk::kChecked<Limit>); ++j) step(x[j].w);
      while (j < n) {
        const Word all = over & ones;
        if ((all[0] & all[1] & all[2] & all[3]) == ~std::uint64_t{0}) break;
        step(x[j++].w);
        if (j < n) step(x[j++].w);
      }
      sum += over;
    }
  }
  return sum[0] ^ sum[1] ^ sum[2] ^ sum[3];
}

// The lane kernel's comparisons: at every start, every chunk of 256 pattern
// lanes, every place up to the chunk's longest pattern, no site stored. The
// patterns go to the chunks by length, so a chunk of short ones stops early,
// and four starts go side by side, so that the arithmetic is bound by the
// processor's throughput and not by one chain of dependent steps.
template <int Limit>
[[gnu::target("avx2")]] std::uint64_t lane_arithmetic(const std::vector<zelmor::PatternClasses>& patterns,
                                                      const std::vector<std::uint8_t>& places,
                                                      std::size_t starts) {
  std::vector<std::size_t> order(patterns.size());
  for (std::size_t p = 0; p < order.size(); ++p) order[p] = p;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return patterns[a].size() < patterns[b].size(); });
  const std::size_t chunks = (patterns.size() + 255) / 256;
  std::vector<std::size_t> longest(chunks, 0), base(chunks, 0);
  for (std::size_t k = 0; k < order.size(); ++k)
    longest[k / 256] = std::max(longest[k / 256], patterns[order[k]].size());
  for (std::size_t c = 1; c < chunks; ++c) base[c] = base[c - 1] + longest[c - 1] * zelmor::kPlaceClasses;
  std::vector<Held> miss(base[chunks - 1] + longest[chunks - 1] * zelmor::kPlaceClasses);
  for (std::size_t k = 0; k < order.size(); ++k) {
    const zelmor::PatternClasses& pattern = patterns[order[k]];
    for (std::size_t j = 0; j < pattern.size(); ++j)
      for (int cls = 0; cls < zelmor::kPlaceClasses; ++cls)
        if ((pattern[j] >> cls & 1) == 0)
          miss[base[k / 256] + j * zelmor::kPlaceClasses + static_cast<std::size_t>(cls)].w[(k % 256) / 64] |=
              std::uint64_t{1} << (k % 64);
  }
  constexpr std::size_t kSide = 4;
  Word sum{};
  // The last few starts may run past `starts` into the places' padding.
  for (std::size_t q = 0; q < starts; q += kSide) {
    for (std::size_t c = 0; c < chunks; ++c) {
      const Held* m = &miss[base[c]];
      const std::uint8_t* at = &places[q];
      Word a1[kSide]{}, a2[kSide]{}, over[kSide]{};
      for (std::size_t j = 0; j < longest[c]; ++j, ++at) {
        for (std::size_t s = 0; s < kSide; ++s) {
          const Word& x = m[j * zelmor::kPlaceClasses + at[s]].w;
          if constexpr (Limit == 2) {
            over[s] |= a2[s] & x;
            a2[s] |= a1[s] & x;
            a1[s] |= x;
          } else if constexpr (Limit == 1) {
            over[s] |= a1[s] & x;
            a1[s] |= x;
          } else {
            over[s] |= x;
          }
        }
      }
      for (std::size_t s = 0; s < kSide; ++s) sum += over[s];
    }
  }
  return sum[0] ^ sum[1] ^ sum[2] ^ sum[3];
}

template <int Limit>
std::uint64_t arithmetic(zelmor::KernelKind kind, const std::vector<zelmor::PatternClasses>& patterns,
                         const std::vector<std::uint8_t>& places, std::size_t starts) {
  return kind == zelmor::KernelKind::positions ? position_arithmetic<Limit>(patterns, places, starts)
                                               : lane_arithmetic<Limit>(patterns, places, starts);
}

void write_bytes(const std::string& dir, std::size_t bytes) {
  const std::string path = dir + "/floor-output.tmp";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) std::exit(1);
  static const std::vector<char> block(std::size_t{1} << 20, 'A');
  for (std::size_t done = 0; done < bytes;) {
    const std::size_t n = std::min(block.size(), bytes - done);
    if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) std::exit(1);
    done += n;
  }
  ::close(fd);
  ::unlink(path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr,
                 "usage: zelmor_bench_floors SEQ MTF LIMIT OUTPUT-BYTES OUTPUT-DIR WHOLE-RUN-SECONDS\n");
    return 2;
  }
  if (!__builtin_cpu_supports("avx2")) {
    std::fprintf(stderr, "the arithmetic floor is measured with AVX2, which this processor lacks\n");
    return 2;
  }
  const int limit = std::atoi(argv[3]);
  const auto output_bytes = static_cast<std::size_t>(std::strtoull(argv[4], nullptr, 10));
  const double whole_run = std::strtod(argv[6], nullptr);
  const std::vector<zelmor::PatternClasses> patterns = read_patterns(argv[2]);
  if (patterns.empty() || limit < 0 || limit > 2) return 2;

  std::vector<std::uint8_t> places;
  std::size_t letters = 0;
  const double table = median_seconds([&] { letters = table_pass(argv[1], places); });
  if (letters < 4096) {
    std::fprintf(stderr, "a floor needs a sequence of 4096 letters at least\n");
    return 2;
  }
  places.resize(letters + 64, zelmor::kPlaceOutside);

  const zelmor::KernelKind kind = zelmor::choose_kernel_kind(patterns, limit);
  std::uint64_t checksum = 0;
  const double kernel = median_seconds([&] {
    checksum += limit == 0   ? arithmetic<0>(kind, patterns, places, letters)
                : limit == 1 ? arithmetic<1>(kind, patterns, places, letters)
                             : arithmetic<2>(kind, patterns, places, letters);
  });
  // The run's own kernel, without the sites' mismatch counts as the
  // interactive programs ask for it.
  const auto chosen = zelmor::choose_kernel(patterns, limit, {.allow_avx2 = true, .mismatches = false});
  std::vector<zelmor::KernelSite> sites;
  const double itself = median_seconds([&] {
    sites.clear();
    chosen->scan(places.data(), letters, sites);
  });
  const double write = median_seconds([&] { write_bytes(argv[5], output_bytes); });
  const double floor = table + std::min(kernel, itself) + write;
  std::printf("  table pass over %zu letters          %8.3f s\n", letters, table);
  std::printf("  %s kernel's arithmetic (%zu motifs)%*s%8.3f s   (checksum %llx)\n",
              kind == zelmor::KernelKind::positions ? "position" : "lane", patterns.size(),
              kind == zelmor::KernelKind::positions ? 1 : 5, "", kernel,
              static_cast<unsigned long long>(checksum & 0xfff));
  std::printf("  the kernel itself, %zu sites%*s%8.3f s%s\n", sites.size(),
              std::max(0, 17 - static_cast<int>(std::to_string(sites.size()).size())), "", itself,
              itself < kernel ? "   (less: the floor takes it)" : "");
  std::printf("  writing %zu output bytes        %8.3f s\n", output_bytes, write);
  std::printf("  floor, one core                      %8.3f s\n", floor);
  std::printf("  whole run / floor: %.2fx\n", whole_run / floor);
  return 0;
}
