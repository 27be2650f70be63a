#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "scan/hit_table.h"

namespace zelmor {

// Compares 256 positions at a time against one pattern: per pattern letter a
// bitmap of the positions where it misses, folded into bit-sliced saturating
// mismatch counts, and a pattern is left as soon as every one of the 256
// positions is over the limit. Few motifs get most of their work done this
// way; the record-parallel kernel wins once there are hundreds.
class PositionKernel {
 public:
  // The patterns in motif-file order, each of 1 to 20 letters; limit 1 or 2.
  // Throws std::invalid_argument otherwise.
  PositionKernel(const std::vector<std::string>& patterns, int limit);

  // Appends the sites at indices [first, end) of `classes`, the window classes
  // of a stretch of the sequence (A, C, G, T, other, outside as 0 to 5),
  // readable up to end + 19 and holding 5 past the end of the sequence. Index
  // i is position start + i + 1; a site's name is its pattern's index. Sites
  // come in position order, then pattern order.
  void scan(const std::uint8_t* classes, std::int64_t start, std::size_t first, std::size_t end, bool use_avx2,
            std::vector<Hit>& out) const;

 private:
  int limit_;
  std::vector<std::uint32_t> order_;
  std::vector<std::uint32_t> begin_;
  std::vector<std::uint8_t> pairs_;
  std::vector<std::uint32_t> n_begin_;
  std::vector<std::uint8_t> n_pairs_;
  std::vector<std::uint8_t> never_;
  std::vector<std::uint8_t> used_;
};

}  // namespace zelmor
