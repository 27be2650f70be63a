#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "input/sequence_window.h"
#include "input/text_reader.h"
#include "scan/hit_table.h"
#include "scan/kernel.h"
#include "scan/kernel_dispatch.h"

namespace zelmor {

// The interactive scan cut into pieces that can be scanned on any thread in
// any order: the motif records read once, and for a stretch of window
// positions the sites scan_reference finds there, in its order. Holds no
// sites itself; a run keeps only the pieces it has in hand.
class PieceScanner {
 public:
  // Reads the motif records as one pass of the reference scan reads them
  // and leaves the motif file at its start.
  PieceScanner(TextReader& motifs, int mismatch_limit, const KernelOptions& options = {});

  // Each record's name, in motif-file order: the hit table's name list.
  const std::vector<std::string>& names() const { return names_; }
  std::size_t records() const { return patterns_.size(); }

  // Working memory of one thread, kept from one piece to the next.
  struct Scratch {
    std::vector<std::uint8_t> places;
    std::vector<KernelSite> found;
  };

  // Appends to `sites` the sites at positions first + 1 to first + count
  // (window starts first to first + count - 1): `chars` holds the
  // characters that entered the window from index `first` on, at least
  // count + kMaxPatternLetters - 1 of them unless the sequence ends sooner
  // (then all that are left). Position 1 is compared as the reference
  // compares it, its overhangs included, against `first_fill`, the window's
  // first fill.
  void scan(const SequenceWindow& first_fill, std::int64_t first, std::string_view chars, std::size_t count,
            Scratch& scratch, std::vector<Hit>& sites) const;

 private:
  std::vector<std::string> names_;
  std::vector<std::string> patterns_;
  int limit_;
  std::unique_ptr<SiteKernel> kernel_;
};

}  // namespace zelmor
