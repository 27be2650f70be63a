#pragma once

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

// The complement of one letter: IUPAC codes go to their complements
// (R and Y, K and M, B and V, D and H swap; S, W and N stay), case is kept,
// and any other byte stays as it is.
char complement_letter(char c);

// The reverse complement of a pattern, letter by letter as complement_letter;
// a letter outside the codes matches nothing either way.
std::string reverse_complement(std::string_view pattern);

}  // namespace zelmor::cli
