// Writes a seeded random case for the side-by-side timing (bench/compare.sh):
// NAME.seq and NAME.mtf for zelmor, NAME.fa and NAME-motifs.fa for seqkit,
// NAME.pat for fuzznuc.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "bench/random_cases.h"

int main(int argc, char** argv) {
  if (argc != 5 && argc != 7) {
    std::cerr << "usage: zelmor_bench_cases PATH-PREFIX SEED LETTERS MOTIFS [SHORTEST LONGEST]\n";
    return 2;
  }
  const int shortest = argc == 7 ? std::atoi(argv[5]) : 6;
  const int longest = argc == 7 ? std::atoi(argv[6]) : 20;
  if (shortest < 1 || longest < shortest || longest > 20) {
    std::cerr << "motif lengths: 1 <= SHORTEST <= LONGEST <= 20\n";
    return 2;
  }
  const std::string prefix = argv[1];
  const zelmor::bench::RandomCase input(static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)),
                                        std::strtoll(argv[3], nullptr, 10), std::atoi(argv[4]), shortest,
                                        longest);
  auto write = [&](const std::string& suffix, const std::string& text) {
    std::ofstream out(prefix + suffix, std::ios::binary);
    out << text;
    if (!out) {
      std::cerr << "cannot write " << prefix << suffix << "\n";
      std::exit(1);
    }
  };
  write(".seq", input.sequence_file());
  write(".mtf", input.motif_file());
  write(".fa", input.sequence_fasta());
  write("-motifs.fa", input.motif_fasta());
  // fuzznuc's pattern files take the FASTA layout too.
  write(".pat", input.motif_fasta());
  return 0;
}
