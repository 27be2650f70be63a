// The reports of a SiteStore as one pipeline of pieces: the producer reads
// the store in order, a piece of list entries or of whole display blocks at
// a time (with the blocks' letters from the sequence file), any thread
// formats a piece with the fast report's code, and the pieces are written
// in order.

#include "report/site_store_report.h"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parallel/ordered_pipeline.h"
#include "parallel/tasks.h"
#include "report/display_blocks.h"
#include "report/fast_lists.h"
#include "report/fast_markers.h"
#include "report/fast_report_context.h"
#include "report/layout.h"
#include "report/ruler.h"
#include "report/text_buffer.h"
#include "report/write_text.h"

namespace zelmor {

namespace {

struct StoredPiece {
  enum class Kind { positions, screen, blocks };
  Kind kind = Kind::blocks;
  std::vector<Hit> hits;  // the list's entries, or every site the blocks draw
  std::size_t first_entry = 0;
  bool ends_list = false;
  std::int64_t first_block = 0;
  std::int64_t end_block = 0;  // blocks [first_block, end_block); -1 to 0: the single block
  std::string letters;
  TextBuffer text;
  MarkerScratch markers;
  std::string ruler;
};

class StoredReport {
 public:
  static constexpr int kScreenList = 1;  // the output modes
  static constexpr int kWithList = 2;

  StoredReport(SiteStore& sites, std::int64_t final_position, TextReader* sequence, int output_mode,
               const ReportOptions& options)
      : sites_(sites),
        sequence_(sequence),
        list_(output_mode == kScreenList ? StoredPiece::Kind::screen
              : output_mode == kWithList ? StoredPiece::Kind::positions
                                         : StoredPiece::Kind::blocks),
        report_{names_,
                {},
                16,
                final_position,
                display_shape(final_position),
                std::max<std::size_t>(options.piece_blocks, 1),
                std::max<std::size_t>(options.piece_sites, 1)},
        reader_(sites.read()),
        next_block_(report_.shape.last_block < 0 ? -1 : 0) {
    names_.names = sites.names;
    report_.names = name_cells(names_);
    for (const std::string& name : names_.names)
      report_.longest_name = std::max(report_.longest_name, name.size());
    listing_ = list_ != StoredPiece::Kind::blocks;
    displaying_ = output_mode != kScreenList;
    // Threads only where there is work to share.
    std::size_t pieces = 0;
    if (listing_) pieces += sites.size() / report_.piece_sites + 1;
    if (displaying_) {
      const auto blocks = static_cast<std::size_t>(std::max<std::int64_t>(report_.shape.last_block, 0)) + 1;
      pieces += blocks / report_.piece_blocks + sites.size() / report_.piece_sites + 1;
    }
    const unsigned wanted = options.threads > 0 ? options.threads : available_threads();
    threads_ = static_cast<unsigned>(std::clamp<std::size_t>(pieces, 1, wanted));
  }

  unsigned threads() const { return threads_; }

  bool prepare(StoredPiece& piece) {
    if (listing_) {
      if (next_list_piece(piece)) return sites_.error() == 0;
      listing_ = false;
      if (!displaying_) return false;
      reader_ = sites_.read();  // again from the first site
    }
    // A piece whose sites ran short is not written: the output ends before it.
    return displaying_ && next_blocks(piece) && sites_.error() == 0;
  }

  void format(StoredPiece& piece) const {
    piece.text.clear();
    switch (piece.kind) {
      case StoredPiece::Kind::positions:
        append_list_entries(piece.text, report_, piece.hits.data(), piece.hits.size(), piece.first_entry,
                            kPositionsPerLine, false);
        if (piece.ends_list) piece.text.append(kLineEnd);
        break;
      case StoredPiece::Kind::screen:
        append_list_entries(piece.text, report_, piece.hits.data(), piece.hits.size(), piece.first_entry,
                            kScreenEntriesPerLine, true);
        break;
      case StoredPiece::Kind::blocks:
        append_display_blocks(piece.text, piece.markers, piece.ruler, report_, report_.final_position,
                              piece.first_block, piece.end_block,
                              piece.end_block - 1 == report_.shape.last_block, piece.hits, piece.letters,
                              static_cast<std::size_t>(report_.shape.letters_per_block));
        break;
    }
  }

 private:
  bool next_list_piece(StoredPiece& piece) {
    if (reader_.at_end()) return false;
    piece.kind = list_;
    piece.first_entry = entries_;
    piece.hits.clear();
    while (!reader_.at_end() && piece.hits.size() < report_.piece_sites) {
      piece.hits.push_back(reader_.front());
      reader_.pop();
    }
    entries_ += piece.hits.size();
    piece.ends_list = reader_.at_end();
    return true;
  }

  // Takes the sites block `block` draws: those up to the first beyond its
  // end, or every one left for the single block.
  void take_block_sites(StoredPiece& piece, std::int64_t block) {
    const std::int64_t block_end = kBlockWidth * (block + 1);
    while (!reader_.at_end() && (block < 0 || reader_.front().position <= block_end)) {
      piece.hits.push_back(reader_.front());
      reader_.pop();
    }
  }

  // Up to piece_blocks blocks, fewer once piece_sites sites are taken; a
  // block's sites all stay in its piece.
  bool next_blocks(StoredPiece& piece) {
    const std::int64_t last_block = report_.shape.last_block;
    if (next_block_ > last_block) return false;
    piece.kind = StoredPiece::Kind::blocks;
    piece.hits.clear();
    piece.first_block = next_block_;
    const std::int64_t most =
        next_block_ < 0
            ? 0
            : std::min(next_block_ + static_cast<std::int64_t>(report_.piece_blocks), last_block + 1);
    std::int64_t block = next_block_;
    do {
      take_block_sites(piece, block);
      ++block;
    } while (block < most && piece.hits.size() < report_.piece_sites);
    piece.end_block = block;
    next_block_ = block;
    piece.letters.clear();
    append_sequence_letters(*sequence_, piece.letters,
                            (piece.end_block - piece.first_block) * report_.shape.letters_per_block);
    return true;
  }

  SiteStore& sites_;
  TextReader* sequence_;
  StoredPiece::Kind list_;
  HitTable names_;  // the names only
  FastReport report_;
  SiteStore::Reader reader_;
  bool listing_ = false;
  bool displaying_ = false;
  std::size_t entries_ = 0;
  std::int64_t next_block_;
  unsigned threads_ = 1;
};

void run(StoredReport& report, std::ostream& out) {
  make_in_order<StoredPiece>(
      report.threads(), [&report](StoredPiece& piece) { return report.prepare(piece); },
      [&report](StoredPiece& piece) { report.format(piece); },
      [&out](const StoredPiece& piece) {
        piece.text.for_each_part([&out](std::string_view part) { write_text(out, part); });
      });
}

}  // namespace

void list_sites_on_screen(std::ostream& out, SiteStore& sites, const ReportOptions& options) {
  if (sites.size() == 0) return;
  StoredReport report(sites, 1, nullptr, StoredReport::kScreenList, options);
  run(report, out);
}

void write_file_report(SiteStore& sites, std::int64_t final_position, TextReader& sequence, std::ostream& out,
                       int output_mode, const ReportOptions& options) {
  if (sites.size() == 0) return;  // not even the position list
  StoredReport report(sites, final_position, &sequence, output_mode, options);
  run(report, out);
}

}  // namespace zelmor
