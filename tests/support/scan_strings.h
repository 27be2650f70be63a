#pragma once

#include <sstream>
#include <string>

#include "input/sequence_window.h"
#include "input/text_reader.h"
#include "scan/scan.h"

namespace zelmor::test_support {

// The scan of a motif file and a sequence file given as their bytes.
inline ScanResult scan_strings(const std::string& motifs, const std::string& sequence, int limit,
                               StepTrace* step = nullptr) {
  std::stringbuf motif_buf(motifs);
  std::stringbuf sequence_buf(sequence);
  TextReader motif_reader(motif_buf);
  TextReader sequence_reader(sequence_buf);
  return scan_for_sites(motif_reader, sequence_reader, limit, step);
}

inline ScanResult scan_reference_strings(const std::string& motifs, const std::string& sequence, int limit) {
  std::stringbuf motif_buf(motifs);
  std::stringbuf sequence_buf(sequence);
  TextReader motif_reader(motif_buf);
  TextReader sequence_reader(sequence_buf);
  return scan_reference(motif_reader, sequence_reader, limit);
}

// The characters that enter the scan's window from a sequence file: the
// first fill as it stands, then every letter.
inline std::string window_letters(const std::string& file) {
  std::stringbuf buf(file);
  TextReader reader(buf);
  SequenceWindow window;
  fill_window(window, reader);
  std::string letters(window.place.data(), static_cast<std::size_t>(window.size));
  if (!window.ended_in_fill) {
    while (next_nucleotide(window, reader) == 0) letters += window.place[kWindowPlaces - 1];
  }
  return letters;
}

}  // namespace zelmor::test_support
