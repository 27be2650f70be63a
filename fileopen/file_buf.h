#pragma once

#include <ios>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace zelmor {

// A buffered stream over a POSIX file descriptor, which it owns and closes.
// Reading, writing and seeking (the motif file is rewound at every position,
// the sequence file once before the report).
//
// Writes are never tested by the reports, so the first failed write (a full
// disk, a closed pipe) makes the buffer drop everything written after it
// rather than retry, block or crash; write_failed() tells of it.
//
// A descriptor that cannot seek (a named pipe, a terminal) keeps every byte
// read from it, so that a seek back, as the scan's rewind of the motif file
// and the report's rewind of the sequence file, reads the same bytes again.
class FileBuf : public std::streambuf {
 public:
  static constexpr std::size_t kBufferBytes = 1 << 16;

  explicit FileBuf(int fd);
  ~FileBuf() override;
  FileBuf(const FileBuf&) = delete;
  FileBuf& operator=(const FileBuf&) = delete;

  bool write_failed() const { return write_failed_; }
  int fd() const { return fd_; }

 protected:
  int_type underflow() override;
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

 private:
  // Writes out the put area; false once writing has failed.
  bool flush_output();
  void write_all(const char* data, std::size_t size);

  // Reading a descriptor that cannot seek: the get area lies in replay_buffer_,
  // which a seek back reads again.
  int_type underflow_replay();
  pos_type seek_replay(off_type off, std::ios_base::seekdir dir);

  int fd_;
  std::vector<char> in_;
  std::vector<char> out_;
  bool write_failed_ = false;
  bool cannot_seek_ = false;  // a pipe or a terminal
  std::string replay_buffer_;  // when it cannot seek: every byte read from it so far
};

// Opens name with the stream library's mode "r" (reading) or "w" (writing,
// created or emptied). On failure it returns null and sets error_number to the
// errno of the failure; a directory fails with 21 (is a directory) for reading
// as for writing, and an unknown mode with 22.
std::unique_ptr<FileBuf> open_file(const std::string& name, std::string_view mode, int& error_number);

}  // namespace zelmor
