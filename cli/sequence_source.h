#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "cli/fasta_span.h"

namespace zelmor::cli {

// A record's letters in a buffer that keeps its memory from one record to
// the next and grows without clearing the bytes it adds: the reader writes
// every byte before it is read, and fresh or cleared pages would cost it
// more than its own work. Growing moves no bytes where the system can remap
// large blocks (realloc does so for them on Linux).
class Letters {
 public:
  Letters() = default;
  Letters(const Letters& other) { assign(other); }
  Letters(Letters&& other) noexcept;
  Letters& operator=(const Letters& other);
  Letters& operator=(Letters&& other) noexcept;
  ~Letters();

  const char* data() const { return data_; }
  char* data() { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  char operator[](std::size_t at) const { return data_[at]; }
  std::string_view view() const { return {data_, size_}; }
  operator std::string_view() const { return view(); }

  void clear() { size_ = 0; }
  void assign(std::string_view text);
  // Room for at least `capacity` bytes; the bytes already in the buffer are
  // kept, those added are left as they happen to be. Throws std::bad_alloc.
  void reserve(std::size_t capacity);
  // The first `size` bytes are the letters; size is at most what was reserved.
  void set_size(std::size_t size) { size_ = size; }

  friend bool operator==(const Letters& letters, std::string_view text) { return letters.view() == text; }

 private:
  void release();

  char* data_ = nullptr;
  std::size_t size_ = 0, capacity_ = 0;
};

enum class InputFormat { automatic, fasta, fastq, seq };

struct SequenceRecord {
  std::string id;
  // The places sites are counted on: a FASTA or FASTQ record's sequence
  // without its white space; for a .seq file the characters that enter the
  // interactive programs' window (the first 21 as they stand, then every letter).
  Letters letters;
  // A .seq file's text as read, which the interactive display reads again;
  // empty for FASTA and FASTQ, whose display reads the letters.
  std::string seq_text;
};

// Where a record's letters go as they are read, so that they can be used
// while the rest of the record comes in. The reader calls begin, then room
// and wrote in turn as many times as it likes.
class LetterSink {
 public:
  virtual ~LetterSink() = default;
  // A record begins; its id.
  virtual void begin(std::string_view id) = 0;
  // Where the next letters go, right after those written: room for `size`
  // of them at most, which it lowers to what there is (at least 1), and
  // for kCleanSlack bytes past those, which the reader may scribble on.
  virtual char* room(std::size_t& size) = 0;
  // `letters` letters are in at the place room gave; they no longer change.
  virtual void wrote(std::size_t letters) = 0;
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

  // The next record, whole; false after the last.
  bool next(SequenceRecord& record);
  // The next record's id and letters into `sink`, a FASTA record's a buffer
  // of the input at a time as they are read; false after the last, and then
  // the sink was not told of a record.
  bool next(LetterSink& sink);

  // The share of the file read so far, 0 to 1, or a negative value when the
  // size is unknown (a pipe).
  double share_read() const;

  // The file's name as messages show it.
  const std::string& name() const;

  InputFormat format() const;

  // The threads of the reading that are busy all through it: the one that
  // reads ahead or cuts the compressed stream, and the inflater's workers
  // where they are as busy (not bgzip's, which inflate in bursts).
  unsigned busy_threads() const;
  // Calls done once those threads are no longer busy, though the records
  // they read ahead may still be waiting: at once if they are not, else on
  // one of them. Not called where the end of their work is not told apart
  // from the end of the reading (bgzip, one thread).
  void when_busy_threads_end(std::function<void()> done);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zelmor::cli
