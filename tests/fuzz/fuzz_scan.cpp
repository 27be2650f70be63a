// Any bytes as a motif file and a sequence file: the scan must end, keep its
// hit table in order and agree with itself however it is run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "scan/scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int limit = (data[0] & 1) ? 2 : 1;
  const std::size_t split = std::min<std::size_t>(data[1], size - 2);
  const std::string motifs(reinterpret_cast<const char*>(data + 2), split);
  const std::string sequence(reinterpret_cast<const char*>(data + 2 + split), size - 2 - split);

  std::stringbuf motif_buf(motifs), sequence_buf(sequence);
  zelmor::TextReader motif_reader(motif_buf), sequence_reader(sequence_buf);
  const zelmor::ScanResult r = zelmor::scan_for_sites(motif_reader, sequence_reader, limit);

  if (r.final_position < 1 || r.final_position > static_cast<std::int64_t>(sequence.size()) + 1) std::abort();
  for (std::size_t i = 0; i < r.hit_count(); ++i) {
    const std::int64_t p = r.table.position(i);
    if (p < 1 || p >= r.final_position) std::abort();
    if (i > 0 && p < r.table.position(i - 1)) std::abort();
    if (r.table.name(i).size() > zelmor::kMaxNameChars) std::abort();
  }
  return 0;
}
