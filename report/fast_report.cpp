// The lists and the file report for whole genomes. The output is made in
// pieces of a few hundred blocks or some thousands of list entries: they are
// prepared one after another (only that reads the sequence file, and it
// carries the first hit index from block to block), formatted on any thread
// into text of their own, and written in order. The bytes are those of the
// straightforward report in lists.cpp, whose layout rules (report/layout.h),
// ruler and sequence-letter code they share; the marker lines and the lists
// are made again without a call or an allocation per site.

#include "report/fast_report.h"

#include <algorithm>
#include <string_view>

#include "parallel/ordered_pipeline.h"
#include "parallel/tasks.h"
#include "report/report_pieces.h"
#include "report/write_text.h"

namespace zelmor {

namespace {

std::size_t pieces_of(std::size_t items, std::size_t per_piece) {
  return (items + per_piece - 1) / per_piece;
}

// The threads asked for, but no more than there are pieces to share.
unsigned threads_for(const ReportOptions& options, std::size_t pieces) {
  const unsigned wanted = options.threads > 0 ? options.threads : available_threads();
  return static_cast<unsigned>(std::clamp<std::size_t>(pieces, 1, wanted));
}

FastReport report_of(const HitTable& hits, std::int64_t final_position, const ReportOptions& options) {
  std::size_t longest_name = 16;
  for (const std::string& name : hits.names) longest_name = std::max(longest_name, name.size());
  return FastReport{hits,
                    name_cells(hits),
                    longest_name,
                    final_position,
                    display_shape(final_position),
                    std::max<std::size_t>(options.piece_blocks, 1),
                    std::max<std::size_t>(options.piece_sites, 1)};
}

}  // namespace

void list_sites_on_screen_fast(std::ostream& out, const HitTable& hits, const ReportOptions& options) {
  const FastReport report = report_of(hits, 1, options);
  ListPieces list(Piece::Kind::screen, hits.size(), report.piece_sites);
  make_in_order<Piece>(
      threads_for(options, pieces_of(hits.size(), report.piece_sites)),
      [&list](Piece& piece) { return list.next(piece); },
      [&report](Piece& piece) { format_piece(report, piece); },
      [&out](const Piece& piece) {
        piece.text.for_each_part([&out](std::string_view part) { write_text(out, part); });
      });
}

void write_file_report_fast(const HitTable& hits, std::int64_t final_position, TextReader& sequence,
                            std::ostream& out, int output_mode, const ReportOptions& options) {
  if (hits.empty()) return;
  const FastReport report = report_of(hits, final_position, options);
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
