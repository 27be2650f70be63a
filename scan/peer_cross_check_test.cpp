// The scan against an independent tool: seqkit's locate with mismatches
// finds the same sites wherever a motif lies wholly inside the sequence.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "scan/scan.h"
#include "tests/support/temp_folder.h"

namespace zelmor {
namespace {

using Site = std::pair<std::string, std::int64_t>;  // motif name, first letter's position

bool seqkit_installed() { return std::system("command -v seqkit >/dev/null 2>&1") == 0; }

// seqkit's sites as (pattern name, start); false when it could not be run.
bool seqkit_sites(const test_support::TempFolder& dir, int limit, std::set<Site>& sites) {
  const std::string out = dir / "sites.tsv";
  const std::string command = std::string("seqkit locate -P -m ")
                                  .append(std::to_string(limit))
                                  .append(" -j 1 -f '")
                                  .append(dir / "motifs.fa")
                                  .append("' '")
                                  .append(dir / "seq.fa")
                                  .append("' > '")
                                  .append(out)
                                  .append("' 2>/dev/null");
  if (std::system(command.c_str()) != 0) return false;
  std::ifstream in(out);
  std::string line;
  std::getline(in, line);  // seqID patternName pattern strand start end matched
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string seq_id, name, pattern, strand;
    std::int64_t start = 0;
    if (!(fields >> seq_id >> name >> pattern >> strand >> start)) return false;
    sites.emplace(name, start);
  }
  return true;
}

TEST(PeerCrossCheck, SameSitesAsSeqkitInsideTheSequence) {
  if (!seqkit_installed()) GTEST_SKIP() << "seqkit is not installed; the cross-check with it is skipped";
  // seqkit compares A, C, G and T alike, so both sides keep to them. Our
  // overhang sites and sites running past the end have no counterpart there;
  // at position 1 the table cannot tell an overhang site from an ordinary
  // one, so the comparison starts at position 2.
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    std::mt19937 rng(seed);
    auto base = [&] { return "ACGT"[rng() % 4]; };
    const int length = 1000 + static_cast<int>(rng() % 3000);
    std::string letters;
    for (int i = 0; i < length; ++i) letters += base();

    std::string motif_file, motif_fasta;
    std::map<std::string, std::size_t> pattern_length;
    for (int m = 0; m < 40; ++m) {
      const std::size_t n = 4 + rng() % 17;
      std::string pattern;
      if (rng() % 2) {
        // A piece of the sequence with a few changes, so that sites with 0, 1,
        // 2 and 3 mismatches all occur.
        pattern = letters.substr(rng() % (letters.size() - n), n);
        for (int k = static_cast<int>(rng() % 4); k > 0; --k) pattern[rng() % n] = base();
      } else {
        for (std::size_t i = 0; i < n; ++i) pattern += base();
      }
      const std::string name = std::string("m").append(std::to_string(m));
      pattern_length[name] = n;
      motif_file += name + ": " + pattern + "\n";
      motif_fasta.append(">").append(name).append("\n").append(pattern).append("\n");
    }
    std::string sequence_file, sequence_fasta = ">s\n";
    for (std::size_t i = 0; i < letters.size(); i += 70) {
      sequence_file += letters.substr(i, 70) + "\n";
      sequence_fasta += letters.substr(i, 70) + "\n";
    }

    const test_support::TempFolder dir;
    ASSERT_FALSE(dir.path().empty());
    dir.put("motifs.fa", motif_fasta);
    dir.put("seq.fa", sequence_fasta);

    for (int limit : {1, 2}) {
      std::set<Site> theirs;
      ASSERT_TRUE(seqkit_sites(dir, limit, theirs)) << "seqkit locate failed";
      std::set<Site> peer;
      for (const Site& s : theirs)
        if (s.second >= 2) peer.insert(s);

      std::stringbuf motif_buf(motif_file), sequence_buf(sequence_file);
      TextReader motifs(motif_buf), sequence(sequence_buf);
      const ScanResult r = scan_for_sites(motifs, sequence, limit);
      std::set<Site> ours;
      for (std::size_t i = 0; i < r.hit_count(); ++i) {
        const std::string name(r.table.name(i));
        const std::int64_t p = r.table.position(i);
        if (p >= 2 && p + static_cast<std::int64_t>(pattern_length[name]) - 1 <= length)
          ours.emplace(name, p);
      }
      EXPECT_FALSE(ours.empty());
      EXPECT_EQ(ours, peer) << "seed " << seed << ", limit " << limit;
    }
  }
}

}  // namespace
}  // namespace zelmor
