#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A self-contained HTML page that draws the sites of a scan: an overview per
// record and a detail view of the letters with a box above each site.
namespace zelmor::sitemap {

struct Motif {
  std::string name;
  std::string pattern;
};

// One site, in the coordinates of the tab-separated output: 1-based and
// inclusive; start may lie below 1 and end beyond the record when the site
// hangs off an end.
struct Site {
  std::int64_t start = 1;
  std::int64_t end = 1;
  std::uint32_t motif = 0;  // index into the page's motif list
  char strand = '+';        // '+' or '-'
  int mismatches = 0;
  std::string_view matched;  // the letters under the site, '.' past an end
  std::string_view pattern;  // empty: the motif's pattern
};

struct PageOptions {
  std::string title = "zelmor site map";
  std::string command;  // how the page was made, shown under the title
  bool iupac = false;   // pattern letters R Y S W K M B D H V match their sets
};

// Writes the page as records arrive: the head and the controls at once, one
// data block per record, the motif table and the script at finish(). Nothing
// is kept between records, so memory follows the largest record. Write
// errors are left on the stream for the caller to see.
class SiteMapWriter {
 public:
  SiteMapWriter(std::ostream& out, std::vector<Motif> motifs, PageOptions options);
  SiteMapWriter(const SiteMapWriter&) = delete;
  SiteMapWriter& operator=(const SiteMapWriter&) = delete;

  // A record's sites arrive between begin_record and end_record, in batches,
  // best in order of start (the page sorts them when they are not; ties are
  // drawn in the order given). id and letters must stay valid until
  // end_record; a site's texts only during the call that gives it. A motif
  // index outside the motif list throws std::out_of_range.
  void begin_record(std::string_view id, std::string_view letters);
  void add_sites(std::span<const Site> sites);
  void end_record();

  // The three at once.
  void add_record(std::string_view id, std::string_view letters, std::span<const Site> sites);

  // Ends the page; records added after this are not shown.
  void finish();

 private:
  std::ostream& out_;
  std::vector<Motif> motifs_;
  PageOptions options_;
  bool finished_ = false;
  bool in_record_ = false;
  // The record being written: its sites packed as they arrive.
  std::string_view id_, letters_;
  std::size_t count_ = 0;
  std::int64_t first_ = 1, previous_ = 1;
  std::string starts_, motif_digits_, flags_, odd_, scratch_;
};

// The pieces of the page's data encoding, shared with the tests.
namespace encoding {

// 64 characters that need no escaping in JSON, HTML or a script block.
inline constexpr std::string_view kDigits =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A non-negative number in groups of five bits, lowest first; a digit of 32
// or more says another group follows.
void append_varint(std::string& out, std::uint64_t value);

// A signed number as a varint of 2v (v >= 0) or -2v - 1 (v < 0).
void append_signed_varint(std::string& out, std::int64_t value);

// A number below 64^width in exactly width digits, highest first.
void append_fixed(std::string& out, std::uint64_t value, int width);

// The digits needed to write every value below count (at least one).
int fixed_width(std::uint64_t count);

// Whether text is UTF-8 throughout.
bool is_utf8(std::string_view text);

// A JSON string literal that is also safe inside a script element: '<', '>'
// and '&' are escaped; bytes above 127 stand as they are when the text is
// UTF-8, and are read as Latin-1 otherwise.
void append_json_string(std::string& out, std::string_view text);

// The letters of [start, end] of a record as the tab-separated output writes
// them: '.' for a place outside the record.
std::string letters_under(std::string_view letters, std::int64_t start, std::int64_t end);

// The reverse complement of text (A C G T N either case, '.' kept); false
// when text holds another character.
bool reverse_complement(std::string_view text, std::string& out);

}  // namespace encoding

}  // namespace zelmor::sitemap
