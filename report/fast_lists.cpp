#include "report/fast_lists.h"

#include <algorithm>

#include "report/decimal.h"
#include "report/layout.h"

namespace zelmor {

namespace {

template <bool kWithNames>
void append_entries(TextBuffer& text, const FastReport& report, const Hit* hits, std::size_t count,
                    std::size_t first, std::size_t per_line) {
  const std::size_t end = first + count;
  Decimal number;
  // The entry that ends the line the first entry is on. The test for it is
  // made on every entry: a loop over a line's entries ends in a branch
  // mispredicted now and then, which costs more.
  std::size_t line_end = first;
  while (!ends_list_line(line_end, per_line)) ++line_end;
  // Room is made for a batch of entries at a time: a number takes 24 bytes
  // at most, a name its size and the 16 bytes a copy may spill.
  constexpr std::size_t kBatch = 256;
  const std::size_t entry_room = 24 + 2 + (kWithNames ? report.longest_name + 3 : 0) + kLineEnd.size();
  TextBuffer::Room room = text.room();
  for (std::size_t batch = first; batch < end; batch += kBatch) {
    const std::size_t batch_end = std::min(end, batch + kBatch);
    if (!room.holds((batch_end - batch) * entry_room))
      room = text.more_room(room.at, (batch_end - batch) * entry_room);
    char* at = room.at;
    for (std::size_t i = batch; i < batch_end; ++i) {
      const Hit& hit = hits[i - first];
      at = number.put(at, hit.position);
      at[0] = ',';
      at[1] = ' ';
      at += 2;
      if constexpr (kWithNames) {
        at = put_name(at, report, hit.name);
        at[0] = at[1] = at[2] = ' ';
        at += 3;
      }
      if (i == line_end) {
        std::memcpy(at, kLineEnd.data(), kLineEnd.size());
        at += kLineEnd.size();
        line_end += per_line;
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
