#include "scan/scan.h"

#include "scan/fast_scan.h"

namespace zelmor {

ScanResult scan_for_sites(TextReader& motifs, TextReader& sequence, int mismatch_limit, StepTrace* step) {
  // zelmor-step's echo and trace belong to every pass: it keeps the reference scan.
  if (step) return scan_reference(motifs, sequence, mismatch_limit, step);
  return scan_fast(motifs, sequence, mismatch_limit);
}

}  // namespace zelmor
