#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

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
  // kept, those added are left as they happen to be. Throws std::bad_alloc,
  // or std::length_error past kInPlaceLetters in a buffer kept in place.
  void reserve(std::size_t capacity);
  // The first `size` bytes are the letters; size is at most what was reserved.
  void set_size(std::size_t size) { size_ = size; }

  // Makes the buffer one that never moves as it grows, so that the letters
  // already in it can be read while more are added: address space for the
  // longest record there can be (kInPlaceLetters), whose pages the system
  // only gives as they are first written. False where the system refuses
  // such a reservation; the buffer then stays one that moves.
  bool keep_in_place();
  bool in_place() const { return mapped_; }
  // Past this a buffer kept in place refuses to grow (std::length_error).
  static constexpr std::size_t kInPlaceLetters = std::size_t{1} << 36;

  friend bool operator==(const Letters& letters, std::string_view text) { return letters.view() == text; }

 private:
  void release();

  char* data_ = nullptr;
  std::size_t size_ = 0, capacity_ = 0;
  bool mapped_ = false;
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

  // The next record; false after the last. While a FASTA record is read
  // into letters kept in place (Letters::keep_in_place), letters_read is
  // told, on the reading thread, how many letters are in so far, a buffer
  // at a time: those no longer change, and another thread may read them
  // while the rest comes in (what it learns through letters_read orders
  // the letters' writing before its reading when both take the same lock).
  using LettersRead = std::function<void(std::size_t letters)>;
  bool next(SequenceRecord& record, const LettersRead& letters_read = {});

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

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zelmor::cli
