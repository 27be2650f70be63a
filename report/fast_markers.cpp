#include "report/fast_markers.h"

#include <algorithm>
#include <cstring>

namespace zelmor {

namespace {

// One marker line: the sites sites[0], sites[1] ... Each name starts in its
// site's column unless an earlier name has passed it, and then follows that
// name directly. reach: the furthest column a site aims at.
//
// The line's columns up to the reach are made blank first, so that a name
// is only put in its place: no blanks are counted or written per site, and
// the place, the later of the column aimed at and the column reached, is a
// maximum, not a branch on how the names fall.
// kAllFit: every name fits its cell, as motif names do.
template <bool kAllFit>
void append_marker_line(TextBuffer& text, const FastReport& report, std::int64_t offset, std::int64_t reach,
                        const Hit* sites, std::size_t count) {
  // A block's sites aim at column 50 at most: its blanks are a fixed-size fill.
  constexpr std::size_t kBlockBlanks = 64;
  static_assert(kBlockBlanks >= kBlockWidth);
  const auto blanks = static_cast<std::size_t>(std::max<std::int64_t>(reach, 0));
  // Room for the whole line at once: the blanks, and each name its size, a
  // copy spilling up to 16 bytes past the last.
  const std::size_t line_room = std::max(blanks, kBlockBlanks) + count * report.longest_name +
                                sizeof(NameCell::bytes) + kLineEnd.size();
  TextBuffer::Room room = text.room();
  if (!room.holds(line_room)) room = text.more_room(room.at, line_room);
  if (blanks <= kBlockBlanks) [[likely]] {
    std::memset(room.at, ' ', kBlockBlanks);
  } else {
    std::memset(room.at, ' ', blanks);
  }
  // Held here: the bytes written could alias anything the report holds.
  const NameCell* const names = report.names.data();
  char* const line = room.at;  // column c is line[c - 1]
  std::int64_t column = 1;     // where the next character will stand
  for (std::size_t k = 0; k < count; ++k) {
    const Hit& hit = sites[k];
    const std::int64_t start = std::max(hit.position - offset, column);
    const NameCell& cell = names[hit.name];
    if (kAllFit || cell.fits) [[likely]] {
      std::memcpy(line + (start - 1), cell.bytes, sizeof cell.bytes);
    } else {
      std::memcpy(line + (start - 1), report.table.names[hit.name].data(), cell.size);
    }
    column = start + cell.size;
  }
  std::memcpy(line + (column - 1), kLineEnd.data(), kLineEnd.size());
  text.advance_to(line + (column - 1) + kLineEnd.size());
}

// Stacks the sites as marker_line says, in one pass: a site's line follows
// from its rank among the sites at its position, found without a branch.
void stack_sites(MarkerScratch& scratch, const Hit* hits, std::size_t count) {
  // Up to kFieldLimit sites, the lines' counts are fields of one register:
  // a count kept in memory would be stored and loaded again for the next
  // site on the same line, a chain through the store of several cycles a site.
  constexpr unsigned kFieldBits = 10;
  constexpr std::size_t kFieldLimit = (std::size_t{1} << kFieldBits) - 1;
  static_assert(kFieldBits * kMarkerLines <= 64);
  if (count <= kFieldLimit) {
    std::array<Hit*, kMarkerLines> starts;
    for (std::size_t line = 0; line < kMarkerLines; ++line) starts[line] = scratch.lines[line].data();
    std::uint64_t counts = 0;
    std::size_t rank = ~std::size_t{0};
    std::int64_t previous = hits[0].position;
    for (std::size_t k = 0; k < count; ++k) {
      const Hit hit = hits[k];
      rank = (rank + 1) & (std::size_t{0} - (hit.position == previous));
      previous = hit.position;
      const std::size_t line = marker_line(rank);
      const unsigned shift = kFieldBits * static_cast<unsigned>(line);
      starts[line][counts >> shift & kFieldLimit] = hit;
      counts += std::uint64_t{1} << shift;
    }
    for (std::size_t line = 0; line < kMarkerLines; ++line)
      scratch.on_line[line] = static_cast<std::size_t>(counts >> (kFieldBits * line) & kFieldLimit);
    return;
  }
  std::array<Hit*, kMarkerLines> ends;
  for (std::size_t line = 0; line < kMarkerLines; ++line) ends[line] = scratch.lines[line].data();
  std::size_t rank = ~std::size_t{0};  // so that the first site's rank is 0
  std::int64_t previous = hits[0].position;
  for (std::size_t k = 0; k < count; ++k) {
    const Hit hit = hits[k];
    // A mask, not a choice: GCC makes a choice a branch, mispredicted
    // whenever the stacking changes.
    rank = (rank + 1) & (std::size_t{0} - (hit.position == previous));
    previous = hit.position;
    *ends[marker_line(rank)]++ = hit;
  }
  for (std::size_t line = 0; line < kMarkerLines; ++line)
    scratch.on_line[line] = static_cast<std::size_t>(ends[line] - scratch.lines[line].data());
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
  const bool all_fit = report.longest_name <= sizeof(NameCell::bytes);
  for (std::size_t line = kMarkerLines; line-- > 0;) {
    if (scratch.on_line[line] == 0) continue;
    if (all_fit) {
      append_marker_line<true>(text, report, offset, reach, scratch.lines[line].data(),
                               scratch.on_line[line]);
    } else {
      append_marker_line<false>(text, report, offset, reach, scratch.lines[line].data(),
                                scratch.on_line[line]);
    }
  }
}

}  // namespace zelmor
