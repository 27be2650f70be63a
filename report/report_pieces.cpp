#include "report/report_pieces.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "report/display_blocks.h"
#include "report/fast_lists.h"
#include "report/layout.h"
#include "report/ruler.h"

namespace zelmor {

namespace {

// The blocks of a piece as the block loop draws them: marker lines, ruler,
// line end, sequence line, and the block end after every block but the last.
void format_blocks(const FastReport& report, Piece& piece) {
  const std::span<const Hit> sites(report.table.sites);
  append_display_blocks(piece.text, piece.markers, piece.ruler, report, report.final_position,
                        piece.first_block, piece.end_block, piece.end_block - 1 == report.shape.last_block,
                        sites.subspan(std::min(piece.first_hit, sites.size())), piece.letters,
                        static_cast<std::size_t>(report.shape.letters_per_block));
}

}  // namespace

void format_piece(const FastReport& report, Piece& piece) {
  piece.text.clear();
  switch (piece.kind) {
    case Piece::Kind::positions:
      append_list_entries(piece.text, report, report.table.sites.data() + piece.first_entry,
                          piece.end_entry - piece.first_entry, piece.first_entry, kPositionsPerLine, false);
      if (piece.end_entry == report.table.size()) piece.text.append(kLineEnd);
      break;
    case Piece::Kind::screen:
      append_list_entries(piece.text, report, report.table.sites.data() + piece.first_entry,
                          piece.end_entry - piece.first_entry, piece.first_entry, kScreenEntriesPerLine,
                          true);
      break;
    case Piece::Kind::blocks: format_blocks(report, piece); break;
  }
}

bool ListPieces::next(Piece& piece) {
  if (next_ == entries_) return false;
  piece.kind = kind_;
  piece.first_entry = next_;
  next_ += std::min(per_piece_, entries_ - next_);
  piece.end_entry = next_;
  return true;
}

bool BlockPieces::next(Piece& piece) {
  const std::int64_t last_block = report_.shape.last_block;
  if (next_block_ > last_block) return false;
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
        std::min(static_cast<std::int64_t>(report_.piece_blocks), last_block - next_block_ + 1);
    if (hits.size() - next_hit_ > report_.piece_sites) {
      const std::int64_t position = hits.position(next_hit_ + report_.piece_sites);
      const std::int64_t block = position <= 0 ? 0 : (position - 1) / kBlockWidth;
      blocks = std::clamp<std::int64_t>(block - next_block_, 1, blocks);
    }
    piece.end_block = next_block_ + blocks;
    // The block loop stops at the first site beyond each block's end, and
    // the block ends grow, so it stops after the piece's last block where
    // one pass to the first site beyond that block's end stops.
    next_hit_ = block_sites_end(hits, piece.end_block - 1, next_hit_);
  }
  next_block_ = piece.end_block;
  piece.letters.clear();
  append_sequence_letters(sequence_, piece.letters,
                          (piece.end_block - piece.first_block) * report_.shape.letters_per_block);
  return true;
}

}  // namespace zelmor
