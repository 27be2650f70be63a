#include "report/fast_lists.h"

#include <algorithm>
#include <cstring>

#include "report/decimal.h"
#include "report/layout.h"

namespace zelmor {

namespace {

// What follows an entry's number: ", ", with_names ", %s   ".
template <bool kWithNames>
char* put_after_number(char* at, const FastReport& report, const Hit& hit) {
  at[0] = ',';
  at[1] = ' ';
  at += 2;
  if constexpr (kWithNames) {
    at = put_name(at, report, hit.name);
    at[0] = at[1] = at[2] = ' ';
    at += 3;
  }
  return at;
}

// A number, through `near`, a copy of the Decimal's near range that the
// caller holds apart from it, in registers: through the Decimal, whose
// state the stores of the text might alias (or a call might see), the
// range was kept in memory and loaded for every number.
inline char* put_number(char* at, std::int64_t n, Decimal::Near& near, Decimal& number) {
  const std::uint64_t in_range = near.in_range(n);
  if (in_range < near.size) [[likely]]
    return near.put(at, in_range);
  at = number.put(at, n);
  near = number.near();
  return at;
}

// kPerLine: the list's entries to a line, or 0 to make no line as a whole
// (the count taken down on every entry only).
template <bool kWithNames, std::size_t kPerLine>
void append_entries(TextBuffer& text, const FastReport& report, const Hit* hits, std::size_t count,
                    std::size_t first, std::size_t per_line) {
  Decimal number;
  Decimal::Near near = number.near();
  // A number takes 24 bytes at most, a name its size and the 16 bytes a copy
  // may spill.
  const std::size_t entry_room = 24 + 2 + (kWithNames ? report.longest_name + 3 : 0) + kLineEnd.size();
  // Entries to the one that ends the line the first entry is on, that one
  // included. The count is taken down on every entry: a loop over a line's
  // entries ends in a branch mispredicted now and then, which costs more.
  std::size_t to_line_end = 1;
  while (!ends_list_line(first + to_line_end - 1, per_line)) ++to_line_end;
  const Hit* hit = hits;
  const Hit* const end = hits + count;
  TextBuffer::Room room = text.room();
  // Up to the first line end, and the last entries: room for a batch of
  // entries at a time, made at each batch's start.
  constexpr std::size_t kBatch = 256;
  const auto some_entries = [&](const Hit* stop) {
    while (hit != stop) {
      const Hit* const batch_end = hit + std::min<std::size_t>(static_cast<std::size_t>(stop - hit), kBatch);
      const std::size_t batch_room = static_cast<std::size_t>(batch_end - hit) * entry_room;
      if (!room.holds(batch_room)) room = text.more_room(room.at, batch_room);
      char* at = room.at;
      for (; hit != batch_end; ++hit) {
        at = put_after_number<kWithNames>(put_number(at, hit->position, near, number), report, *hit);
        if (--to_line_end == 0) {
          std::memcpy(at, kLineEnd.data(), kLineEnd.size());
          at += kLineEnd.size();
          to_line_end = per_line;
        }
      }
      room.at = at;
    }
  };
  if constexpr (kPerLine > 0) {
    // Whole lines in between, each as a fixed run of entries.
    if (static_cast<std::size_t>(end - hit) > to_line_end) {
      some_entries(hit + to_line_end);
      constexpr std::size_t kLinesAtOnce = 16;
      // A copy of its own (any near range the Decimal gives stays true):
      // the one the other entries share is seen by their loop, and so kept
      // in memory.
      Decimal::Near line_near = number.near();
      const std::size_t line_room = kPerLine * entry_room;
      while (static_cast<std::size_t>(end - hit) >= kPerLine) {
        const std::size_t lines = std::min(static_cast<std::size_t>(end - hit) / kPerLine, kLinesAtOnce);
        if (!room.holds(lines * line_room)) room = text.more_room(room.at, lines * line_room);
        char* at = room.at;
        for (std::size_t line = 0; line < lines; ++line, hit += kPerLine) {
          for (std::size_t k = 0; k < kPerLine; ++k)
            at = put_after_number<kWithNames>(put_number(at, hit[k].position, line_near, number), report,
                                              hit[k]);
          std::memcpy(at, kLineEnd.data(), kLineEnd.size());
          at += kLineEnd.size();
        }
        room.at = at;
      }
    }
  }
  some_entries(end);
  text.advance_to(room.at);
}

}  // namespace

void append_list_entries(TextBuffer& text, const FastReport& report, const Hit* hits, std::size_t count,
                         std::size_t first, std::size_t per_line, bool with_names) {
  // The screen list's entries, of five to a line with a name each, took
  // longer as whole lines.
  if (with_names) {
    append_entries<true, 0>(text, report, hits, count, first, per_line);
  } else if (per_line == kPositionsPerLine) {
    append_entries<false, kPositionsPerLine>(text, report, hits, count, first, per_line);
  } else {
    append_entries<false, 0>(text, report, hits, count, first, per_line);
  }
}

}  // namespace zelmor
