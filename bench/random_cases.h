#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace zelmor::bench {

// Seeded random inputs for the speed measurements: a sequence of A, C, G, T
// and motifs of `shortest` to `longest` letters (6 to 20 unless told), as the
// .seq/.mtf files and as FASTA.
class RandomCase {
 public:
  RandomCase(std::uint32_t seed, std::int64_t letters, int motifs, int shortest = 6, int longest = 20) {
    std::mt19937_64 rng(seed);
    auto base = [&] { return "ACGT"[rng() % 4]; };
    sequence_.reserve(static_cast<std::size_t>(letters));
    for (std::int64_t i = 0; i < letters; ++i) sequence_ += base();
    for (int m = 0; m < motifs; ++m) {
      const int n = shortest + static_cast<int>(rng() % static_cast<unsigned>(longest - shortest + 1));
      std::string pattern;
      for (int i = 0; i < n; ++i) pattern += base();
      const std::string name = std::to_string(m + 1);
      motif_file_.append("M").append(name).append(": ").append(pattern).append("\n");
      motif_fasta_.append(">M").append(name).append("\n").append(pattern).append("\n");
    }
  }

  // 60 letters a line, as sequence files usually come.
  std::string sequence_file() const { return wrapped(""); }
  std::string sequence_fasta() const { return wrapped(">seq\n"); }
  const std::string& motif_file() const { return motif_file_; }
  const std::string& motif_fasta() const { return motif_fasta_; }

 private:
  std::string wrapped(const std::string& header) const {
    std::string out = header;
    for (std::size_t i = 0; i < sequence_.size(); i += 60) out.append(sequence_, i, 60).append("\n");
    return out;
  }

  std::string sequence_;
  std::string motif_file_;
  std::string motif_fasta_;
};

}  // namespace zelmor::bench
