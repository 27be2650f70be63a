#include "report/fast_markers.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelmor {

namespace {

// A block's sites aim at column 50 at most: its blanks are a fixed-size fill
// (a power of two, for the test of where sites aim in one "or").
constexpr std::size_t kBlockBlanks = 64;
static_assert(kBlockBlanks >= kBlockWidth && std::has_single_bit(kBlockBlanks));

// Puts a site's name on a marker line (column c is line[c - 1]) at the
// later of the column it aims at and the column reached, and returns the
// column after it. A name that fits its cell goes as the whole cell, the
// blanks past it overwritten by what follows or left blank.
template <bool kAllFit, typename Column>
[[gnu::always_inline]] inline Column place_name(char* line, Column aim, Column column, const NameCell& cell,
                                                const FastReport& report, std::uint32_t name) {
  const Column start = std::max(aim, column);
  if (kAllFit || cell.fits) [[likely]] {
    std::memcpy(line + (start - 1), cell.bytes, sizeof cell.bytes);
  } else {
    std::memcpy(line + (start - 1), report.table.names[name].data(), cell.size);
  }
  return start + static_cast<Column>(cell.size);
}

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
    column = place_name<kAllFit>(line, hit.position - offset, column, names[hit.name], report, hit.name);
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

// A block whose sites all aim at its first kBlockBlanks columns, as every
// block's do where the positions never decrease, is stacked and placed
// through bits rather than by copying its sites onto their lines: no pass
// that moves sites, and a site's line costs a few operations on a word for
// 64 sites at once.
constexpr std::size_t kWordBits = 64;
// A site's rank picks its line as the lines' counts of ranks say: each line
// below the last takes one rank, the last every rank from there on.
constexpr bool one_rank_a_line() {
  for (std::size_t rank = 0; rank < 4 * kMarkerLines; ++rank)
    if (marker_line(rank) != std::min(rank, kMarkerLines - 1)) return false;
  return true;
}
static_assert(one_rank_a_line(), "the marker lines' bits take one rank a line, then the rest");

// Whether a Hit's eight bytes hold its position's low 32 bits in their first
// four, and its bits 32 to 39 in the fifth, as the vector pass reads them.
bool positions_lie_low() {
  const Hit hit{std::int64_t{0x12'3456'789a}, 0xbcdef0};
  std::uint64_t bytes;
  std::memcpy(&bytes, &hit, sizeof bytes);
  return bytes == (0xbcdef0ull << 40 | 0x12'3456'789aull);
}

// The most sites a block stacks through bits; a block of more, however
// crowded, is stacked by copying.
constexpr std::size_t kMostMarked = 4096;
constexpr std::size_t kMarkWords = kMostMarked / kWordBits;
constexpr std::size_t kNotMarked = ~std::size_t{0};

// The block's sites among hits[0] to hits[available - 1]: up to the first
// site beyond last_position, as block_sites_end finds them. Sets the bits
// of `same` for them, bit k: site k stands at the position of site k - 1
// (never for the first, which a block starts its ranks at), and returns how
// many there are; or kNotMarked, where a site aims at a column outside 1 to
// kBlockBlanks or there are more than kMostMarked.
std::size_t mark_same_positions(std::uint64_t* same, const Hit* hits, std::size_t available,
                                std::int64_t offset, std::int64_t last_position) {
  const std::size_t limit = std::min(available, kMostMarked);
  std::size_t k = 0;
  std::size_t count = kNotMarked;  // until a site beyond is met
  std::uint64_t word = 0;
  // Every site's column less one, or-ed: below kBlockBlanks only if each is.
  std::uint64_t aims = 0;
#if defined(__SSE2__)
  // Four sites at a time where the block's positions lie below 2^31: there a
  // site is the block's only if its position's bits 32 to 39 are 0 (its
  // sign among them), and then its low 32 bits tell where it aims, whether
  // it lies beyond the block and whether two positions are the same.
  static const bool lie_low = positions_lie_low();
  constexpr std::int64_t kLow = std::int64_t{1} << 31;
  if (lie_low && offset >= 0 && offset < kLow - static_cast<std::int64_t>(kBlockBlanks)) {
    const __m128i first = _mm_set1_epi32(static_cast<int>(offset + 1));
    const __m128i last = _mm_set1_epi32(static_cast<int>(std::min(last_position, kLow - 1)));
    // Lanes 0 to n - 1, for n = 0 to 4.
    static constexpr std::int32_t kLanes[8] = {-1, -1, -1, -1, 0, 0, 0, 0};
    __m128i vector_aims = _mm_setzero_si128();
    __m128i upper_bits = _mm_setzero_si128();
    __m128 before = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(hits[0].position)));
    for (; k + 4 <= limit; k += 4) {
      const __m128 a = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hits + k)));
      const __m128 b = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hits + k + 2)));
      const __m128i low =
          _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));  // sites k to k + 3
      const __m128i up = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
      // Sites k - 1 to k + 2.
      const __m128 edge = _mm_shuffle_ps(before, _mm_castsi128_ps(low), _MM_SHUFFLE(0, 0, 3, 3));
      const __m128i previous =
          _mm_castps_si128(_mm_shuffle_ps(edge, _mm_castsi128_ps(low), _MM_SHUFFLE(2, 1, 2, 0)));
      auto bits = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(low, previous))));
      __m128i aim = _mm_sub_epi32(low, first);
      const auto beyond =
          static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(low, last))));
      if (beyond != 0) [[unlikely]] {
        // The block ends in this group, at its first site beyond: that one
        // must truly lie beyond (its upper bits 0), the others are the block's.
        const auto in_block = static_cast<unsigned>(std::countr_zero(beyond));
        const __m128i lanes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLanes + 4 - in_block));
        const __m128i and_the_next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLanes + 3 - in_block));
        upper_bits = _mm_or_si128(upper_bits, _mm_and_si128(up, and_the_next));
        vector_aims = _mm_or_si128(vector_aims, _mm_and_si128(aim, lanes));
        word |= std::uint64_t{bits & ((1u << in_block) - 1)} << (k % kWordBits);
        count = k + in_block;
        break;
      }
      vector_aims = _mm_or_si128(vector_aims, aim);
      upper_bits = _mm_or_si128(upper_bits, up);
      word |= std::uint64_t{bits} << (k % kWordBits);
      if (k % kWordBits == kWordBits - 4) {
        same[k / kWordBits] = word;
        word = 0;
      }
      before = _mm_castsi128_ps(low);
    }
    const __m128i outside = _mm_or_si128(_mm_and_si128(vector_aims, _mm_set1_epi32(~int{kBlockBlanks - 1})),
                                         _mm_and_si128(upper_bits, _mm_set1_epi32(0xff)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(outside, _mm_setzero_si128())) != 0xffff) return kNotMarked;
  }
#endif
  if (count == kNotMarked) {
    std::int64_t previous = hits[k > 0 ? k - 1 : 0].position;
    for (; k < limit; ++k) {
      const std::int64_t position = hits[k].position;
      if (position > last_position) break;
      word |= std::uint64_t{position == previous} << (k % kWordBits);
      aims |= static_cast<std::uint64_t>(position - offset - 1);
      previous = position;
      if (k % kWordBits == kWordBits - 1) {
        same[k / kWordBits] = word;
        word = 0;
      }
    }
    if (k == limit && limit < available) return kNotMarked;  // more than kMostMarked
    count = k;
  }
  if (count % kWordBits != 0) same[count / kWordBits] = word;
  same[0] &= ~std::uint64_t{1};
  return aims < kBlockBlanks ? count : kNotMarked;
}

// The sites of each line as bits, from `same`: a site's rank is the number
// of set bits in a row ending at its own, so it has rank r + 1 or more where
// it has rank r or more and site k - r stands where site k - r - 1 does.
void sort_onto_lines(MarkerScratch& scratch, std::size_t count) {
  const std::size_t words = (count + kWordBits - 1) / kWordBits;
  std::uint64_t before = 0;  // the word of `same` before this one
  for (std::size_t w = 0; w < words; ++w) {
    const std::uint64_t same = scratch.same[w];
    const std::size_t left = count - w * kWordBits;
    std::uint64_t at_least = left >= kWordBits ? ~std::uint64_t{0} : (std::uint64_t{1} << left) - 1;
    for (std::size_t line = 0; line + 1 < kMarkerLines; ++line) {
      const std::uint64_t earlier = line == 0 ? same : same << line | before >> (kWordBits - line);
      const std::uint64_t higher = at_least & earlier;
      scratch.on_lines[line * words + w] = at_least & ~higher;
      at_least = higher;
    }
    scratch.on_lines[(kMarkerLines - 1) * words + w] = at_least;
    before = same;
  }
}

// One marker line from its bits, placed as append_marker_line places it.
template <bool kAllFit>
void append_marker_line_of_bits(TextBuffer& text, const FastReport& report, std::int64_t offset,
                                const Hit* hits, const std::uint64_t* bits, std::size_t words,
                                std::size_t count) {
  const std::size_t line_room =
      kBlockBlanks + count * report.longest_name + sizeof(NameCell::bytes) + kLineEnd.size();
  TextBuffer::Room room = text.room();
  if (!room.holds(line_room)) room = text.more_room(room.at, line_room);
  std::memset(room.at, ' ', kBlockBlanks);
  const NameCell* const names = report.names.data();
  char* const line = room.at;  // column c is line[c - 1]
  // Every site aims at 1 to kBlockBlanks: the low 32 bits tell its column.
  const auto offset32 = static_cast<std::uint32_t>(offset);
  std::size_t column = 1;
  for (std::size_t w = 0; w < words; ++w) {
    const Hit* const word_hits = hits + w * kWordBits;
    for (std::uint64_t left = bits[w]; left != 0; left &= left - 1) {
      // The site loaded whole, once: the column and the name come from it.
      Hit hit;
      std::memcpy(&hit, word_hits + static_cast<unsigned>(std::countr_zero(left)), sizeof hit);
      const std::size_t aim = static_cast<std::uint32_t>(hit.position) - offset32;
      column = place_name<kAllFit>(line, aim, column, names[hit.name], report, hit.name);
    }
  }
  std::memcpy(line + (column - 1), kLineEnd.data(), kLineEnd.size());
  text.advance_to(line + (column - 1) + kLineEnd.size());
}

// The marker lines of a block whose sites are marked, count of them.
void append_marked_lines(TextBuffer& text, MarkerScratch& scratch, const FastReport& report,
                         std::int64_t offset, const Hit* hits, std::size_t count) {
  const std::size_t words = (count + kWordBits - 1) / kWordBits;
  sort_onto_lines(scratch, count);
  const bool all_fit = report.longest_name <= sizeof(NameCell::bytes);
  for (std::size_t line = kMarkerLines; line-- > 0;) {
    const std::uint64_t* const bits = scratch.on_lines.data() + line * words;
    if (std::all_of(bits, bits + words, [](std::uint64_t word) { return word == 0; })) continue;
    if (all_fit) {
      append_marker_line_of_bits<true>(text, report, offset, hits, bits, words, count);
    } else {
      append_marker_line_of_bits<false>(text, report, offset, hits, bits, words, count);
    }
  }
}

// The marker lines as the copying stack makes them.
void append_copied_lines(TextBuffer& text, MarkerScratch& scratch, const FastReport& report,
                         std::int64_t block, const Hit* hits, std::size_t count) {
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

}  // namespace

void append_marker_lines(TextBuffer& text, MarkerScratch& scratch, const FastReport& report,
                         std::int64_t block, const Hit* hits, std::size_t count) {
  if (count == 0) return;
  const std::int64_t offset = block_offset(block);
  scratch.make_room_for_bits(kMarkWords);
  if (mark_same_positions(scratch.same.data(), hits, count, offset,
                          std::numeric_limits<std::int64_t>::max()) == count) {
    append_marked_lines(text, scratch, report, offset, hits, count);
  } else {
    append_copied_lines(text, scratch, report, block, hits, count);
  }
}

std::size_t append_block_marker_lines(TextBuffer& text, MarkerScratch& scratch, const FastReport& report,
                                      std::int64_t block, std::span<const Hit> hits, std::size_t first) {
  if (first >= hits.size()) return first;
  if (block >= 0) {
    // A block without sites, as most are where they are sparse, at once.
    if (hits[first].position > block_last_position(block)) return first;
    // The block's sites found as they are marked.
    scratch.make_room_for_bits(kMarkWords);
    const std::size_t count =
        mark_same_positions(scratch.same.data(), hits.data() + first, hits.size() - first,
                            block_offset(block), block_last_position(block));
    if (count != kNotMarked) {
      if (count > 0)
        append_marked_lines(text, scratch, report, block_offset(block), hits.data() + first, count);
      return first + count;
    }
  }
  const std::size_t end = block_sites_end(hits, block, first);
  append_marker_lines(text, scratch, report, block, hits.data() + first, end - first);
  return end;
}

}  // namespace zelmor
