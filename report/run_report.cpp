// The run as one pipeline of pieces, each a stretch of whole display
// blocks: the sequence file's bytes are read and cut into pieces in order,
// each piece's letters are taken out, its window positions scanned and its
// display blocks formatted on any thread, and the pieces' lists and blocks
// are written in order while later pieces are still being scanned. A
// display that follows the position list waits as letters and sites and is
// drawn after the list. Only the pieces in flight hold text.

#include "report/run_report.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "input/char_class.h"
#include "input/motif_reader.h"
#include "input/sequence_pieces.h"
#include "input/sequence_window.h"
#include "parallel/ordered_pipeline.h"
#include "parallel/tasks.h"
#include "report/decimal.h"
#include "report/display_blocks.h"
#include "report/display_wait.h"
#include "report/fast_lists.h"
#include "report/fast_markers.h"
#include "report/fast_report_context.h"
#include "report/layout.h"
#include "report/ruler.h"
#include "report/text_buffer.h"
#include "report/write_text.h"
#include "scan/piece_scan.h"

namespace zelmor {

namespace {

constexpr std::int64_t kLookahead = static_cast<std::int64_t>(kMaxPatternLetters) - 1;
constexpr std::size_t kReadBytes = std::size_t{1} << 20;
// The final position given to the ruler of a block that is not the last.
constexpr std::int64_t kNotTheEnd = std::numeric_limits<std::int64_t>::max() / 2;
// Pieces in flight for each thread. With more, the others go on further
// past a piece that is slow to be written (they are written in order), but
// the memory grows with them: four a thread raised the peak of a run with
// 60 million sites from 46 MB to 65 MB.
constexpr unsigned kPiecesPerThread = 2;

// A stretch of whole blocks: display blocks [first_block, end_block)
// (-1 to 0 for a display of one single block), window starts
// [first, first + count), their characters and the blocks' letters.
struct RunPiece {
  std::int64_t first_block = 0;
  std::int64_t end_block = 0;
  std::int64_t first = 0;
  std::size_t count = 0;
  bool last = false;
  std::int64_t final_position = kNotTheEnd;
  RawBytes raw;  // the bytes of window characters from `first` on (the first fill's excepted)
  std::string start_chars;
  std::string start_letters;
  PieceScanner::Scratch scratch;
  std::vector<Hit> hits;
  std::int64_t letters_from = 0;  // the display letters of the blocks
  std::size_t letter_count = 0;
  std::size_t kept = 0;  // the kept pieces [kept, kept_end) it draws, after the position list
  std::size_t kept_end = 0;
  // Large chunks, in huge pages: the display drawn after the position list
  // comes in pieces of about a megabyte, which the output file then takes
  // mostly straight from where they lie rather than through its buffer.
  TextBuffer display{HugeBlocks::kBlockBytes, true};
  MarkerScratch markers;
  std::string ruler;
  bool drawn = false;  // drawn as it was formatted, to wait as text
};

class Run {
 public:
  Run(const PieceScanner& scanner, SequencePieces& load, int output_mode, std::ostream& out,
      const RunOptions& options)
      : scanner_(scanner),
        load_(load),
        mode_(output_mode),
        out_(out),
        before_first_site_(options.spill_memory),
        wait_(options.spill_memory * 8, options.spill_memory * 2, options.spill_memory * 4),
        report_{names_, {}, 16, 0, {}, 1, 1},
        list_(HugeBlocks::kBlockBytes, output_mode == kPositionsAndDisplay) {
    names_.names = scanner.names();
    report_.names = name_cells(names_);
    for (const std::string& name : names_.names)
      report_.longest_name = std::max(report_.longest_name, name.size());
    const std::size_t records = std::max<std::size_t>(scanner.records(), 1);
    records_ = records;
    max_piece_comparisons_ = options.piece_comparisons;
    // A look at the start tells a short sequence from a long one, and one
    // single block from more: no further than that, since nothing else
    // starts before it is done.
    load_.read_until(std::min<std::int64_t>(
        static_cast<std::int64_t>(kReadBytes),
        static_cast<std::int64_t>(options.comparisons_for_threads / records) + kBlockWidth + 1));
    if (load_.ended() && display_shape(load_.known() + 1).last_block < 0) next_block_ = -1;
    const unsigned wanted = options.threads > 0 ? options.threads : available_threads();
    const bool short_input =
        load_.ended() && static_cast<std::size_t>(load_.known()) * records < options.comparisons_for_threads;
    threads_ = short_input ? 1 : wanted;
  }

  unsigned threads() const { return threads_; }

  bool prepare(RunPiece& piece) {
    if (done_) return false;
    piece.first_block = next_block_;
    piece.end_block = next_block_ < 0 ? 0 : next_block_ + blocks_for_next_piece();
    // Enough to know whether the piece ends the display, and to compare its
    // last positions and draw its last letters.
    const std::int64_t needed = kBlockWidth * piece.end_block + kLookahead + load_.skipped() + 1;
    load_.read_until(needed);
    piece.last = false;
    piece.final_position = kNotTheEnd;
    std::int64_t end_start = kBlockWidth * piece.end_block;
    if (load_.ended()) {
      const std::int64_t length = load_.known();
      const DisplayShape shape = display_shape(length + 1);
      if (shape.last_block < piece.end_block) {
        piece.end_block = shape.last_block + 1;
        piece.last = true;
        piece.final_position = length + 1;
        end_start = length;
      }
    }
    piece.first = std::max<std::int64_t>(kBlockWidth * piece.first_block, 0);
    piece.count = static_cast<std::size_t>(std::max<std::int64_t>(end_start - piece.first, 0));
    load_.take(piece.raw, piece.last ? load_.known() : kBlockWidth * piece.end_block, needed);
    next_block_ = piece.end_block;
    done_ = piece.last;
    return true;
  }

  void format(RunPiece& piece) {
    piece.hits.clear();
    const std::string_view chars = load_.window_chars(piece.raw, piece.first, piece.start_chars);
    scanner_.scan(load_.first_fill(), piece.first, chars, piece.count, piece.scratch, piece.hits);
    note_density(piece);
    if (mode_ == kScreenList) return;
    const std::int64_t from = std::max<std::int64_t>(piece.first_block, 0) * kBlockWidth;
    const std::string_view letters = load_.display_letters(
        chars, piece.first, from, from + (piece.end_block - piece.first_block) * per_block(piece),
        piece.start_letters);
    piece.letters_from = from;
    piece.letter_count = letters.size();
    // A display that follows the position list is drawn once the list is
    // written, from the letters kept now and the sites; but where the sites
    // are dense their text is the smaller (the 1 Mb x 500-motif run's is
    // 11 MB against 17 MB of sites), and it is copied in only, not in and
    // out again to be drawn: there the piece is drawn now and waits as text.
    // (Drawing every piece now, while the list is made, measured no faster
    // with 8 threads: the drawing then lengthens the scan by about what it
    // saves after the list.)
    piece.drawn = mode_ != kPositionsAndDisplay || piece.hits.size() * sizeof(Hit) > 2 * letters.size();
    if (piece.drawn) {
      draw(piece, letters);
    } else {
      // With several threads, the kept letters' memory is made a chunk
      // ahead of the pieces that fill it, by one thread at a time (one alone
      // makes it as it fills it).
      if (threads_ > 1)
        wait_.make_room_for_letters(from, from + static_cast<std::int64_t>(letters.size()) + kWaitAhead);
      wait_.keep_letters(from, letters);
    }
  }

  void write(RunPiece& piece) {
    const std::size_t count = piece.hits.size();
    if (mode_ == kScreenList) {
      list_.clear();
      append_list_entries(list_, report_, piece.hits.data(), count, sites_, kScreenEntriesPerLine, true);
      list_.for_each_part([this](std::string_view part) { write_text(out_, part); });
    } else if (mode_ == kPositionsAndDisplay) {
      // The position list goes to the file in large parts, which the file
      // takes without copying most of them (the screen list is shown as it
      // comes).
      append_list_entries(list_, report_, piece.hits.data(), count, sites_, kPositionsPerLine, false);
      if (piece.last || list_.size() >= kListBytes) {
        list_.for_each_part([this](std::string_view part) { write_text(out_, part); });
        list_.clear();
      }
    }
    sites_ += count;
    if (mode_ == kDisplayOnly) {
      if (sites_ > 0) {
        // The display is written once a site has been found, what waited first.
        write_display_before_first_site();
        piece.display.for_each_part([this](std::string_view part) { write_text(out_, part); });
      } else {
        piece.display.for_each_part([this](std::string_view part) {
          before_first_site_.put(before_first_site_bytes_, part.data(), part.size());
          before_first_site_bytes_ += part.size();
        });
      }
    } else if (mode_ == kPositionsAndDisplay) {
      const WaitingPiece kept{piece.first_block, piece.end_block, piece.last, piece.final_position,
                              piece.letters_from, piece.letter_count, 0, 0, false, 0, 0};
      if (piece.drawn) {
        wait_.keep_drawn(kept, piece.display);
      } else {
        wait_.keep_piece(kept, piece.hits);
      }
    }
  }

  // The display of the position list's run, after the list: the kept pieces
  // drawn on every thread and written in order.
  bool prepare_waiting(RunPiece& piece) {
    if (mode_ != kPositionsAndDisplay || sites_ == 0) return false;
    const std::vector<WaitingPiece>& waiting = wait_.pieces();
    if (next_waiting_ == waiting.size()) return false;
    // Several kept pieces to a piece, so that the threads meet less often
    // than once for every piece of the list, but the first alone, which the
    // writing waits for; as many sites as a piece of the list at most, so
    // the pieces in flight stay as small. Pieces drawn already, which are
    // only written, go together, as many as follow each other (their texts
    // too lie one after the other), apart from those still to be drawn.
    const std::size_t wanted = next_waiting_ == 0 ? 0 : kDrawnLetters;
    piece.kept = next_waiting_;
    piece.drawn = waiting[next_waiting_].drawn;
    std::size_t letters = 0;
    std::size_t sites = 0;
    do {
      letters += waiting[next_waiting_].letter_count;
      sites += waiting[next_waiting_].site_count;
      ++next_waiting_;
    } while (next_waiting_ < waiting.size() && waiting[next_waiting_].drawn == piece.drawn &&
             (piece.drawn || (letters < wanted && sites + waiting[next_waiting_].site_count <= kPieceSites)));
    piece.kept_end = next_waiting_;
    return true;
  }

  void draw_waiting(RunPiece& piece) {
    if (piece.drawn) return;
    piece.display.clear();
    for (std::size_t k = piece.kept; k < piece.kept_end; ++k) {
      const WaitingPiece& kept = wait_.pieces()[k];
      piece.first_block = kept.first_block;
      piece.end_block = kept.end_block;
      piece.last = kept.last;
      piece.final_position = kept.final_position;
      wait_.sites_of(kept, piece.hits);
      append_blocks(piece, wait_.letters_of(kept, piece.start_letters));
    }
  }

  void write_waiting(RunPiece& piece) {
    if (piece.kept == 0) write_text(out_, kLineEnd);
    if (piece.drawn) {
      wait_.texts_of(wait_.pieces()[piece.kept], wait_.pieces()[piece.kept_end - 1],
                     [this](std::string_view part) { write_text(out_, part); });
      return;
    }
    piece.display.for_each_part([this](std::string_view part) { write_text(out_, part); });
  }

  void finish() {
    // Text lost on the way (a full disk) leaves the stream telling of it.
    if (mode_ == kPositionsAndDisplay && sites_ > 0 && wait_.failed()) out_.setstate(std::ios_base::badbit);
  }

 private:
  void write_display_before_first_site() {
    if (before_first_site_bytes_ == 0) return;
    std::vector<char> chunk(
        static_cast<std::size_t>(std::min<std::uint64_t>(kReadBytes, before_first_site_bytes_)));
    for (std::uint64_t at = 0; at < before_first_site_bytes_; at += chunk.size()) {
      const auto size =
          static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), before_first_site_bytes_ - at));
      before_first_site_.get(at, chunk.data(), size);
      write_text(out_, std::string_view(chunk.data(), size));
    }
    before_first_site_bytes_ = 0;  // written once: nothing is put after the first site
    // Text lost on the way (a full disk) leaves the stream telling of it.
    if (before_first_site_.failed()) out_.setstate(std::ios_base::badbit);
  }

  static std::int64_t per_block(const RunPiece& piece) {
    return piece.first_block < 0 ? display_shape(piece.final_position).letters_per_block : kBlockWidth;
  }

  void draw(RunPiece& piece, std::string_view letters) {
    piece.display.clear();
    append_blocks(piece, letters);
  }

  void append_blocks(RunPiece& piece, std::string_view letters) {
    append_display_blocks(piece.display, piece.markers, piece.ruler, report_, piece.final_position,
                          piece.first_block, piece.end_block, piece.last, piece.hits, letters,
                          static_cast<std::size_t>(per_block(piece)));
  }

  static constexpr auto kWaitAhead = static_cast<std::int64_t>(HugeBlocks::kBlockBytes);
  static constexpr int kDisplayOnly = 0;
  static constexpr int kScreenList = 1;
  static constexpr int kPositionsAndDisplay = 2;

  // Pieces are sized to hold about kPieceSites sites, from the sites per
  // comparison seen so far: then the pieces in flight hold little however
  // dense the sites. The estimate starts at a site for every comparison,
  // follows any rise at once and halves at most from one piece to the next.
  static constexpr std::uint64_t kPieceSites = std::uint64_t{1} << 15;
  static constexpr std::uint64_t kDensityOne = std::uint64_t{1} << 20;  // a site per comparison
  // The position list is written in parts of at least this many bytes.
  static constexpr std::size_t kListBytes = std::size_t{1} << 20;
  // The display after the list is drawn in pieces of about this many letters.
  static constexpr std::size_t kDrawnLetters = std::size_t{1} << 19;

  std::int64_t blocks_for_next_piece() const {
    const std::uint64_t density =
        std::max<std::uint64_t>(sites_per_comparison_.load(std::memory_order_relaxed), 1);
    const std::uint64_t comparisons =
        std::min<std::uint64_t>(kPieceSites * kDensityOne / density, max_piece_comparisons_);
    return static_cast<std::int64_t>(std::max<std::uint64_t>(1, comparisons / (kBlockWidth * records_)));
  }

  void note_density(const RunPiece& piece) {
    const std::uint64_t comparisons = std::max<std::uint64_t>(piece.count * records_, 1);
    const std::uint64_t seen = piece.hits.size() * kDensityOne / comparisons;
    std::uint64_t estimate = sites_per_comparison_.load(std::memory_order_relaxed);
    const std::uint64_t next = std::max(seen, estimate / 2);
    // Another piece's update may come between; either one will do.
    sites_per_comparison_.compare_exchange_strong(estimate, next, std::memory_order_relaxed);
  }

  const PieceScanner& scanner_;
  SequencePieces& load_;
  int mode_;
  std::ostream& out_;
  WaitingBytes before_first_site_;  // the display before a first site
  std::uint64_t before_first_site_bytes_ = 0;
  DisplayWait wait_;  // the display after the position list
  HitTable names_;    // the names only
  FastReport report_;
  TextBuffer list_;
  std::uint64_t records_ = 1;
  std::uint64_t max_piece_comparisons_ = 1;
  std::atomic<std::uint64_t> sites_per_comparison_{kDensityOne};
  std::int64_t next_block_ = 0;
  bool done_ = false;
  std::size_t sites_ = 0;
  std::size_t next_waiting_ = 0;
  unsigned threads_ = 1;
};

}  // namespace

void scan_and_report(TextReader& motifs, TextReader& sequence, int mismatch_limit, int output_mode,
                     std::ostream& out, const RunOptions& options) {
  const PieceScanner scanner(motifs, mismatch_limit, {options.allow_avx2});
  SequencePieces load(sequence);
  if (scanner.records() == 0 || (load.ended() && load.known() == 0)) {
    load.drain();  // read to the end all the same
    return;
  }
  Run run(scanner, load, output_mode, out, options);
  // The list, then the display that waited for it, on the same threads.
  make_in_order_phases<RunPiece>(
      run.threads(), kPiecesPerThread,
      in_order([&run](RunPiece& piece) { return run.prepare(piece); },
               [&run](RunPiece& piece) { run.format(piece); }, [&run](RunPiece& piece) { run.write(piece); }),
      in_order([&run](RunPiece& piece) { return run.prepare_waiting(piece); },
               [&run](RunPiece& piece) { run.draw_waiting(piece); },
               [&run](RunPiece& piece) { run.write_waiting(piece); }));
  run.finish();
}

}  // namespace zelmor
