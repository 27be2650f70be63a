#include "cli/site_writer.h"

#include <algorithm>
#include <charconv>
#include <ostream>
#include <streambuf>

#include "cli/view_buf.h"
#include "input/text_reader.h"
#include "report/lists.h"
#include "report/write_text.h"
#include "scan/hit_table.h"
#include "sitemap/site_map.h"

namespace zelmor::cli {

namespace {

// The characters of a number in a line at most (an int64's with its sign).
constexpr std::size_t kMostDigits = 20;

// A text field for a tab-separated line: control characters become blanks,
// so a field can neither split its line nor its columns.
void append_field(std::string& line, std::string_view text) {
  for (char c : text) line.push_back(static_cast<unsigned char>(c) < 32 ? ' ' : c);
}

// The id as a TSV or BED line begins with it.
void field_id(std::string_view id, std::string& text) { append_field(text, id); }

// The part of a site inside the sequence, as BED and GFF3 show it.
bool clip(const RecordSites& record, const FoundSite& site, std::int64_t& start, std::int64_t& end) {
  start = std::max<std::int64_t>(site.start, 0);
  end = std::min<std::int64_t>(site.end, record.offset + static_cast<std::int64_t>(record.letters.size()));
  return start < end;
}

// append_field's bytes stored at `to`, which has room for them; gives
// their end.
char* put_field(char* to, std::string_view text) {
  for (char c : text) *to++ = static_cast<unsigned char>(c) < 32 ? ' ' : c;
  return to;
}

char* put_number(char* to, std::int64_t n) { return std::to_chars(to, to + kMostDigits, n).ptr; }

void tsv_lines(const RecordSites& batch, LineIds ids, std::string& line) {
  const std::string_view id = ids == LineIds::written ? batch.id : std::string_view();
  // Room for the longest lines the sites can make, so that each byte is
  // stored without a check of its own: most of a site's cost is there.
  std::size_t most = 0;
  for (const FoundSite& site : batch.sites)
    most += id.size() + site.name.size() + site.pattern.size() + site.matched.size() + 3 * kMostDigits + 9;
  const std::size_t from = line.size();
  line.resize(from + most);
  char* to = line.data() + from;
  for (const FoundSite& site : batch.sites) {
    to = put_field(to, id);
    *to++ = '\t';
    to = put_number(to, site.start + 1);
    *to++ = '\t';
    to = put_number(to, site.end);
    *to++ = '\t';
    *to++ = static_cast<char>(site.strand);
    *to++ = '\t';
    to = put_field(to, site.name);
    *to++ = '\t';
    to = std::copy(site.pattern.begin(), site.pattern.end(), to);
    *to++ = '\t';
    to = put_field(to, site.matched);
    *to++ = '\t';
    to = put_number(to, site.mismatches);
    *to++ = '\n';
  }
  line.resize(static_cast<std::size_t>(to - line.data()));
}

void bed_lines(const RecordSites& batch, LineIds ids, std::string& line) {
  for (const FoundSite& site : batch.sites) {
    std::int64_t start = 0, end = 0;
    if (!clip(batch, site, start, end)) continue;
    if (ids == LineIds::written) field_id(batch.id, line);
    line += '\t';
    append_number(line, start);
    line += '\t';
    append_number(line, end);
    line += '\t';
    if (site.name.empty()) line += '.';
    append_field(line, site.name);
    line += '\t';
    append_number(line, site.mismatches);
    line += '\t';
    line += static_cast<char>(site.strand);
    line += '\n';
  }
}

// GFF3 escapes with %XX every byte that would end or split a column or an
// attribute; `keep` lists what else may stand as it is.
void append_escaped(std::string& line, std::string_view text, bool seqid) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    bool plain = c > 32 && c < 127 && c != '%' && c != ';' && c != '=' && c != '&' && c != ',';
    if (seqid)
      plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              std::string_view(".:^*$@!+_?-|").find(ch) != std::string_view::npos;
    else if (c == ' ')
      plain = true;
    if (plain) {
      line.push_back(ch);
    } else {
      line.push_back('%');
      line.push_back(kHex[c >> 4]);
      line.push_back(kHex[c & 15]);
    }
  }
}

void gff3_id(std::string_view id, std::string& text) { append_escaped(text, id, true); }

void gff3_lines(const RecordSites& batch, LineIds ids, std::string& line) {
  for (const FoundSite& site : batch.sites) {
    std::int64_t start = 0, end = 0;
    if (!clip(batch, site, start, end)) continue;
    if (ids == LineIds::written) gff3_id(batch.id, line);
    line += "\tzelmor\tnucleotide_motif\t";
    append_number(line, start + 1);
    line += '\t';
    append_number(line, end);
    line += "\t.\t";
    line += static_cast<char>(site.strand);
    line += "\t.\t";
    if (!site.name.empty()) {
      line += "Name=";
      append_escaped(line, site.name, false);
      line += ';';
    }
    line += "pattern=";
    line += site.pattern;
    line += ";mismatches=";
    append_number(line, site.mismatches);
    line += '\n';
  }
}

// A format of one text line per site: its header, then the lines of each
// batch as the format's lines function makes them.
class LineWriter : public SiteWriter {
 public:
  LineWriter(Output& out, const OutputFormat& format) : out_(out), format_(format) {
    out_.write(format_.header);
  }
  void add_sites(const RecordSites& batch) override {
    line_.clear();
    format_.lines(batch, line_ids_for(batch.id), line_);
    write_lines(out_, format_, batch.id, line_, id_);
  }

 private:
  Output& out_;
  const OutputFormat& format_;
  std::string line_, id_;
};

// Lets the interactive programs' report write into an Output. A failed write
// leaves the stream bad; the Output keeps the failure for its next call.
class OutputStreambuf : public std::streambuf {
 public:
  explicit OutputStreambuf(Output& out) : out_(out) {}

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    try {
      out_.write(std::string_view(s, static_cast<std::size_t>(n)));
      return n;
    } catch (...) {
      return 0;
    }
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
  }

 private:
  Output& out_;
};

// The interactive programs' output file, one display per record.
class DegWriter : public SiteWriter {
 public:
  DegWriter(Output& out, const WriterSettings& settings) : out_(out), settings_(settings) {
    for (const Motif& motif : settings.motifs) names_.push_back(motif.name);
  }
  void begin_record(const RecordSites& record) override {
    table_ = HitTable{};
    table_.names = names_;
    if (settings_.name_records) {
      std::string line = ">";
      line += record.id;
      line += "\n\r";
      out_.write(line);
    }
  }
  void add_sites(const RecordSites& batch) override {
    for (const FoundSite& site : batch.sites)
      table_.sites.push_back({std::max<std::int64_t>(site.start + 1, 1), site.motif});
  }
  void end_record(const RecordSites& record) override {
    // The interactive scan records a motif's sites that hang off the left
    // end at position 1, largest overhang first, before the next motif's.
    auto first_later = std::find_if(table_.sites.begin(), table_.sites.end(),
                                    [](const Hit& hit) { return hit.position > 1; });
    std::stable_sort(table_.sites.begin(), first_later,
                     [](const Hit& a, const Hit& b) { return a.name < b.name; });
    const std::string_view text = record.seq_text.empty() ? record.letters : record.seq_text;
    ViewBuf text_buf(text);
    TextReader sequence(text_buf);
    OutputStreambuf out_buf(out_);
    std::ostream out(&out_buf);
    const std::int64_t final_position = static_cast<std::int64_t>(record.letters.size()) + 1;
    write_file_report(table_, final_position, sequence, out, settings_.display_only ? 0 : 2);
    // The display's last line has no line end; the next record's name must
    // not join it.
    if (settings_.name_records && !table_.empty()) out_.write("\n\r");
    table_ = HitTable{};
    if (out_.failed()) out_.flush();  // throws the failure
  }

 private:
  Output& out_;
  const WriterSettings& settings_;
  std::vector<std::string> names_;
  HitTable table_;
};

// The HTML site map, written as the records and their batches of sites arrive.
class HtmlWriter : public SiteWriter {
 public:
  HtmlWriter(Output& out, const WriterSettings& settings) : out_(out), buffer_(out), stream_(&buffer_) {
    std::vector<sitemap::Motif> motifs;
    for (const Motif& motif : settings.motifs) motifs.push_back({motif.name, motif.pattern});
    sitemap::PageOptions options;
    options.command = settings.command;
    options.iupac = settings.iupac;
    page_ = std::make_unique<sitemap::SiteMapWriter>(stream_, std::move(motifs), std::move(options));
    check();
  }
  void begin_record(const RecordSites& record) override { page_->begin_record(record.id, record.letters); }
  void add_sites(const RecordSites& batch) override {
    // The page packs each site at once, so the batch's texts need not outlive the call.
    sites_.clear();
    for (const FoundSite& site : batch.sites)
      sites_.push_back({site.start + 1,
                        site.end,
                        site.motif,
                        static_cast<char>(site.strand),
                        static_cast<int>(site.mismatches),
                        site.matched,
                        {}});
    page_->add_sites(sites_);
  }
  void end_record(const RecordSites&) override {
    page_->end_record();
    check();
  }
  void finish() override {
    page_->finish();
    stream_.flush();
    check();
  }

 private:
  void check() {
    if (out_.failed()) out_.flush();  // throws the failure
  }

  Output& out_;
  OutputStreambuf buffer_;
  std::ostream stream_;
  std::unique_ptr<sitemap::SiteMapWriter> page_;
  std::vector<sitemap::Site> sites_;
};

std::unique_ptr<SiteWriter> make_html(Output& out, const WriterSettings& settings, const OutputFormat&) {
  return std::make_unique<HtmlWriter>(out, settings);
}

std::string deg_refuses(const WriterSettings& settings) {
  if (settings.both_strands) return "-f deg shows one strand: use -s plus";
  return {};
}

std::unique_ptr<SiteWriter> make_lines(Output& out, const WriterSettings&, const OutputFormat& format) {
  return std::make_unique<LineWriter>(out, format);
}

std::unique_ptr<SiteWriter> make_deg(Output& out, const WriterSettings& settings, const OutputFormat&) {
  return std::make_unique<DegWriter>(out, settings);
}

const OutputFormat kFormats[] = {
    {"tsv", "a header line, then one tab-separated line per site (1-based, inclusive)", make_lines, nullptr,
     tsv_lines, "seqid\tstart\tend\tstrand\tmotif\tpattern\tmatched\tmismatches\n", field_id},
    {"bed", "BED6: 0-based start, end, motif, mismatches, strand", make_lines, nullptr, bed_lines, "",
     field_id},
    {"gff3", "GFF3 features of type nucleotide_motif (1-based, inclusive)", make_lines, nullptr, gff3_lines,
     "##gff-version 3\n", gff3_id},
    {"deg", "the interactive programs' output file: position list and graphical display", make_deg,
     deg_refuses, nullptr, ""},
    {"html", "a self-contained HTML page that draws the sites of every record", make_html, nullptr, nullptr,
     ""},
};

}  // namespace

std::span<const OutputFormat> output_formats() { return kFormats; }

const OutputFormat* find_output_format(std::string_view name) {
  for (const OutputFormat& format : kFormats)
    if (format.name == name) return &format;
  return nullptr;
}

void write_lines_after_id(Output& out, std::string_view id_field, std::string_view lines) {
  while (!lines.empty()) {
    const std::size_t end = lines.find('\n');
    const std::size_t size = end == std::string_view::npos ? lines.size() : end + 1;
    out.write(id_field);
    out.write(lines.substr(0, size));
    lines.remove_prefix(size);
  }
}

void write_lines(Output& out, const OutputFormat& format, std::string_view id, std::string_view lines,
                 std::string& id_scratch) {
  if (line_ids_for(id) == LineIds::written) {
    out.write(lines);
    return;
  }
  id_scratch.clear();
  format.id_field(id, id_scratch);
  write_lines_after_id(out, id_scratch, lines);
}

void append_matched(std::string& text, std::string_view letters, std::int64_t start, std::int64_t end,
                    Strand strand) {
  if (end <= start) return;
  const std::int64_t size = static_cast<std::int64_t>(letters.size());
  const auto letter = [&](std::int64_t at) {
    return at < 0 || at >= size ? '.' : letters[static_cast<std::size_t>(at)];
  };
  const std::size_t from = text.size();
  text.resize(from + static_cast<std::size_t>(end - start));
  char* to = text.data() + from;
  if (strand == Strand::plus) {
    for (std::int64_t at = start; at < end; ++at) *to++ = letter(at);
  } else {
    for (std::int64_t at = end - 1; at >= start; --at) *to++ = complement_letter(letter(at));
  }
}

}  // namespace zelmor::cli
