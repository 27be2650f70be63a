/*
 * Checks motif and sequence files for places where the interactive programs would skip, cut or
 * misread the text, and prints each as path:line: message. run_check reads a file whole,
 * checked_kind chooses the motif or the sequence checker for it, and the chosen checker returns
 * its findings. Both checkers work on the text that as_read leaves, except for the gzip test,
 * which needs the raw bytes. Any finding or unreadable file makes the exit status a failure, but
 * the remaining files are still checked.
 */
#include "cli/check_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cli/errors.h"
#include "input/char_class.h"
#include "input/motif_reader.h"
#include "input/sequence_window.h"

namespace zelmor::cli {

namespace {

constexpr char kCtrlZ = 26;

// The text as the interactive programs read it: carriage returns dropped, and
// nothing after a Ctrl-Z. Tells whether a Ctrl-Z cut off anything but white space.
std::string as_read(std::string_view text, std::size_t& ctrl_z_line, bool& ctrl_z_hides) {
  std::string out;
  // Stays 0 when there is no Ctrl-Z; callers use it only when ctrl_z_hides is set, which implies a
  // real line number.
  ctrl_z_line = 0;
  ctrl_z_hides = false;
  std::size_t line = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == kCtrlZ) {
      ctrl_z_line = line;
      for (std::size_t j = i + 1; j < text.size(); ++j)
        if (!is_white_space(static_cast<unsigned char>(text[j]))) ctrl_z_hides = true;
      break;
    }
    if (c == '\n') ++line;
    if (c != '\r') out.push_back(c);
  }
  return out;
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  out += text;
  out += '"';
  return out;
}

bool is_nucleotide_or_n(char c) { return std::string_view("ACGTNacgtn").find(c) != std::string_view::npos; }

}  // namespace

// Follows the reader's path through the list: `continue` where a line is passed over, `break`
// where reading would stop. Other findings don't end the look at a line, so one line can yield
// several.
std::vector<Finding> check_motif_text(std::string_view raw) {
  std::vector<Finding> findings;
  std::size_t ctrl_z_line = 0;
  bool ctrl_z_hides = false;
  const std::string text = as_read(raw, ctrl_z_line, ctrl_z_hides);
  std::size_t line_number = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    ++line_number;
    const std::size_t end = text.find('\n', at);
    const bool has_end = end != std::string::npos;
    const std::string_view line = std::string_view(text).substr(at, (has_end ? end : text.size()) - at);
    // Moved on before any check, so that a `continue` goes to the next line and the empty-pattern
    // check below can scan from here for later records.
    at = has_end ? end + 1 : text.size();
    if (!has_end) {
      findings.push_back(
          {line_number, "the last line has no line end, so it is never read: end it with a line feed"});
      break;
    }
    if (line.size() > kMotifPieceChars)
      findings.push_back({line_number, "the line is over " + std::to_string(kMotifPieceChars) +
                                           " characters and is read in pieces, each taken as a record of its "
                                           "own: shorten it"});
    // What one line read takes of it; a zero byte ends its text.
    std::string_view piece = line.substr(0, std::min(line.size(), kMotifPieceChars));
    // Without a zero byte find gives npos, and substr then keeps the whole piece.
    piece = piece.substr(0, piece.find('\0'));
    std::size_t i = 0;
    while (i < piece.size() && !is_punctuation(static_cast<unsigned char>(piece[i]))) ++i;
    if (i == piece.size()) {
      // A line of white space only, or one with nothing before a zero byte, is passed over without
      // a finding.
      bool blank = true;
      for (char c : piece) blank = blank && is_white_space(static_cast<unsigned char>(c));
      if (!blank)
        findings.push_back({line_number,
                            "no punctuation character after the name, so the line is passed over: "
                            "write NAME: PATTERN"});
      continue;
    }
    // Any punctuation ends the name, not just a colon. "box-A: TATA" splits into name "box",
    // pattern "A" and rest ": TATA".
    const std::string_view name = piece.substr(0, i);
    ++i;
    while (i < piece.size() && is_white_space(static_cast<unsigned char>(piece[i]))) ++i;
    const std::size_t pattern_at = i;
    while (i < piece.size() && is_letter(static_cast<unsigned char>(piece[i]))) ++i;
    const std::string_view pattern = piece.substr(pattern_at, i - pattern_at);
    const std::string_view rest = piece.substr(i);
    if (pattern.empty()) {
      // An empty pattern is reported only if something other than white space follows; as the last
      // record it hides nothing.
      bool more = false;
      for (std::size_t j = at; j < text.size(); ++j)
        if (!is_white_space(static_cast<unsigned char>(text[j]))) more = true;
      if (more)
        findings.push_back({line_number,
                            "an empty pattern ends the list here: the records below are never "
                            "read; give the pattern or delete the line"});
      break;
    }
    if (name.size() > kMaxNameChars)
      findings.push_back({line_number, "the name " + quoted(name) + " is over " +
                                           std::to_string(kMaxNameChars) + " characters and is cut to " +
                                           quoted(name.substr(0, kMaxNameChars)) + ": shorten it"});
    if (pattern.size() > kMaxPatternLetters)
      findings.push_back({line_number, "the pattern is over " + std::to_string(kMaxPatternLetters) +
                                           " letters and is cut to " +
                                           quoted(pattern.substr(0, kMaxPatternLetters)) +
                                           ": split it into two motifs"});
    // A punctuation character after the pattern, with letters behind it,
    // means the name itself held punctuation ("box-A: TATA").
    std::size_t p = 0;
    while (p < rest.size() && !is_punctuation(static_cast<unsigned char>(rest[p]))) ++p;
    // When rest has no punctuation, p is rest.size() and q lies past the end; the test of p below
    // must come first to keep rest[q] in range.
    std::size_t q = p + 1;
    while (q < rest.size() && is_white_space(static_cast<unsigned char>(rest[q]))) ++q;
    // For "box-A: TATA", i is 5 and p is 0, so the first i + p characters of the line give the
    // intended name "box-A"; q is 2, the T that shows a pattern follows.
    if (p < rest.size() && q < rest.size() && is_letter(static_cast<unsigned char>(rest[q]))) {
      findings.push_back({line_number, "the name " + quoted(line.substr(0, i + p)) +
                                           " holds punctuation, which ends a name: the line reads as motif " +
                                           quoted(name) + " with pattern " + quoted(pattern) +
                                           "; take the punctuation out of the name"});
    } else {
      // Only letters left behind matter: "X: TATA 12" passes, while "X: TAT AAA" is reported once,
      // as searching only "TAT".
      for (char c : rest)
        if (is_letter(static_cast<unsigned char>(c))) {
          findings.push_back(
              {line_number, "the pattern stops at the first character that is not a letter: only " +
                                quoted(pattern) + " is searched; write the pattern in one piece"});
          break;
        }
    }
    // Each offending letter is listed once, in order of appearance: "TRYR" gives "RY". Letters
    // beyond the cut are left out, since they are not searched at all.
    std::string never;
    for (char c : pattern.substr(0, kMaxPatternLetters))
      if (!is_nucleotide_or_n(c) && never.find(c) == std::string::npos) never.push_back(c);
    if (!never.empty())
      findings.push_back({line_number, "the letters " + quoted(never) +
                                           " never match (only N stands for any nucleotide): write N, or use "
                                           "zelmor scan --iupac"});
  }
  // Placed after the loop so that it is reported however the loop ended.
  if (ctrl_z_hides)
    findings.push_back({ctrl_z_line, "a Ctrl-Z ends the file here, and nothing after it is read: delete it"});
  return findings;
}

std::vector<Finding> check_sequence_text(std::string_view raw) {
  std::vector<Finding> findings;
  // The casts matter: where char is signed, the byte 0x8b is negative and would never equal 0x8b.
  if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0x1f &&
      static_cast<unsigned char>(raw[1]) == 0x8b) {
    findings.push_back(
        {1, "gzip data, which is read as text: decompress it first (gunzip), or use zelmor scan"});
    // Returns at once, because text checks on compressed bytes would give meaningless findings.
    return findings;
  }
  std::size_t ctrl_z_line = 0;
  bool ctrl_z_hides = false;
  const std::string text = as_read(raw, ctrl_z_line, ctrl_z_hides);
  // With a header in front, the checks of the first line are skipped: its characters are not the
  // sequence they are meant for.
  if (!text.empty() && text[0] == '>') {
    findings.push_back({1,
                        "a FASTA header, whose first 21 characters are taken as sequence: delete the header "
                        "line, or use zelmor scan"});
  } else {
    const std::string_view first_line = std::string_view(text).substr(0, text.find('\n'));
    if (!text.empty() && first_line.size() < static_cast<std::size_t>(kWindowPlaces))
      findings.push_back({1, "the first line holds " + std::to_string(first_line.size()) +
                                 " characters, fewer than the " + std::to_string(kWindowPlaces) +
                                 " taken as they stand: join it with the next line"});
    std::string odd;
    const std::string_view first =
        first_line.substr(0, std::min<std::size_t>(first_line.size(), kWindowPlaces));
    for (std::size_t i = 0; i < first.size(); ++i)
      if (!is_letter(static_cast<unsigned char>(first[i]))) {
        // Only the first such column is reported, counted from 1 with carriage returns already
        // dropped.
        findings.push_back({1, "column " + std::to_string(i + 1) +
                                   " is not a letter, yet counts as a sequence position among the first " +
                                   std::to_string(kWindowPlaces) + " characters: delete it"});
        break;
      }
  }
  // Stays false for an empty text, so an empty file gets this finding and no other.
  bool nucleotide = false;
  for (char c : text) nucleotide = nucleotide || kCharTable[static_cast<unsigned char>(c)].nucleotide != 0;
  if (!nucleotide) findings.push_back({1, "no nucleotide (A, C, G or T) at all: is this the sequence file?"});
  if (ctrl_z_hides)
    findings.push_back({ctrl_z_line, "a Ctrl-Z ends the file here, and nothing after it is read: delete it"});
  return findings;
}

// The path's ending, matched in lower case only, outweighs the content. The content decides for
// other names.
CheckedKind checked_kind(std::string_view path, std::string_view text) {
  auto ends_with = [&](std::string_view end) {
    return path.size() >= end.size() && path.substr(path.size() - end.size()) == end;
  };
  if (ends_with(".mtf")) return CheckedKind::motif;
  if (ends_with(".seq")) return CheckedKind::sequence;
  // Sends gzip data to the sequence checker, which reports it as such, before its bytes can be
  // searched for punctuation.
  if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0x1f) return CheckedKind::sequence;
  const std::string_view first_line = text.substr(0, text.find('\n'));
  // The first punctuation character decides: ">r1" is a sequence, "box: TATA" a motif list. A '>'
  // further along the line counts as motif punctuation.
  for (std::size_t i = 0; i < first_line.size(); ++i)
    if (is_punctuation(static_cast<unsigned char>(first_line[i])))
      return i == 0 && first_line[0] == '>' ? CheckedKind::sequence : CheckedKind::motif;
  // No punctuation in the first line, as in bare "ACGT", means a sequence.
  return CheckedKind::sequence;
}

namespace {

// The whole file; false with error_number set when it cannot be read.
bool read_whole(const std::string& path, std::string& text, int& error_number) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error_number = errno;
    return false;
  }
  struct stat info {};
  // Opening a directory read-only can succeed, so it is turned away here with an error of its own.
  // If fstat fails, the read below decides.
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(fd);
    error_number = EISDIR;
    return false;
  }
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal has failed for no lasting reason and is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved before close, which may overwrite errno.
      error_number = errno;
      close(fd);
      return false;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return true;
}

}  // namespace

int run_check(const std::vector<std::string>& files, std::ostream& out, std::ostream& err) {
  // Only ever changed to failure, so a later clean file cannot hide an earlier problem.
  int status = kExitSuccess;
  for (const std::string& path : files) {
    std::string text;
    int error_number = 0;
    if (!read_whole(path, text, error_number)) {
      err << error_line(CliError(kExitFailure, path, errno_text(error_number)));
      status = kExitFailure;
      continue;
    }
    const std::vector<Finding> findings =
        checked_kind(path, text) == CheckedKind::motif ? check_motif_text(text) : check_sequence_text(text);
    for (const Finding& finding : findings)
      out << path << ':' << finding.line << ": " << finding.message << '\n';
    if (!findings.empty()) status = kExitFailure;
  }
  out.flush();
  return status;
}

}  // namespace zelmor::cli
