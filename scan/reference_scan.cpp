/*
 * Scans by brute force: for each window position the motif file is read from start to end and
 * every record read is compared with the window. Both entry points run the same template and
 * differ only in where a site goes, into a table in memory or into a store. The window is filled
 * first; then passes alternate with shifts, at first with a new letter after each shift, later
 * without, until the window is empty. A site carries an index into the name list filled during the
 * same run, so the two belong together.
 */
#include "scan/scan.h"

#include <new>
#include <string>
#include <vector>

#include "scan/site_store.h"
#include "scan/window_compare.h"

namespace zelmor {

namespace {

// Gives every motif name one entry in the sites' name list, keyed by the
// record's place in the motif file, which every pass reads alike.
class NameIndex {
 public:
  std::uint32_t of(std::vector<std::string>& names, std::size_t record, const std::string& name) {
    // The name is checked as well as the place, so a record that reads back under another name
    // gets a new entry, not the old index.
    if (record < by_record_.size() && names[by_record_[record]] == name) return by_record_[record];
    if (names.size() == kMaxHitNames) throw std::bad_alloc();
    const auto index = static_cast<std::uint32_t>(names.size());
    names.push_back(name);
    if (record >= by_record_.size()) by_record_.resize(record + 1);
    by_record_[record] = index;
    return index;
  }

 private:
  std::vector<std::uint32_t> by_record_;
};

// The scan itself, whatever keeps its sites: add_site(position, name index)
// gets them in the order found, names the motif names. Returns the final
// position.
template <typename AddSite>
std::int64_t scan_into(TextReader& motifs, TextReader& sequence, int mismatch_limit, StepTrace* step,
                       std::vector<std::string>& site_names, AddSite add_site) {
  NameIndex names;
  SequenceWindow window;
  std::string name;
  std::string pattern;
  // Outlives each pass: the last ordinary count stays here until a read changes it, and the trace
  // shows it. Overhang counts are not stored in it.
  int mismatch_counter = 0;

  auto pass = [&](std::int64_t position, ScanPhase phase) {
    for (std::size_t record = 0;; ++record) {
      name.clear();
      pattern.clear();
      const int n = read_motif_record(motifs, name, pattern, mismatch_counter, step);
      if (step && phase == ScanPhase::reading) step->record_read(name, mismatch_counter, pattern);
      if (n == 0) break;
      const std::uint32_t name_index = names.of(site_names, record, name);
      if (position == 1) {
        // An overhang of k costs k mismatches by itself, so one above the limit could not pass;
        // with limit 2 only 2 and 1 are tried.
        for (int k = mismatch_limit; k >= 1; --k) {
          if (count_overhang_mismatches(n, pattern, window, mismatch_limit, k) <= mismatch_limit)
            add_site(1, name_index);
        }
      }
      mismatch_counter = count_mismatches(n, pattern, window, mismatch_limit);
      if (mismatch_counter <= mismatch_limit) add_site(position, name_index);
    }
    motifs.rewind();
  };

  fill_window(window, sequence);
  std::int64_t position = 1;
  if (window.empty()) return position;
  if (!window.ended_in_fill) {
    for (;;) {
      pass(position, ScanPhase::reading);
      // Shifting before reading means the position already names the next window when the sequence
      // ends: with 22 letters, passes 1 and 2 run here and draining starts at 3.
      position = shift_window(position, window);
      if (next_nucleotide(window, sequence) == 1) break;
    }
  }
  do {
    pass(position, ScanPhase::draining);
    position = shift_window(position, window);
  } while (!window.empty());
  return position;
}

}  // namespace

ScanResult scan_reference(TextReader& motifs, TextReader& sequence, int mismatch_limit, StepTrace* step) {
  ScanResult result;
  HitTable& table = result.table;
  result.final_position =
      scan_into(motifs, sequence, mismatch_limit, step, table.names,
                [&table](std::int64_t position, std::uint32_t name) { add_hit(table, position, name); });
  return result;
}

std::int64_t scan_reference(TextReader& motifs, TextReader& sequence, int mismatch_limit, StepTrace* step,
                            SiteStore& sites) {
  return scan_into(motifs, sequence, mismatch_limit, step, sites.names,
                   [&sites](std::int64_t position, std::uint32_t name) { sites.add(position, name); });
}

}  // namespace zelmor
