#include "cli/sequence_source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <tuple>

#include "cli/errors.h"
#include "cli/letter_chunks.h"
#include "tests/support/letter_runs.h"
#include "tests/support/zlib_streams.h"

namespace zelmor::cli {
namespace {

TEST(SeqFileLetters, TheCharactersThatEnterTheWindow) {
  const struct {
    std::string text;
    std::string want;
  } cases[] = {
      // The first 21 as they stand, then letters only.
      {"ACGT ACGT,ACGT-ACGT12AC\nGT 9 tt\n", "ACGT ACGT,ACGT-ACGT12ACGTtt"},
      // A short first line: its line feed dropped, letters fill the rest.
      {"ACG\nT-T\nGG\n", "ACGTTGG"},
      {"AC\r\nGT\r\n", "ACGT"},
      {"ACGTACGTACGTACGTACGTACGT\x1a"
       "CCCC",
       "ACGTACGTACGTACGTACGTACGT"},
      {"", ""},
      {std::string("AB\0D", 4) + "EFGHIJKLMNOPQRSTUVWXYZ",
       std::string("AB\0D", 4) + "EFGHIJKLMNOPQRSTUVWXYZ"},
  };
  for (const auto& c : cases) EXPECT_EQ(seq_file_letters(c.text), c.want) << c.text;
}

TEST(SeqFileId, FileNameWithoutFolderAndExtension) {
  EXPECT_EQ(seq_file_id("data/lambda.seq"), "lambda");
  EXPECT_EQ(seq_file_id("lambda.seq.gz"), "lambda");
  EXPECT_EQ(seq_file_id("plain"), "plain");
  EXPECT_EQ(seq_file_id("-"), "stdin");
}

class TempFile {
 public:
  explicit TempFile(const std::string& bytes) {
    char name[] = "/tmp/zelmor-source-XXXXXX";
    const int fd = mkstemp(name);
    path_ = name;
    std::ofstream(path_, std::ios::binary) << bytes;
    close(fd);
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::vector<SequenceRecord> read_all(const std::string& bytes, InputFormat format = InputFormat::automatic,
                                     unsigned threads = 1) {
  TempFile file(bytes);
  SequenceSource source(file.path(), format, threads);
  std::vector<SequenceRecord> records;
  SequenceRecord record;
  while (source.next(record)) records.push_back(record);
  EXPECT_GE(source.share_read(), 0.0);
  return records;
}

TEST(SequenceSource, FastaRecords) {
  const auto records = read_all("\n>one first\nAC GT\nac\tgt\r\n\n>two\n>three x\nNNNN\n");
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].id, "one");
  EXPECT_EQ(records[0].letters, "ACGTacgt");
  EXPECT_EQ(records[1].id, "two");
  EXPECT_EQ(records[1].letters, "");
  EXPECT_EQ(records[2].letters, "NNNN");
  EXPECT_TRUE(records[2].seq_text.empty());
}

TEST(SequenceSource, WhiteSpaceAnywhereInALineIsDropped) {
  // Every place within and after the first words of eight bytes, and the last.
  const std::string line = "ACGTACGTACGTACGTACG";
  for (const char blank : {' ', '\t', '\v', '\f'}) {
    for (std::size_t at = 0; at <= line.size(); ++at) {
      std::string with = line;
      with.insert(at, 1, blank);
      const auto records = read_all(">r\n" + with + "\n");
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0].letters, line) << "blank " << int(blank) << " at " << at;
    }
  }
  // Bytes just above the blanks, and high ones, are kept.
  const auto kept = read_all(
      ">r\nAC!\xe9\x80GT\xff"
      "ACGTACGTA\n");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].letters,
            "AC!\xe9\x80GT\xff"
            "ACGTACGTA");
}

// The FASTA rules, line by line: a line that begins with '>' starts a
// record, its first word is the id, and the letters are the record's other
// lines without their white space; lines before the first record are skipped.
struct LineRecord {
  std::string id, letters;
};
std::vector<LineRecord> fasta_by_lines(const std::string& text) {
  std::vector<LineRecord> records;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line[0] == '>') {
      records.emplace_back();
      records.back().id = line.substr(1, line.find_first_of(" \t\r\v\f", 1) - 1);
    } else if (!records.empty()) {
      for (char c : line)
        if (!std::isspace(static_cast<unsigned char>(c))) records.back().letters += c;
    }
  }
  return records;
}

// Several megabytes of FASTA, so that headers, lines and line ends fall on
// every side of the reader's buffer ends: lines from empty to longer than a
// buffer, CRLF, blanks, '>' inside a line, a last line without its end.
std::string random_fasta(std::uint32_t seed) {
  std::mt19937 rng(seed);
  const auto below = [&rng](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  std::string text = seed == 3 ? "" : "ignored\n\n";
  while (text.size() < (std::size_t{3} << 20)) {
    const std::size_t kind = below(40);
    std::string line;
    if (kind == 0) {
      line = ">r" + std::to_string(text.size()) + (below(2) ? " a comment\twith blanks" : "");
      if (below(20) == 0) line += std::string(below(std::size_t{2} << 20), 'h');
    } else {
      const std::size_t length = below(30) == 0 ? below(std::size_t{3} << 20) : below(120);
      for (std::size_t i = 0; i < length; ++i) line += "ACGTacgtN >\t"[below(12)];
      if (!line.empty() && line[0] == '>') line[0] = 'A';
    }
    if (below(5) == 0) line += '\r';
    text += line + "\n";
  }
  return text + ">last\nACG\r\nT";
}

TEST(SequenceSource, FastaLinesOfAnyLengthAcrossTheReadersBuffers) {
  for (std::uint32_t seed = 1; seed <= 3; ++seed) {
    const std::string text = random_fasta(seed);
    const std::vector<LineRecord> want = fasta_by_lines(text);
    // One thread reads into the parser's buffer; with more, a reading thread
    // hands out its own chunks.
    for (const unsigned threads : {1u, 4u}) {
      const std::vector<SequenceRecord> got = read_all(text, InputFormat::fasta, threads);
      ASSERT_EQ(got.size(), want.size()) << "seed " << seed << ", " << threads << " threads";
      for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].id, want[i].id) << "seed " << seed << ", record " << i;
        EXPECT_TRUE(got[i].letters == want[i].letters)
            << "seed " << seed << ", record " << want[i].id << ", " << threads << " threads";
      }
    }
  }
}

// A sink that gives room in small parts of varying size, each followed by
// its slack and then guard bytes that the reader must never touch.
class PartsSink : public LetterSink {
 public:
  explicit PartsSink(std::uint32_t seed) : rng_(seed) {}
  struct Told {
    std::string id, letters;
    std::size_t parts = 0;
  };
  std::vector<Told> records;

  void begin(std::string_view id) override { records.push_back({std::string(id), {}, 0}); }
  char* room(std::size_t& size) override {
    EXPECT_GE(size, 1u);
    size = std::min<std::size_t>(size, 1 + rng_() % 70000);
    buffer_.assign(size + kCleanSlack + kGuard, kGuardByte);
    given_ = size;
    return buffer_.data();
  }
  void wrote(std::size_t letters) override {
    EXPECT_LE(letters, given_);
    for (std::size_t i = given_ + kCleanSlack; i < buffer_.size(); ++i)
      ASSERT_EQ(buffer_[i], kGuardByte) << "written past the room and its slack";
    records.back().letters.append(buffer_.data(), letters);
    ++records.back().parts;
  }

 private:
  static constexpr std::size_t kGuard = 64;
  static constexpr char kGuardByte = '\x5a';
  std::mt19937 rng_;
  std::string buffer_;
  std::size_t given_ = 0;
};

TEST(SequenceSource, LettersAreHandedOnAPartAtATime) {
  // Records longer than the reader's buffers, with an empty one, a short one
  // and CRLF line ends between, and each format: whatever room the sink
  // gives, the letters it is told are the record's, and a long record is
  // told in many parts.
  std::string text;
  std::mt19937 rng(3);
  const std::size_t sizes[] = {5u << 20, 0, 10, (3u << 20) + 7};
  for (std::size_t k = 0; k < std::size(sizes); ++k) {
    text += ">r" + std::to_string(k) + " x\n";
    for (std::size_t i = 0; i < sizes[k]; ++i) {
      if (i % 61 == 60) text += k == 3 ? "\r\n" : "\n";
      text += "ACGTN"[rng() % 5];
    }
    text += "\n";
  }
  const std::vector<LineRecord> want = fasta_by_lines(text);
  TempFile file(text);
  for (const unsigned threads : {1u, 4u}) {
    SequenceSource source(file.path(), InputFormat::automatic, threads);
    PartsSink sink(threads);
    while (source.next(sink)) {
    }
    ASSERT_EQ(sink.records.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(sink.records[i].id, want[i].id);
      EXPECT_TRUE(sink.records[i].letters == want[i].letters) << want[i].id << ", " << threads << " threads";
      if (want[i].letters.size() > (2u << 20)) {
        EXPECT_GT(sink.records[i].parts, 20u) << want[i].id;
      }
    }
  }
  // FASTQ and .seq records reach a sink whole, in its parts.
  TempFile fastq("@q1 x\nAC GT\n+\nIIIII\n@q2\n" + std::string(100000, 'G') + "\n+\n" +
                 std::string(100000, 'I') + "\n");
  SequenceSource reads(fastq.path(), InputFormat::automatic, 1);
  PartsSink read_sink(5);
  while (reads.next(read_sink)) {
  }
  ASSERT_EQ(read_sink.records.size(), 2u);
  EXPECT_EQ(read_sink.records[0].letters, "ACGT");
  EXPECT_EQ(read_sink.records[1].letters, std::string(100000, 'G'));
  TempFile seq("ACGTACGTAC GTACGTACGTA\nCC 12 GG\n");
  SequenceSource seq_source(seq.path(), InputFormat::automatic, 1);
  PartsSink seq_sink(6);
  ASSERT_TRUE(seq_source.next(seq_sink));
  EXPECT_FALSE(seq_source.next(seq_sink));
  EXPECT_EQ(seq_sink.records.at(0).letters, "ACGTACGTAC GTACGTACGTACCGG");
}

TEST(SequenceSource, FastaRecordsThroughLetterRuns) {
  for (std::uint32_t seed = 4; seed <= 5; ++seed) {
    const std::string text = random_fasta(seed);
    const std::vector<LineRecord> want = fasta_by_lines(text);
    TempFile file(text);
    for (const unsigned threads : {1u, 4u}) {
      SequenceSource source(file.path(), InputFormat::fasta, threads);
      LetterChunks chunks(0, seed == 4 ? 1000 : 70000);
      RunSink sink(chunks);
      while (source.next(sink)) {
      }
      ASSERT_EQ(sink.records.size(), want.size()) << "seed " << seed;
      std::size_t runs = 0;
      for (std::size_t i = 0; i < want.size(); ++i) {
        const RunSink::Told& got = sink.records[i];
        EXPECT_EQ(got.id, want[i].id);
        // The runs, each overlapping the one before, are the record's letters.
        std::string fault;
        const std::string letters = joined_letters(got.runs, fault);
        ASSERT_EQ(fault, "") << "seed " << seed << ", record " << want[i].id;
        ASSERT_TRUE(letters == want[i].letters) << "seed " << seed << ", record " << want[i].id;
        runs += got.runs.size();
      }
      EXPECT_GT(runs, want.size() + 20);
    }
  }
}

// The reading's busy threads tell their end once, by the time the last
// record is read; asked after it, at once. For plain text the read-ahead;
// for a gzip file large enough, on many threads, the parallel inflater's
// workers, whose output the records are read from where it lies.
TEST(SequenceSource, TellsOnceItsBusyThreadsEnd) {
  std::mt19937 random(21);
  std::vector<std::string> letters;
  std::string fasta;
  for (int record = 0; record < 40; ++record) {
    fasta += ">r" + std::to_string(record) + "\n";
    letters.emplace_back();
    for (int line = 0; line < 5000; ++line) {
      std::string text(60, ' ');
      for (char& c : text) c = "ACGTNacgtn"[random() % 10];
      fasta += text + "\n";
      letters.back() += text;
    }
  }
  const std::string gzip = test_support::zlib_gzip(fasta, 1);
  ASSERT_GT(gzip.size(), std::size_t{4} << 20) << "large enough to be inflated on several threads";
  for (const auto& [what, bytes, threads] : {std::tuple{"plain", fasta, 2u}, std::tuple{"gzip", gzip, 16u}}) {
    TempFile file(bytes);
    SequenceSource source(file.path(), InputFormat::automatic, threads);
    ASSERT_GT(source.busy_threads(), 0u) << what;
    std::atomic<int> told = 0;
    source.when_busy_threads_end([&] { ++told; });
    SequenceRecord record;
    std::size_t records = 0;
    while (source.next(record)) {
      ASSERT_LT(records, letters.size()) << what;
      EXPECT_EQ(record.id, "r" + std::to_string(records)) << what;
      EXPECT_TRUE(record.letters == letters[records]) << what << ", record " << records;
      ++records;
    }
    EXPECT_EQ(records, letters.size()) << what;
    EXPECT_EQ(told, 1) << what;
    source.when_busy_threads_end([&] { ++told; });
    EXPECT_EQ(told, 2) << what;
  }
}

TEST(SequenceSource, FastqRecords) {
  const auto records = read_all("@r1 x\nACGT\n+\nIIII\n@r2\nTT\n+r2\n@@\n");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].id, "r2");
  EXPECT_EQ(records[1].letters, "TT");
}

TEST(SequenceSource, SeqFileKeepsItsText) {
  const std::string text = "ACGTACGTAC GTACGTACGTA\nCC 12 GG\n";
  const auto records = read_all(text);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].letters, "ACGTACGTAC GTACGTACGTACCGG");
  EXPECT_EQ(records[0].seq_text, text);
}

TEST(SequenceSource, ForcedFormat) {
  // A .seq whose first character happens to be '>' is still a .seq when told.
  const auto records = read_all(">ACGTACGTACGTACGTACGTA\nGG\n", InputFormat::seq);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].letters, ">ACGTACGTACGTACGTACGTAGG");
}

TEST(SequenceSource, RefusesBinaryAndBadQualities) {
  for (const std::string& bytes : {std::string("ACGT\0\1\2", 7), std::string("@r\nACGT\n+\nII\n")}) {
    EXPECT_THROW(read_all(bytes), CliError);
  }
}

}  // namespace
}  // namespace zelmor::cli
