#include "scan/scan.h"

#include <new>
#include <string>
#include <vector>

#include "scan/window_compare.h"

namespace zelmor {

namespace {

// Gives every motif name one entry in the table's name list, keyed by the
// record's place in the motif file, which every pass reads alike.
class NameIndex {
 public:
  std::uint32_t of(HitTable& table, std::size_t record, const std::string& name) {
    if (record < by_record_.size() && table.names[by_record_[record]] == name) return by_record_[record];
    if (table.names.size() == kMaxHitNames) throw std::bad_alloc();
    const auto index = static_cast<std::uint32_t>(table.names.size());
    table.names.push_back(name);
    if (record >= by_record_.size()) by_record_.resize(record + 1);
    by_record_[record] = index;
    return index;
  }

 private:
  std::vector<std::uint32_t> by_record_;
};

}  // namespace

ScanResult scan_reference(TextReader& motifs, TextReader& sequence, int mismatch_limit, StepTrace* step) {
  ScanResult result;
  HitTable& table = result.table;
  NameIndex names;
  SequenceWindow window;
  std::string name;
  std::string pattern;
  int mismatch_counter = 0;

  auto pass = [&](std::int64_t position, ScanPhase phase) {
    for (std::size_t record = 0;; ++record) {
      name.clear();
      pattern.clear();
      const int n = read_motif_record(motifs, name, pattern, mismatch_counter, step);
      if (step && phase == ScanPhase::reading) step->record_read(name, mismatch_counter, pattern);
      if (n == 0) break;
      const std::uint32_t name_index = names.of(table, record, name);
      if (position == 1) {
        for (int k = mismatch_limit; k >= 1; --k) {
          if (count_overhang_mismatches(n, pattern, window, mismatch_limit, k) <= mismatch_limit)
            add_hit(table, 1, name_index);
        }
      }
      mismatch_counter = count_mismatches(n, pattern, window, mismatch_limit);
      if (mismatch_counter <= mismatch_limit) add_hit(table, position, name_index);
    }
    motifs.rewind();
  };

  fill_window(window, sequence);
  std::int64_t position = 1;
  if (window.empty()) {
    result.final_position = position;
    return result;
  }
  if (!window.ended_in_fill) {
    for (;;) {
      pass(position, ScanPhase::reading);
      position = shift_window(position, window);
      if (next_nucleotide(window, sequence) == 1) break;
    }
  }
  do {
    pass(position, ScanPhase::draining);
    position = shift_window(position, window);
  } while (!window.empty());
  result.final_position = position;
  return result;
}

}  // namespace zelmor
