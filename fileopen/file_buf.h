#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <ios>
#include <memory>
#include <span>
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
// rather than retry, block or crash; write_failed() and write_error() tell
// of it once the writing is over.
//
// A descriptor that cannot seek (a named pipe, a terminal) keeps every byte
// read from it, so that a seek back, as the scan's rewind of the motif file
// and the report's rewind of the sequence file, reads the same bytes again.
class FileBuf : public std::streambuf {
 public:
  static constexpr std::size_t kReadBytes = std::size_t{1} << 16;
  // Output goes to the descriptor in writes of this size, at offsets that
  // are multiples of it, except the last: a file system takes a long report
  // in large writes markedly faster than in small ones.
  static constexpr std::size_t kWriteBytes = std::size_t{1} << 20;

  explicit FileBuf(int fd);
  ~FileBuf() override;
  FileBuf(const FileBuf&) = delete;
  FileBuf& operator=(const FileBuf&) = delete;

  bool write_failed() const { return write_error_ != 0; }
  // The errno of the first failed write (or of the close), 0 while none failed.
  int write_error() const { return write_error_; }

  // For a file read once from its start and never sought back: a pipe's
  // bytes are then not kept for a replay, so memory does not grow with it.
  // Call it before the first read.
  void read_once();

  // For a file read through once and then again from its start: every byte
  // read from the descriptor is also written to an unlinked temporary file,
  // and any seek turns the reading to that copy, so the second reading gives
  // the bytes of the first whatever the file became meanwhile (and a pipe's
  // bytes are not held in memory). Only what was read can be read again.
  // Call it before the first read. copy_error() is the errno of the first
  // failure to make, write or read the copy, 0 while none; once it is set the
  // copy is no longer written, and a seek fails.
  void keep_copy();
  int copy_error() const { return copy_error_; }

  int fd() const { return fd_; }

  // The file is emptied only when the first byte is written to it, or at
  // close() if none was: a run that fails before its report (memory ran
  // out, a signal) leaves what the file held before.
  void empty_on_first_write() { empty_first_ = true; }

  // For a regular file written from its start on a file system that
  // allocates its blocks as they are written out (ext4): the blocks for the
  // next bytes are asked for ahead, several buffers at a time, which costs
  // the writes markedly less than having each block reserved as it is
  // written. Blocks asked for past the last byte are given back at the
  // close. The file's bytes are the same either way, and a file system that
  // refuses (no room, no support) is written as without it.
  void allocate_ahead();

  // Makes the output buffer now rather than at the first write, so that a
  // lack of memory is an open that fails (std::bad_alloc) rather than a lost
  // write; open_file does so for a file opened for writing. A buffer that
  // cannot be made at the first write fails the writing (ENOMEM).
  void reserve_output();

  // Writes out what is buffered and closes the descriptor; returns
  // write_error(). The destructor writes out and closes a file not closed,
  // but does not empty one that nothing was written to.
  int close();

 protected:
  int_type underflow() override;
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  // A large read goes from the descriptor straight to the caller's bytes.
  std::streamsize xsgetn(char* s, std::streamsize n) override;
  int sync() override;
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

 private:
  // How far past the bytes written allocate_ahead() asks for blocks: writing
  // 28 MB to a new file on ext4 took about a third less time this way, with
  // no gain from asking for more at once.
  static constexpr std::uint64_t kAllocateAhead = std::uint64_t{8} << 20;

  // Writes out the put area; false once writing has failed.
  bool flush_output();
  void write_all(const char* data, std::size_t size);
  // Both stretches, the first then the second, in one write where it can.
  void write_all(const char* first, std::size_t first_size, const char* second, std::size_t second_size);
  void empty_if_due();
  // allocate_ahead()'s work before a write of `size` bytes, and after the
  // last one.
  void allocate_for(std::size_t size);
  void give_back_unused_blocks();

  // Reading a descriptor that cannot seek: the get area lies in replay_buffer_,
  // which a seek back reads again.
  int_type underflow_replay();
  pos_type seek_replay(off_type off, std::ios_base::seekdir dir);

  // The descriptor reads come from: the file's, or the copy's once sought.
  int read_fd() const { return reading_copy_ ? ::fileno(copy_) : fd_; }
  void append_to_copy(const char* data, std::size_t size);
  // One read of the file (of its copy, after a seek) into to, kept in the
  // copy being made; 0 at the end, on a failure, or once the copy failed.
  std::size_t read_some(char* to, std::size_t size);

  // Gives the put area its buffer, made at the first write if not before: a
  // file that is only read never has one. Not cleared: writes fill it.
  // False (and the writing failed) when it cannot be made.
  bool start_output();

  int fd_;
  std::vector<char> in_;
  std::unique_ptr<char[]> out_;
  int write_error_ = 0;
  bool empty_first_ = false;   // to be emptied before its first write
  bool cannot_seek_ = false;   // a pipe or a terminal
  std::string replay_buffer_;  // when it cannot seek: every byte read from it so far
  std::FILE* copy_ = nullptr;  // keep_copy()'s temporary file
  bool reading_copy_ = false;  // a seek has turned the reading to the copy
  int copy_error_ = 0;
  bool allocating_ = false;         // allocate_ahead() holds
  std::uint64_t written_end_ = 0;   // the offset of the next write, while allocating_
  std::uint64_t allocated_end_ = 0; // blocks were asked for up to here (0: none)
};

// Which file an open descriptor reaches, whatever name or link led to it.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of an open file; none (all zero) when it cannot be had.
FileIdentity identity_of(const FileBuf& file);

// Opens name with the stream library's mode "r" (reading) or "w" (writing:
// created, or emptied as empty_on_first_write says). On failure it returns null and sets error_number to the
// errno of the failure; a directory fails with 21 (is a directory) for reading
// as for writing, and an unknown mode with 22.
//
// Nothing a run reads may be lost by what it writes: an output file that is
// one of `inputs` (through any name, a symbolic or a hard link), or that
// another run holds under its lock, fails with 13 (permission denied) and is
// left untouched. The lock is taken before anything is written and held
// until the file is closed; input files are held under a shared lock, so that
// another run cannot take one of them as its output while it is read.
//
// A named pipe opened for reading waits for its writer, as any reader's
// open does; other files never hold the open up.
std::unique_ptr<FileBuf> open_file(const std::string& name, std::string_view mode, int& error_number,
                                   std::span<const FileIdentity> inputs = {});

}  // namespace zelmor
