// Any bytes as a motif file and a sequence file: the fast scan must give the
// reference scan's hit table, name list and final position, whatever the
// thread count, batch size and instruction set.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "scan/fast_scan.h"
#include "scan/scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // data[0]: bit 0 the limit, bits 1-2 the thread count, bits 3-5 the batch
  // size, bit 6 the portable code; data[1] where the motif file ends.
  const int limit = (data[0] & 1) ? 2 : 1;
  zelmor::FastScanOptions options;
  options.threads = 1u + ((data[0] >> 1) & 3u);
  options.batch_positions = std::size_t{1} << (((data[0] >> 3) & 7u) * 2);
  options.use_avx2 = (data[0] & 64) == 0;
  const std::size_t split = std::min<std::size_t>(data[1], size - 2);
  const std::string motifs(reinterpret_cast<const char*>(data + 2), split);
  const std::string sequence(reinterpret_cast<const char*>(data + 2 + split), size - 2 - split);

  std::stringbuf motif_buf(motifs), sequence_buf(sequence);
  zelmor::TextReader motif_reader(motif_buf), sequence_reader(sequence_buf);
  const zelmor::ScanResult expected = zelmor::scan_reference(motif_reader, sequence_reader, limit);

  std::stringbuf motif_buf2(motifs), sequence_buf2(sequence);
  zelmor::TextReader motif_reader2(motif_buf2), sequence_reader2(sequence_buf2);
  const zelmor::ScanResult actual = zelmor::scan_fast(motif_reader2, sequence_reader2, limit, options);

  if (actual.final_position != expected.final_position) std::abort();
  if (actual.table.names != expected.table.names) std::abort();
  if (actual.hit_count() != expected.hit_count()) std::abort();
  for (std::size_t i = 0; i < expected.hit_count(); ++i) {
    if (actual.table.position(i) != expected.table.position(i)) std::abort();
    if (actual.table.sites[i].name != expected.table.sites[i].name) std::abort();
  }
  if (sequence_reader2.get() != zelmor::TextReader::kEnd) std::abort();
  return 0;
}
