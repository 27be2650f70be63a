// Any hit table the scan could give (positions in order, names of any bytes),
// any final position and any sequence file: the reports must keep to their
// lines, end, and give the same bytes however the work is shared out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "report/lists.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const int mode = (data[0] & 1) ? 2 : 0;
  // Large enough for six-digit labels is too slow for a fuzzer; 2 to 20001 covers every ruler form.
  const std::int64_t final_position = 2 + ((data[1] << 8 | data[2]) % 20000);
  std::size_t i = 3;
  const std::size_t sites = data[i++];
  zelmor::HitTable table;
  std::int64_t position = 1;
  for (std::size_t s = 0; s < sites && i + 2 <= size; ++s) {
    position = std::min<std::int64_t>(position + data[i++] % 60, final_position - 1);
    const std::size_t wanted = data[i++] % 15;
    const std::size_t name_length = std::min(wanted, size - i);
    table.names.emplace_back(reinterpret_cast<const char*>(data + i), name_length);
    i += name_length;
    table.sites.push_back({position, static_cast<std::uint32_t>(table.names.size() - 1)});
  }
  const std::string sequence_bytes(reinterpret_cast<const char*>(data + i), size - i);

  // The reference block loop, then the parallel report in tiny pieces: the
  // bytes must be the same.
  std::stringbuf reference_buf(sequence_bytes);
  zelmor::TextReader reference_sequence(reference_buf);
  std::ostringstream reference_file, reference_screen;
  zelmor::write_file_report_reference(table, final_position, reference_sequence, reference_file, mode);
  zelmor::list_sites_on_screen_reference(reference_screen, table);
  if (table.empty() && !reference_file.str().empty()) std::abort();

  zelmor::ReportOptions options;
  options.threads = 1 + data[0] % 4;
  options.piece_blocks = 1 + (data[0] >> 2) % 5;
  options.piece_sites = 1 + (data[0] >> 4) % 7;
  std::stringbuf sequence_buf(sequence_bytes);
  zelmor::TextReader sequence(sequence_buf);
  std::ostringstream file, screen;
  zelmor::write_file_report(table, final_position, sequence, file, mode, options);
  zelmor::list_sites_on_screen(screen, table, options);
  if (file.str() != reference_file.str() || screen.str() != reference_screen.str()) std::abort();
  return 0;
}
