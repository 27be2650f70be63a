/*
 * Streams an HTML page whose scan sites are packed into text columns inside JSON script blocks.
 * The constructor writes the template up to the records mark, begin_record, add_sites and
 * end_record produce one block per record, and finish fills in the rest with the motif table and
 * the script. add_sites turns a site into a start delta, a fixed-width motif index and a flag
 * digit, and spells out in the odd list what these cannot hold. The columns, count_ and previous_
 * carry over between the batches of one record. Escaping keeps '<' out of ids, letters and motif
 * texts, so none of them can close a script element.
 */
#include "sitemap/site_map.h"

#include <algorithm>
#include <ostream>
#include <stdexcept>

#include "sitemap/assets.h"

namespace zelmor::sitemap {

namespace encoding {

void append_varint(std::string& out, std::uint64_t value) {
  while (value >= 32) {
    // Adding 32 marks that more follows: 1024 gives two zero groups and then 1, written "ggB".
    out += kDigits[32 + (value & 31)];
    value >>= 5;
  }
  out += kDigits[value];
}

void append_signed_varint(std::string& out, std::int64_t value) {
  // Shifting the unsigned form avoids signed overflow. For -3 the shift gives -6, whose complement
  // is 5; for 3 it gives 6.
  const auto v = static_cast<std::uint64_t>(value);
  append_varint(out, value < 0 ? ~(v << 1) : v << 1);
}

void append_fixed(std::string& out, std::uint64_t value, int width) {
  for (int shift = 6 * (width - 1); shift >= 0; shift -= 6) out += kDigits[(value >> shift) & 63];
}

int fixed_width(std::uint64_t count) {
  int width = 1;
  // At each test limit is 64^width. The highest index is count - 1, so 64 values still fit one
  // digit and 65 need two. Stopping at ten digits keeps limit at 2^60, before the product would
  // overflow.
  for (std::uint64_t limit = 64; count > limit && width < 10; limit *= 64) ++width;
  return width;
}

bool is_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The value 4 marks a byte that cannot start a character: a stray continuation byte, 0xc0 or
    // 0xc1, which could only begin overlong forms, or anything from 0xf5 up, which would lie
    // beyond U+10FFFF.
    const std::size_t extra = c < 0x80                ? 0
                              : c >= 0xc2 && c < 0xe0 ? 1
                              : c >= 0xe0 && c < 0xf0 ? 2
                              : c >= 0xf0 && c < 0xf5 ? 3
                                                      : 4;
    // Since i is below the size the subtraction cannot wrap; a remainder no longer than extra
    // means the last character is cut short.
    if (extra == 4 || text.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Decided once for the whole text, so a single bad byte turns every byte from 0x80 up into an
  // escape.
  const bool utf8 = is_utf8(text);
  out += '"';
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7f || (c >= 0x80 && !utf8) || c == '<' || c == '>' || c == '&') {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

std::string letters_under(std::string_view letters, std::int64_t start, std::int64_t end) {
  std::string out;
  if (end < start) return out;
  // The cap limits only the memory taken in advance; a longer range still grows the string as
  // needed.
  out.reserve(static_cast<std::size_t>(std::min<std::int64_t>(end - start + 1, 1 << 20)));
  const auto length = static_cast<std::int64_t>(letters.size());
  for (std::int64_t p = start; p <= end; ++p)
    out += (p >= 1 && p <= length) ? letters[static_cast<std::size_t>(p - 1)] : '.';
  return out;
}

bool reverse_complement(std::string_view text, std::string& out) {
  // Clearing out first means text must not be a view of it. After a false return out holds a
  // partial result, so callers test the return value before using it.
  out.clear();
  out.reserve(text.size());
  for (auto it = text.rbegin(); it != text.rend(); ++it) {
    char c = *it;
    switch (c) {
      case 'A': c = 'T'; break;
      case 'T': c = 'A'; break;
      case 'C': c = 'G'; break;
      case 'G': c = 'C'; break;
      case 'a': c = 't'; break;
      case 't': c = 'a'; break;
      case 'c': c = 'g'; break;
      case 'g': c = 'c'; break;
      case 'N':
      case 'n':
      case '.': break;
      default: return false;
    }
    out += c;
  }
  return true;
}

}  // namespace encoding

namespace {

using namespace encoding;

// Each site's flags: one digit.
constexpr unsigned kMinusStrand = 1;
// Together with the strand and the mismatches these bits reach at most 55, which fits one digit of
// 64.
constexpr unsigned kMatchedReversed = 2;  // matched is the reverse complement of the letters
constexpr unsigned kPatternReversed = 4;  // pattern is the reverse complement of the motif's
constexpr unsigned kOdd = 8;              // end, matched, mismatches and pattern in the odd list
constexpr int kMismatchShift = 4;         // mismatches 0 to 3 in the two top bits

constexpr std::string_view kRecordsMark = "<!-- zelmor:records -->";

void replace_all(std::string& text, std::string_view mark, std::string_view by) {
  // The search resumes behind the inserted text, so a mark inside the replacement is not expanded
  // again and the loop cannot feed itself.
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size()))
    text.replace(at, mark.size(), by);
}

std::string html_escaped(std::string_view text) {
  const bool utf8 = is_utf8(text);
  std::string out;
  for (unsigned char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default:
        // Latin-1 unless the whole text is UTF-8, as in the data blocks.
        if (c >= 0x80 && !utf8) {
          out += "&#" + std::to_string(c) + ';';
        } else if (c < 0x20 && c != '\t') {
          out += ' ';
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

std::string_view page_head() {
  // Without the mark the head is the whole template and the tail is empty.
  const auto at = assets::kPageHtml.find(kRecordsMark);
  return assets::kPageHtml.substr(0, at);
}

std::string_view page_tail() {
  const auto at = assets::kPageHtml.find(kRecordsMark);
  return at == std::string_view::npos ? std::string_view()
                                      : assets::kPageHtml.substr(at + kRecordsMark.size());
}

}  // namespace

SiteMapWriter::SiteMapWriter(std::ostream& out, std::vector<Motif> motifs, PageOptions options)
    : out_(out), motifs_(std::move(motifs)), options_(std::move(options)) {
  std::string head(page_head());
  replace_all(head, "<!-- zelmor:style -->", assets::kPageCss);
  // The title is escaped before it goes in, so it cannot bring along the command mark that is
  // replaced next.
  replace_all(head, "<!-- zelmor:title -->", html_escaped(options_.title));
  replace_all(head, "<!-- zelmor:command -->", html_escaped(options_.command));
  out_ << head;
}

void SiteMapWriter::begin_record(std::string_view id, std::string_view letters) {
  // A record left open is written out first, while its id and letters are still the current ones.
  if (in_record_) end_record();
  in_record_ = true;
  id_ = id;
  letters_ = letters;
  count_ = 0;
  first_ = previous_ = 1;
  starts_.clear();
  motif_digits_.clear();
  flags_.clear();
  odd_.clear();
}

void SiteMapWriter::add_sites(std::span<const Site> sites) {
  if (!in_record_) return;
  // The whole batch is checked before any site is packed, so a throw leaves the columns as they
  // were and the record open.
  for (const Site& site : sites)
    if (site.motif >= motifs_.size()) throw std::out_of_range("site map: motif index out of range");
  const int width = fixed_width(motifs_.size());
  for (const Site& site : sites) {
    const Motif& motif = motifs_[site.motif];
    // The first site sets the base, so its own delta is 0 and a far-off start costs a single digit
    // in the column.
    if (count_ == 0) first_ = previous_ = site.start;
    append_signed_varint(starts_, site.start - previous_);
    previous_ = site.start;
    append_fixed(motif_digits_, site.motif, width);

    unsigned flag = site.strand == '-' ? kMinusStrand : 0;
    // A regular site can be rebuilt from its start, its motif and the record's letters: the end
    // follows from the pattern's length, and two bits hold the mismatches.
    bool regular = site.mismatches >= 0 && site.mismatches <= 3 &&
                   site.end == site.start + static_cast<std::int64_t>(motif.pattern.size()) - 1;
    if (regular) {
      const std::string under = letters_under(letters_, site.start, site.end);
      if (site.matched != under) {
        if (reverse_complement(under, scratch_) && scratch_ == site.matched)
          flag |= kMatchedReversed;
        else
          regular = false;
      }
    }
    // An empty pattern stands for the motif's own and needs no flag.
    if (regular && !site.pattern.empty() && site.pattern != motif.pattern) {
      if (reverse_complement(motif.pattern, scratch_) && scratch_ == site.pattern)
        flag |= kPatternReversed;
      else
        regular = false;
    }
    if (regular) {
      flag |= static_cast<unsigned>(site.mismatches) << kMismatchShift;
    } else {
      // The odd entry carries the texts in full, so the reversal bits gathered so far are dropped
      // and only the strand is kept.
      flag = (flag & kMinusStrand) | kOdd;
      if (!odd_.empty()) odd_ += ',';
      // count_ is still this site's index from 0, which ties the entry to its place in the
      // columns.
      odd_ += '[' + std::to_string(count_) + ',' + std::to_string(site.end) + ',';
      append_json_string(odd_, site.matched);
      odd_ += ',' + std::to_string(site.mismatches) + ',';
      append_json_string(odd_, site.pattern.empty() ? std::string_view(motif.pattern) : site.pattern);
      odd_ += ']';
    }
    flags_ += kDigits[flag];
    ++count_;
  }
}

void SiteMapWriter::end_record() {
  if (!in_record_) return;
  in_record_ = false;
  // A record begun after finish is dropped here, with in_record_ already cleared.
  if (finished_) return;
  std::string block = "<script type=\"application/json\" class=\"zm-record\">{\"id\":";
  append_json_string(block, id_);
  block += ",\"length\":" + std::to_string(letters_.size()) + ",\"count\":" + std::to_string(count_) +
           ",\"first\":" + std::to_string(first_) +
           ",\"width\":" + std::to_string(fixed_width(motifs_.size())) + ",\"letters\":";
  out_ << block;
  block.clear();
  append_json_string(block, letters_);
  out_ << block << ",\"starts\":\"" << starts_ << "\",\"motifs\":\"" << motif_digits_ << "\",\"flags\":\""
       << flags_ << "\",\"odd\":[" << odd_ << "]}</script>\n";
  // Swapping with an empty string releases the memory, which clear() may keep, so a large record
  // does not weigh on the following ones.
  for (std::string* column : {&starts_, &motif_digits_, &flags_, &odd_}) std::string().swap(*column);
}

void SiteMapWriter::add_record(std::string_view id, std::string_view letters, std::span<const Site> sites) {
  begin_record(id, letters);
  add_sites(sites);
  end_record();
}

void SiteMapWriter::finish() {
  if (finished_) return;
  // This must come before finished_ is set, or end_record would drop a record that is still open.
  end_record();
  finished_ = true;
  std::string table = "<script type=\"application/json\" id=\"zm-motifs\">{\"iupac\":";
  table += options_.iupac ? "true" : "false";
  table += ",\"motifs\":[";
  for (std::size_t i = 0; i < motifs_.size(); ++i) {
    if (i) table += ',';
    table += '[';
    append_json_string(table, motifs_[i].name);
    table += ',';
    append_json_string(table, motifs_[i].pattern);
    table += ']';
  }
  table += "]}</script>\n";
  std::string tail(page_tail());
  // The table goes in before the script; its '<' characters from names are escaped, so a motif
  // name cannot pose as the script mark.
  replace_all(tail, "<!-- zelmor:motifs -->", table);
  replace_all(tail, "<!-- zelmor:script -->", assets::kPageJs);
  out_ << tail;
  out_.flush();
}

}  // namespace zelmor::sitemap
