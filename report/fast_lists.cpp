#include "report/fast_lists.h"

#include <algorithm>

#include "report/decimal.h"
#include "report/layout.h"

namespace zelmor {

namespace {

template <bool kWithNames>
void append_entries(TextBuffer& text, const FastReport& report, const Hit* hits, std::size_t count,
                    std::size_t first, std::size_t per_line) {
  Decimal number;
  // Entries to the one that ends the line the first entry is on, that one
  // included. The count is taken down on every entry: a loop over a line's
  // entries ends in a branch mispredicted now and then, which costs more.
  std::size_t to_line_end = 1;
  while (!ends_list_line(first + to_line_end - 1, per_line)) ++to_line_end;
  // Room is made for a batch of entries at a time: a number takes 24 bytes
  // at most, a name its size and the 16 bytes a copy may spill.
  constexpr std::size_t kBatch = 256;
  const std::size_t entry_room = 24 + 2 + (kWithNames ? report.longest_name + 3 : 0) + kLineEnd.size();
  TextBuffer::Room room = text.room();
  for (std::size_t batch = 0; batch < count; batch += kBatch) {
    const std::size_t batch_size = std::min(count - batch, kBatch);
    if (!room.holds(batch_size * entry_room)) room = text.more_room(room.at, batch_size * entry_room);
    char* at = room.at;
    const Hit* const batch_end = hits + batch + batch_size;
    for (const Hit* hit = hits + batch; hit != batch_end; ++hit) {
      at = number.put(at, hit->position);
      at[0] = ',';
      at[1] = ' ';
      at += 2;
      if constexpr (kWithNames) {
        at = put_name(at, report, hit->name);
        at[0] = at[1] = at[2] = ' ';
        at += 3;
      }
      if (--to_line_end == 0) {
        std::memcpy(at, kLineEnd.data(), kLineEnd.size());
        at += kLineEnd.size();
        to_line_end = per_line;
      }
    }
    room.at = at;
  }
  text.advance_to(room.at);
}

}  // namespace

void append_list_entries(TextBuffer& text, const FastReport& report, const Hit* hits, std::size_t count,
                         std::size_t first, std::size_t per_line, bool with_names) {
  if (with_names) {
    append_entries<true>(text, report, hits, count, first, per_line);
  } else {
    append_entries<false>(text, report, hits, count, first, per_line);
  }
}

}  // namespace zelmor
