#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/motifs.h"
#include "cli/output.h"

namespace zelmor::cli {

enum class Strand : char { plus = '+', minus = '-' };

// One site as every writer is told of it.
struct FoundSite {
  // 0-based place of the site's first letter on the given strand, and one
  // past its last; with overhangs start may be below 0 and end beyond the
  // sequence.
  std::int64_t start;
  std::int64_t end;
  std::uint32_t motif;  // index in the motif list, in motif-file order
  Strand strand;
  std::uint32_t mismatches;
  std::string_view name;
  std::string_view pattern;  // as the motif list has it, whatever the strand
  // The sequence letters under the site, read along the motif: for a minus
  // site the reverse complement. '.' for a place past an end. Valid only
  // during the call that hands the site over.
  std::string_view matched;
};

// What a writer receives: the record, and a batch of its sites in output
// order (record, position, motif-file order, plus before minus).
struct RecordSites {
  std::string_view id;
  // The record's letters from its place `offset` on: all of them for a
  // format that reads the record as a whole (deg, html); for a format of
  // one line per site, at least those of the batch's sites, and all up to
  // the record's end where a site reaches it.
  std::string_view letters;
  std::int64_t offset = 0;
  // A .seq file's text as read (the interactive display reads it); empty
  // for FASTA and FASTQ records.
  std::string_view seq_text;
  std::span<const FoundSite> sites;
};

struct WriterSettings {
  std::span<const Motif> motifs;
  int mismatch_limit = 2;
  bool overhangs = false;
  bool both_strands = false;
  bool display_only = false;  // deg: the display without the position list
  bool name_records = true;   // deg: a line naming each record before its display
  bool iupac = false;
  std::string command;  // the command line, for formats that show how they were made
};

class SiteWriter {
 public:
  virtual ~SiteWriter() = default;
  virtual void begin_record(const RecordSites& record) { (void)record; }
  // Called with the record's sites one batch at a time, possibly never.
  virtual void add_sites(const RecordSites& batch) = 0;
  virtual void end_record(const RecordSites& record) { (void)record; }
  // After the last record.
  virtual void finish() {}
};

// Whether a format's lines begin with the record's id as made, or are made
// without it, for the writing to put it before each: a record's id longer
// than kLongestIdInLines is not held once per site in the text formatted
// ahead of the writing (a lost line end can turn a header into megabytes).
enum class LineIds { written, left_out };
inline constexpr std::size_t kLongestIdInLines = 128;
inline LineIds line_ids_for(std::string_view id) {
  return id.size() > kLongestIdInLines ? LineIds::left_out : LineIds::written;
}

// The output formats, in the order --help lists them; a new writer joins here.
struct OutputFormat {
  std::string_view name;
  std::string_view summary;
  std::unique_ptr<SiteWriter> (*make)(Output& out, const WriterSettings& settings,
                                      const OutputFormat& format);
  // Settings the format cannot show; empty when it takes them all.
  std::string (*refuses)(const WriterSettings& settings) = nullptr;
  // For a format of one line per site: appends a batch's lines to text. It
  // keeps no state, so batches may be formatted on any thread, and the
  // writer's add_sites writes just these lines (after the header, which the
  // writer writes when it is made).
  void (*lines)(const RecordSites& batch, LineIds ids, std::string& text) = nullptr;
  std::string_view header;
  // With lines: appends the record's id as each of its lines begins with it.
  void (*id_field)(std::string_view id, std::string& text) = nullptr;
};

// Writes lines made without their id (LineIds::left_out), each after id_field.
void write_lines_after_id(Output& out, std::string_view id_field, std::string_view lines);
// Writes a record's lines as the format made them for its id (line_ids_for),
// putting a long id back before each; id_scratch holds it meanwhile.
void write_lines(Output& out, const OutputFormat& format, std::string_view id, std::string_view lines,
                 std::string& id_scratch);

std::span<const OutputFormat> output_formats();
const OutputFormat* find_output_format(std::string_view name);

// The letters under a site, as FoundSite::matched has them, appended to text.
void append_matched(std::string& text, std::string_view letters, std::int64_t start, std::int64_t end,
                    Strand strand);

}  // namespace zelmor::cli
