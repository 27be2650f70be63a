// Any bytes as a motif file and a sequence file: the one-pass run must write
// the bytes of the run in parts (the reference scan's table, then the
// reference screen list or the reference file report over the sequence read
// again), in every output mode, however the work is shared out and whether
// the waiting display stays in memory or goes to a temporary file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "report/lists.h"
#include "report/run_report.h"
#include "scan/scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // data[0]: bits 0-1 the output mode (3 counts as 2), bit 2 the limit,
  // bits 3-4 the thread count, bit 5 tiny pieces shared out over the threads
  // however short the sequence (a fuzzer's are far too short to be shared
  // out otherwise), bit 6 spill at once, bit 7 the portable kernels; data[1]
  // where the motif file ends.
  const int mode = std::min(data[0] & 3, 2);
  const int limit = (data[0] & 4) ? 2 : 1;
  zelmor::RunOptions options;
  options.threads = 1u + ((data[0] >> 3) & 3u);
  if (data[0] & 32) {
    options.piece_comparisons = 1;
    options.comparisons_for_threads = 0;
  }
  if (data[0] & 64) options.spill_memory = 0;
  options.allow_avx2 = (data[0] & 128) == 0;
  const std::size_t split = std::min<std::size_t>(data[1], size - 2);
  const std::string motifs(reinterpret_cast<const char*>(data + 2), split);
  const std::string sequence(reinterpret_cast<const char*>(data + 2 + split), size - 2 - split);

  std::stringbuf motif_buf(motifs), sequence_buf(sequence);
  zelmor::TextReader motif_reader(motif_buf), sequence_reader(sequence_buf);
  const zelmor::ScanResult result = zelmor::scan_reference(motif_reader, sequence_reader, limit);
  std::ostringstream expected;
  if (result.hit_count() > 0) {
    if (mode == 1) {
      zelmor::list_sites_on_screen_reference(expected, result.table);
    } else {
      sequence_reader.rewind();
      zelmor::write_file_report_reference(result.table, result.final_position, sequence_reader, expected,
                                          mode);
    }
  }

  std::stringbuf motif_buf2(motifs), sequence_buf2(sequence);
  zelmor::TextReader motif_reader2(motif_buf2), sequence_reader2(sequence_buf2);
  std::ostringstream actual;
  zelmor::scan_and_report(motif_reader2, sequence_reader2, limit, mode, actual, options);
  if (actual.str() != expected.str()) std::abort();
  if (sequence_reader2.get() != zelmor::TextReader::kEnd) std::abort();
  return 0;
}
