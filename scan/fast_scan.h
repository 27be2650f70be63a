#pragma once

#include <cstddef>

#include "input/text_reader.h"
#include "scan/scan.h"

namespace zelmor {

// A few million positions per batch keep memory bounded for whole genomes
// while leaving each thread enough work to be worth starting.
inline constexpr std::size_t kDefaultBatchPositions = std::size_t{1} << 22;

struct FastScanOptions {
  // 0: as many threads as this process may run on (fewer on short sequences).
  unsigned threads = 0;
  // Positions taken from the sequence file at a time. Tests make it small to
  // cross many batch boundaries.
  std::size_t batch_positions = kDefaultBatchPositions;
  // AVX2 where the processor has it; tests turn it off to check the portable code.
  bool use_avx2 = true;
};

// The scan with the results of scan_reference (the same sites in the same
// order, the same name list and final position) at a fraction of the work:
// the motif records are read once, the sequence is streamed in batches, and
// at positions 2 onwards the kernel (scan/kernel.h) compares every record,
// on several threads. Position 1 with its overhangs goes through the
// reference comparisons. Leaves the sequence file at its end and the motif
// file at its start.
ScanResult scan_fast(TextReader& motifs, TextReader& sequence, int mismatch_limit,
                     const FastScanOptions& options = {});

}  // namespace zelmor
