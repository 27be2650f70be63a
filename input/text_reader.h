#pragma once

#include <cstddef>
#include <streambuf>

namespace zelmor {

// Reads a byte stream the way MS-DOS read text files: every carriage return
// is dropped wherever it stands, and a Ctrl-Z (26) ends the file. Works on any
// std::streambuf, so tests hand it a std::stringbuf and the programs a file.
class TextReader {
 public:
  static constexpr int kEnd = -1;
  static constexpr int kCtrlZ = 26;

  explicit TextReader(std::streambuf& source) : source_(&source) {}

  // The next byte (0 to 255), or kEnd once the file has ended.
  int get() {
    if (ended_) return kEnd;
    for (;;) {
      const int c = source_->sbumpc();
      if (c == std::streambuf::traits_type::eof() || c == kCtrlZ) {
        ended_ = true;
        return kEnd;
      }
      if (c != '\r') return c;
    }
  }

  // Line read with a byte limit, as fgets: stores bytes until a line feed has
  // been stored, max_chars bytes have been stored, or the file ends. Returns
  // the number stored; met_end tells whether the end was met during this read.
  std::size_t read_line(char* buffer, std::size_t max_chars, bool& met_end);

  // Up to max bytes as get() would give them, stored at buffer; fewer only
  // once the file has ended. Takes no byte from the source beyond the last
  // one it stores, except after a Ctrl-Z, behind which it gives nothing.
  std::size_t read(char* buffer, std::size_t max);

  // Back to the start; this also clears the end condition.
  void rewind();

  bool ended() const { return ended_; }

 private:
  std::streambuf* source_;
  bool ended_ = false;
};

}  // namespace zelmor
