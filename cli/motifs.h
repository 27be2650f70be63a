#pragma once

#include <array>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace zelmor::cli {

struct Motif {
  std::string name;
  std::string pattern;
};

// Every record of a motif file, read by the interactive programs' reader, so
// the same names and cuts hold and the first record with an empty pattern
// ends the list.
std::vector<Motif> read_motifs(std::streambuf& motif_file);

// A motif given as NAME=PATTERN on the command line. Throws CliError (usage)
// when either part is missing or the pattern holds anything but 1 to 20 letters.
Motif parse_motif_option(std::string_view text);

constexpr std::array<char, 256> make_complements() {
  std::array<char, 256> table{};
  for (int c = 0; c < 256; ++c) table[static_cast<std::size_t>(c)] = static_cast<char>(c);
  constexpr const char* kPairs[] = {"AT", "CG", "RY", "KM", "BV", "DH"};
  for (const char* pair : kPairs) {
    for (int shift : {0, 32}) {
      const auto a = static_cast<unsigned char>(pair[0] + shift);
      const auto b = static_cast<unsigned char>(pair[1] + shift);
      table[a] = static_cast<char>(b);
      table[b] = static_cast<char>(a);
    }
  }
  return table;
}

inline constexpr std::array<char, 256> kComplements = make_complements();

// The complement of one letter: IUPAC codes go to their complements
// (R and Y, K and M, B and V, D and H swap; S, W and N stay), case is kept,
// and any other byte stays as it is.
inline char complement_letter(char c) { return kComplements[static_cast<unsigned char>(c)]; }

// The reverse complement of a pattern, letter by letter as complement_letter;
// a letter outside the codes matches nothing either way.
std::string reverse_complement(std::string_view pattern);

}  // namespace zelmor::cli
