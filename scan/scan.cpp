#include "scan/scan.h"

#include <string>
#include <vector>

#include "input/char_class.h"
#include "scan/fast_scan.h"

namespace zelmor {

namespace {

bool place_matches(char pattern_letter, const SequenceWindow& window, int place) {
  const std::uint8_t w =
      place < window.size ? window_code(static_cast<unsigned char>(window.place[place])) : 0;
  return (pattern_code(static_cast<unsigned char>(pattern_letter)) & w) != 0;
}

// Gives every motif name one entry in the table's name list, keyed by the
// record's place in the motif file, which every pass reads alike.
class NameIndex {
 public:
  std::uint32_t of(HitTable& table, std::size_t record, const std::string& name) {
    if (record < by_record_.size() && table.names[by_record_[record]] == name)
      return by_record_[record];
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

int count_mismatches(int n, std::string_view pattern, const SequenceWindow& window, int limit) {
  int count = 0;
  for (int i = 0; i < n; ++i) {
    if (!place_matches(pattern[static_cast<std::size_t>(i)], window, i) && ++count > limit) break;
  }
  return count;
}

int count_overhang_mismatches(int n, std::string_view pattern, const SequenceWindow& window,
                              int limit, int overhang) {
  int count = 0;
  for (int i = 0; i < n; ++i) {
    const bool match =
        i + overhang < n && place_matches(pattern[static_cast<std::size_t>(i + overhang)], window, i);
    if (!match && ++count > limit) break;
  }
  return count;
}

std::size_t add_hit(HitTable& table, std::int64_t position, std::uint32_t name) {
  table.hits.push_back(Hit{position, name});
  return table.hits.size();
}

ScanResult scan_reference(TextReader& motifs, TextReader& sequence, int mismatch_limit,
                          StepTrace* step) {
  ScanResult result;
  HitTable& table = result.table;
  NameIndex names;
  SequenceWindow window;
  std::string name;
  std::string pattern;
  int mismatch_counter = 0;

  auto pass = [&](std::int64_t position, bool reading_phase) {
    for (std::size_t record = 0;; ++record) {
      name.clear();
      pattern.clear();
      const int n = read_motif_record(motifs, name, pattern, mismatch_counter, step);
      if (step && reading_phase) step->record_read(name, mismatch_counter, pattern);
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
      pass(position, true);
      position = shift_window(position, window);
      if (next_nucleotide(window, sequence) == 1) break;
    }
  }
  do {
    pass(position, false);
    position = shift_window(position, window);
  } while (!window.empty());
  result.final_position = position;
  return result;
}

ScanResult scan_for_sites(TextReader& motifs, TextReader& sequence, int mismatch_limit,
                          StepTrace* step) {
  // zelmor-step's echo and trace belong to every pass: it keeps the reference scan.
  if (step) return scan_reference(motifs, sequence, mismatch_limit, step);
  return scan_fast(motifs, sequence, mismatch_limit);
}

}  // namespace zelmor
