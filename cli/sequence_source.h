#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace zelmor::cli {

enum class InputFormat { automatic, fasta, fastq, seq };

struct SequenceRecord {
  std::string id;
  // The places sites are counted on: a FASTA or FASTQ record's sequence
  // without its white space; for a .seq file the characters that enter the
  // interactive programs' window (the first 21 as they stand, then every letter).
  std::string letters;
  // A .seq file's text as read, which the interactive display reads again;
  // empty for FASTA and FASTQ, whose display reads the letters.
  std::string seq_text;
};

// The characters of a .seq file's text that the interactive scan's window takes.
std::string seq_file_letters(std::string_view text);

// The id of a .seq file's one record: its file name without folder and extension.
std::string seq_file_id(std::string_view path);

// One sequence file, "-" for standard input: plain, gzip or bgzip, its
// format told from the content unless forced. Throws CliError (status 1,
// naming the file) when it cannot be opened or read, when the compressed
// data are corrupt or cut short, and when it holds binary data.
class SequenceSource {
 public:
  SequenceSource(const std::string& path, InputFormat format, unsigned threads);
  ~SequenceSource();
  SequenceSource(const SequenceSource&) = delete;
  SequenceSource& operator=(const SequenceSource&) = delete;

  // The next record; false after the last.
  bool next(SequenceRecord& record);

  // The share of the file read so far, 0 to 1, or a negative value when the
  // size is unknown (a pipe).
  double share_read() const;

  // The file's name as messages show it.
  const std::string& name() const;

  InputFormat format() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zelmor::cli
