// Golden cases of the report: each tests/report/*.case file holds one
// behaviour, its input (hit table, final position, sequence file, output
// mode) and the exact bytes expected. See tests/report/README.md for the
// format. On a mismatch the actual output is written beside the case as
// <name>.actual, in the case's own format, so `diff x.case x.actual` shows it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "input/text_reader.h"
#include "report/lists.h"
#include "report/markers.h"
#include "report/ruler.h"
#include "report/run_report.h"
#include "scan/hit_table.h"
#include "scan/scan.h"

namespace zelmor {
namespace {

namespace fs = std::filesystem;

// Decodes one content line: \n \r \t \e \\ and \xHH stand for their byte;
// the line's own end is not part of the text. A raw blank or tab at the end
// of a line is refused, since an editor could strip it unseen: write \x20.
std::string decode_line(const std::string& line) {
  if (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
    throw std::runtime_error("blank at the end of a line (write it as \\x20): " + line);
  std::string bytes;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\') {
      bytes += line[i];
      continue;
    }
    if (++i == line.size()) throw std::runtime_error("lone backslash at the end of: " + line);
    switch (line[i]) {
      case 'n': bytes += '\n'; break;
      case 'r': bytes += '\r'; break;
      case 't': bytes += '\t'; break;
      case 'e': bytes += '\x1b'; break;
      case '\\': bytes += '\\'; break;
      case 'x': {
        if (i + 2 >= line.size()) throw std::runtime_error("short \\x escape in: " + line);
        const std::string hex = line.substr(i + 1, 2);
        if (!std::isxdigit(static_cast<unsigned char>(hex[0])) ||
            !std::isxdigit(static_cast<unsigned char>(hex[1])))
          throw std::runtime_error("bad \\x escape in: " + line);
        bytes += static_cast<char>(std::stoi(hex, nullptr, 16));
        i += 2;
        break;
      }
      default: throw std::runtime_error(std::string("unknown escape \\") + line[i] + " in: " + line);
    }
  }
  return bytes;
}

// The inverse, for messages and .actual files: one text line per line of
// output, broken after each run of line feeds and carriage returns.
std::string encode(const std::string& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    const bool last = i + 1 == bytes.size();
    switch (c) {
      case '\n': text += "\\n"; break;
      case '\r': text += "\\r"; break;
      case '\t': text += "\\t"; break;
      case 27: text += "\\e"; break;
      case '\\': text += "\\\\"; break;
      default:
        if (c < 32 || c > 126 || (c == ' ' && last)) {
          static const char kHex[] = "0123456789abcdef";
          text += "\\x";
          text += kHex[c >> 4];
          text += kHex[c & 15];
        } else {
          text += static_cast<char>(c);
        }
    }
    const bool line_end = c == '\n' || c == '\r';
    const bool next_line_end = !last && (bytes[i + 1] == '\n' || bytes[i + 1] == '\r');
    if (line_end && !next_line_end) text += '\n';
  }
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text;
}

struct GoldenCase {
  std::string call;  // report, screen, ruler, markers, or scan (a scan, then its report)
  int mode = 0;
  std::optional<std::int64_t> final_position;
  std::optional<std::int64_t> block;
  std::size_t first = 0;
  std::optional<std::size_t> next;  // markers: the index the call must return
  HitTable hits;
  int limit = 0;       // scan: the mismatch limit
  std::string motifs;  // scan: the motif file's bytes
  std::string sequence;
  std::string expected;
  std::string head;  // the file up to and including "expect:", for the .actual file
};

std::int64_t parse_number(const std::string& text, const std::string& what) {
  std::size_t used = 0;
  const long long n = std::stoll(text, &used);
  if (used != text.size()) throw std::runtime_error("bad number for " + what + ": " + text);
  return n;
}

GoldenCase parse_case(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path.string());
  GoldenCase c;
  std::string section;
  std::string line;
  while (std::getline(file, line)) {
    if (section != "expect") c.head += line + "\n";
    const bool header = line == "hits:" || line == "motifs:" || line == "sequence:" || line == "expect:";
    if (header && section != "expect") {
      section = line.substr(0, line.size() - 1);
      continue;
    }
    if (section == "motifs" || section == "sequence" || section == "expect") {
      (section == "expect" ? c.expected : section == "motifs" ? c.motifs : c.sequence) += decode_line(line);
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    if (section == "hits") {
      const std::size_t blank = line.find(' ');
      if (blank == std::string::npos) throw std::runtime_error("hit without a name: " + line);
      const std::string name = decode_line(line.substr(blank + 1));
      auto known = std::find(c.hits.names.begin(), c.hits.names.end(), name);
      if (known == c.hits.names.end()) known = c.hits.names.insert(known, name);
      c.hits.sites.push_back({parse_number(line.substr(0, blank), "a hit position"),
                              static_cast<std::uint32_t>(known - c.hits.names.begin())});
      continue;
    }
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos) throw std::runtime_error("not a field: " + line);
    const std::string key = line.substr(0, colon);
    const std::string value = line.substr(colon + 2);
    if (key == "call") {
      c.call = value;
    } else if (key == "mode") {
      c.mode = static_cast<int>(parse_number(value, key));
    } else if (key == "final") {
      c.final_position = parse_number(value, key);
    } else if (key == "limit") {
      c.limit = static_cast<int>(parse_number(value, key));
    } else if (key == "block") {
      c.block = parse_number(value, key);
    } else if (key == "first") {
      c.first = static_cast<std::size_t>(parse_number(value, key));
    } else if (key == "next") {
      c.next = static_cast<std::size_t>(parse_number(value, key));
    } else {
      throw std::runtime_error("unknown field: " + key);
    }
  }
  if (section != "expect") throw std::runtime_error("no expect: section in " + path.string());
  return c;
}

// Runs the case's call; for markers also checks the returned index. The
// lists and the file report share out their work as `options` say.
std::string run_case(const GoldenCase& c, const ReportOptions& options = {}) {
  std::ostringstream out;
  if (c.call == "report") {
    if (!c.final_position) throw std::runtime_error("report case without final:");
    std::stringbuf file(c.sequence);
    TextReader sequence(file);
    write_file_report(c.hits, *c.final_position, sequence, out, c.mode, options);
  } else if (c.call == "screen") {
    list_sites_on_screen(out, c.hits, options);
  } else if (c.call == "ruler") {
    if (!c.final_position || !c.block) throw std::runtime_error("ruler case needs final: and block:");
    write_ruler_line(*c.final_position, out, *c.block);
  } else if (c.call == "markers") {
    if (!c.block || !c.next) throw std::runtime_error("markers case needs block: and next:");
    const std::size_t next = write_marker_lines(out, c.hits, *c.block, c.first);
    EXPECT_EQ(next, *c.next) << "index returned by the marker lines";
  } else if (c.call == "scan") {
    // As the driver runs it: no report without a site, the screen list in
    // mode 1, otherwise the file report over the rewound sequence file.
    std::stringbuf motif_file(c.motifs);
    std::stringbuf sequence_file(c.sequence);
    TextReader motifs(motif_file);
    TextReader sequence(sequence_file);
    const ScanResult result = scan_for_sites(motifs, sequence, c.limit);
    if (result.hit_count() > 0) {
      if (c.mode == 1) {
        list_sites_on_screen(out, result.table, options);
      } else {
        sequence.rewind();
        write_file_report(result.table, result.final_position, sequence, out, c.mode, options);
      }
    }
    // The programs' one-pass run gives the same bytes.
    std::stringbuf motif_file_again(c.motifs);
    std::stringbuf sequence_file_again(c.sequence);
    TextReader motifs_again(motif_file_again);
    TextReader sequence_again(sequence_file_again);
    std::ostringstream one_pass;
    scan_and_report(motifs_again, sequence_again, c.limit, c.mode, one_pass);
    EXPECT_EQ(one_pass.str(), out.str()) << "the one-pass run";
  } else {
    throw std::runtime_error("unknown call: " + c.call);
  }
  return out.str();
}

fs::path case_folder() { return fs::path(ZELMOR_SOURCE_DIR) / "tests" / "report"; }

std::vector<fs::path> case_files() {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(case_folder(), error))
    if (entry.path().extension() == ".case") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

class ReportGolden : public testing::TestWithParam<fs::path> {};

TEST_P(ReportGolden, MatchesExpectedBytes) {
  const fs::path& path = GetParam();
  fs::path actual_path = path;
  actual_path.replace_extension(".actual");
  GoldenCase c;
  std::string actual;
  try {
    c = parse_case(path);
    actual = run_case(c);
  } catch (const std::exception& error) {
    FAIL() << path.string() << ": " << error.what();
  }
  if (actual == c.expected) {
    fs::remove(actual_path);
    return;
  }
  std::size_t at = 0;
  while (at < actual.size() && at < c.expected.size() && actual[at] == c.expected[at]) ++at;
  std::ofstream(actual_path, std::ios::binary) << c.head << encode(actual);
  ADD_FAILURE() << path.string() << ": output differs from byte " << at << " on (expected "
                << c.expected.size() << " bytes, got " << actual.size() << ")\n--- expected\n"
                << encode(c.expected) << "--- actual\n"
                << encode(actual) << "--- see: diff " << path.string() << " " << actual_path.string();
}

// The cases of the lists and the file report, which share out their work.
std::vector<fs::path> list_and_report_case_files() {
  std::vector<fs::path> files;
  for (const fs::path& path : case_files()) {
    try {
      const std::string call = parse_case(path).call;
      if (call == "report" || call == "screen" || call == "scan") files.push_back(path);
    } catch (const std::exception&) {
      files.push_back(path);  // let the test say what is wrong with it
    }
  }
  return files;
}

class ReportGoldenShared : public testing::TestWithParam<fs::path> {};

// The same bytes whatever the threads and however small the pieces of work:
// every block, and every list entry, a piece of its own, and pieces that end
// on every site count.
TEST_P(ReportGoldenShared, SameBytesForEveryShareOfTheWork) {
  GoldenCase c;
  try {
    c = parse_case(GetParam());
  } catch (const std::exception& error) {
    FAIL() << GetParam().string() << ": " << error.what();
  }
  struct Share {
    unsigned threads;
    std::size_t piece_blocks;
    std::size_t piece_sites;
  };
  const Share shares[] = {{1, 1, 1}, {1, 2, 3}, {2, 1, 1}, {3, 2, 2}, {8, 1, 5}, {4, 256, 1u << 15}};
  for (const Share& share : shares) {
    ReportOptions options;
    options.threads = share.threads;
    options.piece_blocks = share.piece_blocks;
    options.piece_sites = share.piece_sites;
    EXPECT_EQ(encode(run_case(c, options)), encode(c.expected))
        << GetParam().string() << ": threads " << share.threads << ", pieces of " << share.piece_blocks
        << " blocks / " << share.piece_sites << " sites";
  }
}

std::string case_name(const testing::TestParamInfo<fs::path>& info) {
  std::string name = info.param.stem().string();
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportGolden, testing::ValuesIn(case_files()), case_name);
INSTANTIATE_TEST_SUITE_P(Cases, ReportGoldenShared, testing::ValuesIn(list_and_report_case_files()),
                         case_name);

TEST(ReportGoldenFolder, HoldsCaseFiles) {
  EXPECT_FALSE(case_files().empty()) << "no .case file in " << case_folder().string();
}

TEST(ReportGoldenFormat, EscapesRoundTripAndBadLinesAreRefused) {
  const std::string bytes = std::string("a\\b\te\x1b\x01\xff") + "\n\r\n\nnext line\n\rend ";
  std::istringstream lines(encode(bytes));
  std::string decoded;
  for (std::string line; std::getline(lines, line);) decoded += decode_line(line);
  EXPECT_EQ(decoded, bytes);
  EXPECT_EQ(decode_line("1, A  \\x20"), "1, A   ");
  for (const char* bad : {"trailing blank ", "tab\t", "lone\\", "\\q", "\\x4", "\\xzz"})
    EXPECT_THROW(decode_line(bad), std::runtime_error) << bad;
}

}  // namespace
}  // namespace zelmor
