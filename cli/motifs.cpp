/*
 * Gathers motifs from a motif file or a NAME=PATTERN option, and turns patterns into their reverse
 * complements. Of the two sources, only the option is checked here and refused with CliError; a
 * file's records are kept as the record reader yields them.
 */
#include "cli/motifs.h"

#include <algorithm>

#include "cli/errors.h"
#include "input/char_class.h"
#include "input/motif_reader.h"
#include "input/text_reader.h"

namespace zelmor::cli {

std::vector<Motif> read_motifs(std::streambuf& motif_file) {
  TextReader reader(motif_file);
  std::vector<Motif> motifs;
  Motif motif;
  int mismatch_counter = 0;
  while (read_motif_record(reader, motif.name, motif.pattern, mismatch_counter) > 0) motifs.push_back(motif);
  return motifs;
}

Motif parse_motif_option(std::string_view text) {
  // The first equals sign splits the text, so a later one lands in the pattern and is refused as a
  // non-letter: AP1=TGA=C gives the pattern TGA=C.
  const std::size_t equals = text.find('=');
  const std::string shown(text);
  if (equals == std::string_view::npos || equals == 0)
    throw CliError(kExitUsage, "", "--pattern " + shown + ": expected NAME=PATTERN");
  Motif motif{std::string(text.substr(0, equals)), std::string(text.substr(equals + 1))};
  // The emptiness test is needed because all_of is true of an empty pattern.
  if (motif.pattern.empty() || motif.pattern.size() > kMaxPatternLetters ||
      !std::all_of(motif.pattern.begin(), motif.pattern.end(),
                   [](char c) { return is_letter(static_cast<unsigned char>(c)); }))
    throw CliError(kExitUsage, "",
                   "--pattern " + shown + ": the pattern must be 1 to " + std::to_string(kMaxPatternLetters) +
                       " letters");
  // Without the cast, bytes from 128 up, as in UTF-8 names, would be negative where char is signed
  // and count as control characters.
  if (std::any_of(motif.name.begin(), motif.name.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; }))
    throw CliError(kExitUsage, "", "--pattern " + shown + ": the name holds a control character");
  return motif;
}

std::string reverse_complement(std::string_view pattern) {
  // Reversed first, then swapped in place: TGACTCA becomes ACTCAGT, then TGAGTCA.
  std::string out(pattern.rbegin(), pattern.rend());
  for (char& c : out) c = complement_letter(c);
  return out;
}

}  // namespace zelmor::cli
