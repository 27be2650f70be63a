// The lists and the file report for whole genomes. The output is made in
// pieces of a few hundred blocks or some thousands of list entries: they are
// prepared one after another (only that reads the sequence file, and it
// carries the first hit index from block to block), formatted on any thread
// into text of their own, and written in order. The bytes are those of the
// straightforward report in lists.cpp, whose ruler and sequence-letter code
// they share; the marker lines and the lists are made again here without a
// call or an allocation per site.

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/line_end.h"
#include "report/lists.h"
#include "report/ruler.h"
#include "report/write_text.h"
#include "parallel/ordered_pipeline.h"
#include "parallel/tasks.h"

namespace zelmor {

namespace {

constexpr std::int64_t kBlockWidth = 50;
constexpr std::string_view kBlockEnd = "\n\r\n\n";

// Text built through a raw pointer: a small append is a few stores, not a
// call. It is kept in chunks, so that growing never copies, and the chunks
// are kept from one piece to the next. The hot loops hold the writing
// position in a Room of their own, in registers, rather than in the buffer,
// which every byte written might alias.
class TextBuffer {
 public:
  struct Room {
    char* at;   // where the next byte goes
    char* end;  // the end of the chunk
    bool holds(std::size_t n) const { return static_cast<std::size_t>(end - at) >= n; }
  };

  TextBuffer() { start_chunk(0, kChunkBytes); }

  void clear() { start_chunk(0, 0); }

  // The text, chunk by chunk.
  template <typename Use>
  void for_each_part(Use use) const {
    for (std::size_t i = 0; i < current_; ++i) use(std::string_view(chunks_[i].data.get(), chunks_[i].size));
    const auto size = static_cast<std::size_t>(at_ - chunks_[current_].data.get());
    if (size > 0) use(std::string_view(chunks_[current_].data.get(), size));
  }

  Room room() const { return {at_, end_}; }
  // Keeps the bytes written up to `at` and makes room for n more.
  Room more_room(char* at, std::size_t n) {
    at_ = at;
    if (!room().holds(n)) {
      chunks_[current_].size = static_cast<std::size_t>(at_ - chunks_[current_].data.get());
      start_chunk(current_ + 1, n);
    }
    return room();
  }
  // Keeps the bytes written up to `at`.
  void advance_to(char* at) { at_ = at; }

  void append(std::string_view text) {
    if (!room().holds(text.size())) more_room(at_, text.size());
    std::memcpy(at_, text.data(), text.size());
    at_ += text.size();
  }

 private:
  static constexpr std::size_t kChunkBytes = std::size_t{1} << 17;

  struct Chunk {
    explicit Chunk(std::size_t bytes) : data(new char[bytes]), capacity(bytes) {}
    std::unique_ptr<char[]> data;
    std::size_t capacity;
    std::size_t size = 0;
  };

  // Goes on writing in chunk i, which must hold at least n bytes.
  void start_chunk(std::size_t i, std::size_t n) {
    if (i == chunks_.size()) {
      chunks_.emplace_back(std::max(n, kChunkBytes));
    } else if (chunks_[i].capacity < n) {
      chunks_[i] = Chunk(n);
    }
    current_ = i;
    at_ = chunks_[i].data.get();
    end_ = at_ + chunks_[i].capacity;
  }

  std::vector<Chunk> chunks_;
  std::size_t current_ = 0;
  char* at_ = nullptr;
  char* end_ = nullptr;
};

// A motif name ready to be copied: names of up to 16 bytes as 16 bytes,
// padded with blanks, so that a copy is one fixed-size move; the bytes past
// the name are overwritten by whatever follows it.
struct NameCell {
  char bytes[16];
  std::uint32_t size;
  bool fits;
};

std::vector<NameCell> name_cells(const HitTable& hits) {
  std::vector<NameCell> cells(hits.names.size());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const std::string& name = hits.names[i];
    NameCell& cell = cells[i];
    cell.size = static_cast<std::uint32_t>(name.size());
    cell.fits = name.size() <= sizeof cell.bytes;
    std::memset(cell.bytes, ' ', sizeof cell.bytes);
    if (cell.fits) std::memcpy(cell.bytes, name.data(), name.size());
  }
  return cells;
}

// The marker lines' working memory, sized to the largest block met so far:
// the sites of each line (indices from the block's first site), and the runs
// of sites at one position.
struct MarkerScratch {
  static constexpr std::size_t kLines = 6;
  std::array<std::vector<std::size_t>, kLines> lines;
  std::array<std::size_t, kLines> on_line{};
  std::vector<std::size_t> runs;  // the first site of each run, and the end
  std::vector<std::size_t> long_runs;
  std::vector<std::size_t> longer_runs;

  void make_room(std::size_t sites) {
    if (runs.size() > sites) return;
    for (std::vector<std::size_t>& line : lines) line.resize(sites);
    runs.resize(sites + 1);
    long_runs.resize(sites);
    longer_runs.resize(sites);
  }
};

// A stretch of the output: list entries [first_entry, end_entry), or display
// blocks [first_block, end_block) (-1 to 0 for a display of one single
// block) with the first hit index of the first of them and their letters.
struct Piece {
  enum class Kind { positions, screen, blocks };
  Kind kind = Kind::blocks;
  std::size_t first_entry = 0;
  std::size_t end_entry = 0;
  std::int64_t first_block = 0;
  std::int64_t end_block = 0;
  std::size_t first_hit = 0;
  std::string letters;
  TextBuffer text;        // the formatted piece
  MarkerScratch markers;  // kept, like the text's memory, for the next piece
  std::string ruler;
};

// What every piece of one report shares.
struct Report {
  const HitTable& table;
  std::vector<NameCell> names;
  std::size_t longest_name;  // in bytes, at least 16 (what a name copy may write)
  std::int64_t final_position;
  std::int64_t last_block;         // -1: a display of one single block
  std::int64_t letters_per_block;  // the positions of a sequence line
  std::size_t piece_blocks;
  std::size_t piece_sites;
};

// Writes the name and returns the end of it; needs 16 bytes of room beyond
// the name.
char* put_name(char* at, const Report& report, std::uint32_t name) {
  const NameCell& cell = report.names[name];
  if (cell.fits) {
    std::memcpy(at, cell.bytes, sizeof cell.bytes);
  } else {
    std::memcpy(at, report.table.names[name].data(), cell.size);
  }
  return at + cell.size;
}

// A list position in decimal, carried from one entry to the next: positions
// mostly repeat or grow by a little, and adding to packed decimal digits
// (four bits a digit) in a register costs less than converting afresh.
class Decimal {
 public:
  // Writes n at `at`, which needs 24 bytes of room, and returns the end.
  char* put(char* at, std::int64_t n) {
    const std::uint64_t step = static_cast<std::uint64_t>(n) - static_cast<std::uint64_t>(value_);
    if (step <= 9 && n < kLimit) {  // value_ holds a number, n lies just above it
      packed_ = add(packed_, step);
    } else if (n >= 0 && n < kLimit) {
      packed_ = pack(n);
    } else {
      value_ = kLimit;
      return std::to_chars(at, at + 24, n).ptr;
    }
    value_ = n;
    return unpack(at);
  }

 private:
  static constexpr std::int64_t kLimit = 1000000000000000;  // 15 digits fit in 60 bits

  static std::uint64_t pack(std::int64_t n) {
    std::uint64_t packed = 0;
    for (int shift = 0; n > 0; shift += 4, n /= 10) packed |= static_cast<std::uint64_t>(n % 10) << shift;
    return packed;
  }

  // Packed decimal addition: a 6 added to every digit makes a digit's carry
  // a binary one; the digits that gave no carry take their 6 back.
  static std::uint64_t add(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t t1 = a + 0x0666666666666666u;
    const std::uint64_t t2 = t1 + b;
    const std::uint64_t no_carry = ~(t2 ^ t1 ^ b) & 0x1111111111111110u;
    return t2 - ((no_carry >> 2) | (no_carry >> 3));
  }

  // Eight packed digits as eight characters, the most significant first.
  static std::uint64_t characters(std::uint64_t eight) {
    eight = (eight | (eight << 16)) & 0x0000FFFF0000FFFFu;
    eight = (eight | (eight << 8)) & 0x00FF00FF00FF00FFu;
    eight = (eight | (eight << 4)) & 0x0F0F0F0F0F0F0F0Fu;
    std::uint64_t text = 0x3030303030303030u | __builtin_bswap64(eight);
    if constexpr (std::endian::native == std::endian::big) text = __builtin_bswap64(text);
    return text;
  }

  char* unpack(char* at) const {
    const int digits = packed_ == 0 ? 1 : (67 - std::countl_zero(packed_)) / 4;
    const std::uint64_t low = characters(packed_ & 0xFFFFFFFFu);
    if (digits <= 8) {
      store(at, low, digits);
      return at + digits;
    }
    store(at, characters(packed_ >> 32), digits - 8);
    store(at + digits - 8, low, 8);
    return at + digits;
  }

  // The last `digits` of eight characters, as eight bytes.
  static void store(char* at, std::uint64_t text, int digits) {
    if constexpr (std::endian::native == std::endian::little) {
      text >>= 8 * (8 - digits);
    } else {
      text <<= 8 * (8 - digits);
    }
    std::memcpy(at, &text, sizeof text);
  }

  std::uint64_t packed_ = 0;
  std::int64_t value_ = kLimit;  // kLimit: nothing packed
};

// Entries [first, end) of a list that breaks its line after the entries
// with index per_line, 2 × per_line, 3 × per_line ...
void append_list_entries(TextBuffer& text, const Report& report, std::size_t first, std::size_t end,
                         std::size_t per_line, bool with_names) {
  const Hit* const hits = report.table.sites.data();
  Decimal number;
  std::size_t next_break = first == 0 ? per_line : (first + per_line - 1) / per_line * per_line;
  // Room is made for a batch of entries at a time: a number takes 24 bytes
  // at most, a name its size and the 16 bytes a copy may spill.
  constexpr std::size_t kBatch = 256;
  const std::size_t entry_room = 24 + 2 + (with_names ? report.longest_name + 3 : 0) + kLineEnd.size();
  TextBuffer::Room room = text.room();
  for (std::size_t batch = first; batch < end; batch += kBatch) {
    const std::size_t batch_end = std::min(end, batch + kBatch);
    if (!room.holds((batch_end - batch) * entry_room))
      room = text.more_room(room.at, (batch_end - batch) * entry_room);
    char* at = room.at;
    for (std::size_t i = batch; i < batch_end; ++i) {
      const Hit& hit = hits[i];
      at = number.put(at, hit.position);
      at[0] = ',';
      at[1] = ' ';
      at += 2;
      if (with_names) {
        at = put_name(at, report, hit.name);
        at[0] = at[1] = at[2] = ' ';
        at += 3;
      }
      if (i == next_break) {
        at[0] = '\n';
        at[1] = '\r';
        at += 2;
        next_break += per_line;
      }
    }
    room.at = at;
  }
  text.advance_to(room.at);
}

// One marker line: the sites hits[sites[0]], hits[sites[1]] ... Each name
// starts in its site's column unless an earlier name has passed it, and
// then follows that name directly. reach: the furthest column a site aims at.
void append_marker_line(TextBuffer& text, const Report& report, std::int64_t offset, std::int64_t reach,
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

// Stacks sites as write_marker_lines does: each goes to the lowest of lines
// 0 to 4 that is still empty or whose last site lies elsewhere, else to
// line 5. Any order of positions.
void stack_any_order(MarkerScratch& scratch, const Hit* hits, std::size_t count) {
  constexpr std::size_t kTop = MarkerScratch::kLines - 1;
  std::array<std::size_t, MarkerScratch::kLines>& on_line = scratch.on_line;
  on_line.fill(0);
  for (std::size_t k = 0; k < count; ++k) {
    std::size_t line = 0;
    while (line < kTop && on_line[line] > 0 &&
           hits[scratch.lines[line][on_line[line] - 1]].position == hits[k].position)
      ++line;
    scratch.lines[line][on_line[line]++] = k;
  }
}

// The same for positions that never decrease, as the scan gives them: then
// the j-th site of a run at one position goes to line j - 1, the sixth and
// later to line 5, so the lines follow from the runs. Worked out without a
// branch per site, since how sites stack changes from one position to the
// next. Returns false, with the lines unusable, when the positions do
// decrease.
bool stack_in_position_order(MarkerScratch& scratch, const Hit* hits, std::size_t count) {
  constexpr std::size_t kTop = MarkerScratch::kLines - 1;
  std::array<std::size_t, MarkerScratch::kLines>& on_line = scratch.on_line;
  on_line.fill(0);
  std::size_t* const runs = scratch.runs.data();
  std::size_t run_count = 1;
  runs[0] = 0;
  bool in_order = true;
  for (std::size_t k = 1; k < count; ++k) {
    runs[run_count] = k;  // kept only if k starts a run
    run_count += hits[k].position != hits[k - 1].position;
    in_order &= hits[k].position >= hits[k - 1].position;
  }
  if (!in_order) return false;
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
  return true;
}

// The marker lines of sites [first, end) in `block`, stacked and placed as
// write_marker_lines does it: the highest line first, line 0 last.
void append_marker_lines(TextBuffer& text, MarkerScratch& scratch, const Report& report, std::int64_t block,
                         std::size_t first, std::size_t end) {
  if (first == end) return;
  const Hit* const hits = report.table.sites.data() + first;
  const std::size_t count = end - first;
  scratch.make_room(count);
  if (!stack_in_position_order(scratch, hits, count)) stack_any_order(scratch, hits, count);
  // Block -1 counts its columns as block 0 does. A block's sites lie at or
  // before its end, so they aim at column 50 at most; the single block's
  // may lie anywhere.
  const std::int64_t offset = block > 0 ? kBlockWidth * block : 0;
  std::int64_t reach = kBlockWidth;
  if (block < 0) {
    for (std::size_t k = 0; k < count; ++k) reach = std::max(reach, hits[k].position);
  }
  for (std::size_t line = MarkerScratch::kLines; line-- > 0;) {
    if (scratch.on_line[line] > 0)
      append_marker_line(text, report, offset, reach, hits, scratch.lines[line].data(),
                         scratch.on_line[line]);
  }
}

// From block 50 on the end number is gone and columns 2 to 4 take no dash,
// so a ruler line that reaches column 46 is the start number and this scale.
constexpr std::string_view kScaleFromBlock50 = "-----+---------+---------+---------+------";

void append_ruler(TextBuffer& text, std::string& scratch, std::int64_t final_position, std::int64_t block) {
  if (block >= 50 && final_position - kBlockWidth * block >= 46) {
    TextBuffer::Room room = text.room();
    if (!room.holds(24 + kScaleFromBlock50.size()))
      room = text.more_room(room.at, 24 + kScaleFromBlock50.size());
    char* at = std::to_chars(room.at, room.at + 24, kBlockWidth * block + 1).ptr;
    std::memcpy(at, kScaleFromBlock50.data(), kScaleFromBlock50.size());
    text.advance_to(at + kScaleFromBlock50.size());
  } else {
    scratch.clear();
    append_ruler_line(scratch, final_position, block);
    text.append(scratch);
  }
}

// The blocks of a piece as the block loop draws them: marker lines, ruler,
// "\n\r", sequence line, and "\n\r\n\n" after every block but the last.
void format_blocks(const Report& report, Piece& piece) {
  const std::vector<Hit>& hits = report.table.sites;
  const std::string_view letters = piece.letters;
  std::size_t first = piece.first_hit;
  for (std::int64_t block = piece.first_block; block < piece.end_block; ++block) {
    // The block's sites, chosen as write_marker_lines chooses them.
    std::size_t end = first;
    if (first < hits.size()) {
      if (block < 0) {
        end = hits.size();
      } else {
        const std::int64_t block_end = kBlockWidth * (block + 1);
        while (end < hits.size() && hits[end].position <= block_end) ++end;
      }
    }
    append_marker_lines(piece.text, piece.markers, report, block, first, end);
    first = end;
    append_ruler(piece.text, piece.ruler, report.final_position, block);
    piece.text.append(kLineEnd);
    const auto from = static_cast<std::size_t>((block - piece.first_block) * report.letters_per_block);
    if (from < letters.size())
      piece.text.append(letters.substr(from, static_cast<std::size_t>(report.letters_per_block)));
    if (block != report.last_block) piece.text.append(kBlockEnd);
  }
}

void format_piece(const Report& report, Piece& piece) {
  piece.text.clear();
  switch (piece.kind) {
    case Piece::Kind::positions:
      append_list_entries(piece.text, report, piece.first_entry, piece.end_entry, 12, false);
      if (piece.end_entry == report.table.size()) piece.text.append(kLineEnd);
      break;
    case Piece::Kind::screen:
      append_list_entries(piece.text, report, piece.first_entry, piece.end_entry, 5, true);
      break;
    case Piece::Kind::blocks:
      format_blocks(report, piece);
      break;
  }
}

// Hands out the entries of a list, piece_sites at a time.
class ListPieces {
 public:
  ListPieces(Piece::Kind kind, std::size_t entries, std::size_t per_piece)
      : kind_(kind), entries_(entries), per_piece_(per_piece) {}

  bool next(Piece& piece) {
    if (next_ == entries_) return false;
    piece.kind = kind_;
    piece.first_entry = next_;
    next_ += std::min(per_piece_, entries_ - next_);
    piece.end_entry = next_;
    return true;
  }

 private:
  Piece::Kind kind_;
  std::size_t entries_;
  std::size_t per_piece_;
  std::size_t next_ = 0;
};

// Hands out the blocks of the display in order, with the state the block
// loop carries: the first hit index, found as the marker lines find it, and
// the sequence file's reading position, the letters of a piece's blocks
// being read at one go.
class BlockPieces {
 public:
  BlockPieces(const Report& report, TextReader& sequence)
      : report_(report), sequence_(sequence), next_block_(report.last_block < 0 ? -1 : 0) {}

  bool next(Piece& piece) {
    if (next_block_ > report_.last_block) return false;
    const HitTable& hits = report_.table;
    piece.kind = Piece::Kind::blocks;
    piece.first_block = next_block_;
    piece.first_hit = next_hit_;
    if (next_block_ < 0) {
      piece.end_block = 0;  // the single block draws every site; nothing follows it
    } else {
      // piece_blocks blocks, fewer when the site piece_sites ahead lies in
      // an earlier block. That only sizes the piece: it ends where its last
      // block ends whatever the order of the positions.
      std::int64_t blocks =
          std::min(static_cast<std::int64_t>(report_.piece_blocks), report_.last_block - next_block_ + 1);
      if (hits.size() - next_hit_ > report_.piece_sites) {
        const std::int64_t position = hits.position(next_hit_ + report_.piece_sites);
        const std::int64_t block = position <= 0 ? 0 : (position - 1) / kBlockWidth;
        blocks = std::clamp<std::int64_t>(block - next_block_, 1, blocks);
      }
      piece.end_block = next_block_ + blocks;
      // The block loop stops at the first site beyond each block's end, and
      // the block ends grow, so it stops after the piece's last block where
      // one pass to the first site beyond that block's end stops.
      const std::int64_t end = kBlockWidth * piece.end_block;
      std::size_t hit = next_hit_;
      while (hit < hits.size() && hits.position(hit) <= end) ++hit;
      next_hit_ = hit;
    }
    next_block_ = piece.end_block;
    piece.letters.clear();
    append_sequence_letters(sequence_, piece.letters,
                            (piece.end_block - piece.first_block) * report_.letters_per_block);
    return true;
  }

  // Blocks in all, for sharing out the work.
  std::int64_t blocks() const { return report_.last_block < 0 ? 1 : report_.last_block + 1; }

 private:
  const Report& report_;
  TextReader& sequence_;
  std::int64_t next_block_;
  std::size_t next_hit_ = 0;
};

std::size_t pieces_of(std::size_t items, std::size_t per_piece) {
  return (items + per_piece - 1) / per_piece;
}

// The threads asked for, but no more than there are pieces to share.
unsigned threads_for(const ReportOptions& options, std::size_t pieces) {
  const unsigned wanted = options.threads > 0 ? options.threads : available_threads();
  return static_cast<unsigned>(std::clamp<std::size_t>(pieces, 1, wanted));
}

Report report_of(const HitTable& hits, std::int64_t final_position, const ReportOptions& options) {
  // The single block's ruler and sequence line take P positions; every block
  // of a longer display 50 letters, its last block cut short on the ruler
  // only. The block loop goes on while more than 50 positions are left.
  const bool single = final_position <= kBlockWidth;
  std::size_t longest_name = 16;
  for (const std::string& name : hits.names) longest_name = std::max(longest_name, name.size());
  return Report{hits,
                name_cells(hits),
                longest_name,
                final_position,
                single ? -1 : (final_position - 1) / kBlockWidth,
                std::clamp<std::int64_t>(final_position, 0, kBlockWidth),
                std::max<std::size_t>(options.piece_blocks, 1),
                std::max<std::size_t>(options.piece_sites, 1)};
}

}  // namespace

void list_sites_on_screen(std::ostream& out, const HitTable& hits, const ReportOptions& options) {
  const Report report = report_of(hits, 1, options);
  ListPieces list(Piece::Kind::screen, hits.size(), report.piece_sites);
  make_in_order<Piece>(
      threads_for(options, pieces_of(hits.size(), report.piece_sites)),
      [&list](Piece& piece) { return list.next(piece); },
      [&report](Piece& piece) { format_piece(report, piece); },
      [&out](const Piece& piece) {
        piece.text.for_each_part([&out](std::string_view part) { write_text(out, part); });
      });
}

void write_file_report(const HitTable& hits, std::int64_t final_position, TextReader& sequence,
                       std::ostream& out, int output_mode, const ReportOptions& options) {
  if (hits.empty()) return;
  const Report report = report_of(hits, final_position, options);
  const bool with_list = output_mode == 2;
  ListPieces list(Piece::Kind::positions, with_list ? hits.size() : 0, report.piece_sites);
  BlockPieces display(report, sequence);

  const std::size_t pieces = pieces_of(with_list ? hits.size() : 0, report.piece_sites) +
                             pieces_of(static_cast<std::size_t>(display.blocks()), report.piece_blocks) +
                             hits.size() / report.piece_sites;
  make_in_order<Piece>(
      threads_for(options, pieces),
      [&list, &display](Piece& piece) { return list.next(piece) || display.next(piece); },
      [&report](Piece& piece) { format_piece(report, piece); },
      [&out](const Piece& piece) {
        piece.text.for_each_part([&out](std::string_view part) { write_text(out, part); });
      });
}

}  // namespace zelmor
