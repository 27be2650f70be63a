#include "report/fast_markers.h"

#include <algorithm>
#include <cstring>

namespace zelmor {

namespace {

// One marker line: the sites hits[sites[0]], hits[sites[1]] ... Each name
// starts in its site's column unless an earlier name has passed it, and
// then follows that name directly. reach: the furthest column a site aims at.
void append_marker_line(TextBuffer& text, const FastReport& report, std::int64_t offset, std::int64_t reach,
                        const Hit* hits, const std::size_t* sites, std::size_t count) {
  static constexpr char kBlanks[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                       ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  // Room for the whole line at once: its blanks come to less than the reach,
  // and each name takes its size, a copy spilling up to 16 bytes past it.
  const std::size_t line_room = static_cast<std::size_t>(std::max<std::int64_t>(reach, 0)) +
                                count * report.longest_name + 2 * sizeof kBlanks + kLineEnd.size();
  TextBuffer::Room room = text.room();
  if (!room.holds(line_room)) room = text.more_room(room.at, line_room);
  char* at = room.at;
  std::int64_t column = 1;  // where the next character will stand
  for (std::size_t k = 0; k < count; ++k) {
    const Hit& hit = hits[sites[k]];
    const std::int64_t start = std::max(hit.position - offset, column);
    const auto blanks = static_cast<std::size_t>(start - column);
    std::memcpy(at, kBlanks, sizeof kBlanks);
    if (blanks > sizeof kBlanks) std::memset(at, ' ', blanks);
    at = put_name(at + blanks, report, hit.name);
    column = start + report.names[hit.name].size;
  }
  std::memcpy(at, kLineEnd.data(), kLineEnd.size());
  text.advance_to(at + kLineEnd.size());
}

// Stacks the sites as marker_line says: the site of rank j in a run at one
// position goes to line j, from line 5 on all to line 5, so the lines follow
// from the runs. Worked out without a branch per site, since how sites stack
// changes from one position to the next.
constexpr std::size_t kTop = kMarkerLines - 1;
static_assert(marker_line(kTop - 1) == kTop - 1 && marker_line(kTop) == kTop && marker_line(kTop + 9) == kTop,
              "the stacking below gives ranks below the top line their own line and the rest the top one");

void stack_sites(MarkerScratch& scratch, const Hit* hits, std::size_t count) {
  std::array<std::size_t, kMarkerLines>& on_line = scratch.on_line;
  on_line.fill(0);
  std::size_t* const runs = scratch.runs.data();
  std::size_t run_count = 1;
  runs[0] = 0;
  for (std::size_t k = 1; k < count; ++k) {
    runs[run_count] = k;  // kept only if k starts a run
    run_count += hits[k].position != hits[k - 1].position;
  }
  runs[run_count] = count;
  const auto length = [runs](std::size_t r) { return runs[r + 1] - runs[r]; };

  std::copy(runs, runs + run_count, scratch.lines[0].data());  // line 0: the first site of each run
  on_line[0] = run_count;
  // The runs longer than `line`, narrowed down line by line.
  std::size_t* long_runs = scratch.long_runs.data();
  std::size_t* longer_runs = scratch.longer_runs.data();
  std::size_t long_count = 0;
  for (std::size_t r = 0; r < run_count; ++r) {
    long_runs[long_count] = r;
    long_count += length(r) > 1;
  }
  for (std::size_t line = 1; line < kTop && long_count > 0; ++line) {
    std::size_t* const sites = scratch.lines[line].data();
    std::size_t longer_count = 0;
    for (std::size_t i = 0; i < long_count; ++i) {
      const std::size_t r = long_runs[i];
      sites[i] = runs[r] + line;
      longer_runs[longer_count] = r;
      longer_count += length(r) > line + 1;
    }
    on_line[line] = long_count;
    std::swap(long_runs, longer_runs);
    long_count = longer_count;
  }
  std::size_t* const top = scratch.lines[kTop].data();
  for (std::size_t i = 0; i < long_count; ++i) {
    const std::size_t r = long_runs[i];
    for (std::size_t k = runs[r] + kTop; k < runs[r + 1]; ++k) top[on_line[kTop]++] = k;
  }
}

}  // namespace

void append_marker_lines(TextBuffer& text, MarkerScratch& scratch, const FastReport& report,
                         std::int64_t block, const Hit* hits, std::size_t count) {
  if (count == 0) return;
  scratch.make_room(count);
  stack_sites(scratch, hits, count);
  // A block's sites lie at or before its end, so they aim at column 50 at
  // most; the single block's may lie anywhere.
  const std::int64_t offset = block_offset(block);
  std::int64_t reach = kBlockWidth;
  if (block < 0) {
    for (std::size_t k = 0; k < count; ++k) reach = std::max(reach, hits[k].position);
  }
  for (std::size_t line = kMarkerLines; line-- > 0;) {
    if (scratch.on_line[line] > 0)
      append_marker_line(text, report, offset, reach, hits, scratch.lines[line].data(),
                         scratch.on_line[line]);
  }
}

}  // namespace zelmor
