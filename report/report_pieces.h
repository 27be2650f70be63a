#pragma once

// The fast report's pieces of work: stretches of a list or of the display,
// handed out in order by a producer, then formatted on any thread.

#include <cstddef>
#include <cstdint>
#include <string>

#include "input/text_reader.h"
#include "report/fast_markers.h"
#include "report/fast_report_context.h"
#include "report/text_buffer.h"

namespace zelmor {

// A stretch of the output: list entries [first_entry, end_entry), or display
// blocks [first_block, end_block) (-1 to 0 for a display of one single
// block) with the first hit index of the first of them and their letters.
// Pieces are used again; each keeps its memory for the next.
struct Piece {
  enum class Kind { positions, screen, blocks };
  Kind kind = Kind::blocks;
  std::size_t first_entry = 0;
  std::size_t end_entry = 0;
  std::int64_t first_block = 0;
  std::int64_t end_block = 0;
  std::size_t first_hit = 0;
  std::string letters;
  TextBuffer text;  // the formatted piece
  MarkerScratch markers;
  std::string ruler;
};

// Turns a piece into its text.
void format_piece(const FastReport& report, Piece& piece);

// Hands out the entries of a list, piece_sites at a time.
class ListPieces {
 public:
  ListPieces(Piece::Kind kind, std::size_t entries, std::size_t per_piece)
      : kind_(kind), entries_(entries), per_piece_(per_piece) {}

  bool next(Piece& piece);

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
  BlockPieces(const FastReport& report, TextReader& sequence)
      : report_(report), sequence_(sequence), next_block_(report.shape.last_block < 0 ? -1 : 0) {}

  bool next(Piece& piece);

  // Blocks in all, for sharing out the work.
  std::int64_t blocks() const { return report_.shape.last_block < 0 ? 1 : report_.shape.last_block + 1; }

 private:
  const FastReport& report_;
  TextReader& sequence_;
  std::int64_t next_block_;
  std::size_t next_hit_ = 0;
};

}  // namespace zelmor
