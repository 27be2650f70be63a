#include "fileopen/file_buf.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#if __has_include(<sys/vfs.h>) && __has_include(<linux/magic.h>)
#include <linux/magic.h>
#include <sys/vfs.h>
#define ZELMOR_HAS_STATFS 1
#endif

#include <algorithm>
#include <memory>
#include <new>

namespace zelmor {

FileBuf::FileBuf(int fd) : fd_(fd), in_(kReadBytes) {
  setg(in_.data(), in_.data(), in_.data());
  cannot_seek_ = ::lseek(fd_, 0, SEEK_CUR) < 0 && errno == ESPIPE;
}

FileBuf::~FileBuf() {
  if (copy_ != nullptr) std::fclose(copy_);
  if (fd_ < 0) return;
  flush_output();
  give_back_unused_blocks();
  ::close(fd_);
}

int FileBuf::close() {
  if (fd_ < 0) return write_error_;
  flush_output();
  empty_if_due();
  give_back_unused_blocks();
  // A file system may report a lost write only at the close.
  if (::close(fd_) != 0 && errno != EINTR && write_error_ == 0) write_error_ = errno;
  fd_ = -1;
  return write_error_;
}

void FileBuf::empty_if_due() {
  if (!empty_first_) return;
  empty_first_ = false;
  // A file already empty is left alone: emptying it changes nothing, and
  // some file systems take a truncation as a sign to write the file out to
  // disk at its close, which for a long report costs more than its writing.
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) return;
  int done;
  do {
    done = ::ftruncate(fd_, 0);
  } while (done != 0 && errno == EINTR);
  if (done != 0 && write_error_ == 0) write_error_ = errno;
}

void FileBuf::read_once() {
  if (replay_buffer_.empty()) cannot_seek_ = false;
}

void FileBuf::keep_copy() {
  if (copy_ != nullptr || !replay_buffer_.empty()) return;
  cannot_seek_ = false;  // the copy replays a pipe
  errno = 0;
  copy_ = std::tmpfile();
  if (copy_ == nullptr) copy_error_ = errno != 0 ? errno : EIO;
}

void FileBuf::append_to_copy(const char* data, std::size_t size) {
  const int fd = ::fileno(copy_);
  while (size > 0 && copy_error_ == 0) {
    const ssize_t put = ::write(fd, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      copy_error_ = put < 0 ? errno : ENOSPC;
      break;
    }
    data += put;
    size -= static_cast<std::size_t>(put);
  }
}

FileBuf::int_type FileBuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  // Output still buffered must land before the position moves on.
  flush_output();
  if (cannot_seek_) return underflow_replay();
  const std::size_t got = read_some(in_.data(), in_.size());
  setg(in_.data(), in_.data(), in_.data() + got);
  if (got == 0) return traits_type::eof();
  return traits_type::to_int_type(*gptr());
}

std::size_t FileBuf::read_some(char* to, std::size_t size) {
  // A copy that failed cannot be read on, and a file read to be copied is
  // not read on without it.
  if (copy_ != nullptr && copy_error_ != 0) return 0;
  ssize_t got;
  do {
    got = ::read(read_fd(), to, size);
  } while (got < 0 && errno == EINTR);
  if (got < 0 && reading_copy_) copy_error_ = errno;
  if (got <= 0) return 0;
  if (copy_ != nullptr && !reading_copy_) append_to_copy(to, static_cast<std::size_t>(got));
  return static_cast<std::size_t>(got);
}

FileBuf::int_type FileBuf::underflow_replay() {
  // The get area is a window into replay_buffer_; once it is used up, the
  // next read of the descriptor is kept too. Appending may move the buffer,
  // so the window is set afresh from the offset reached.
  const std::size_t at =
      replay_buffer_.empty() ? 0 : static_cast<std::size_t>(gptr() - replay_buffer_.data());
  if (at == replay_buffer_.size()) {
    ssize_t got;
    do {
      got = ::read(fd_, in_.data(), in_.size());
    } while (got < 0 && errno == EINTR);
    if (got > 0) replay_buffer_.append(in_.data(), static_cast<std::size_t>(got));
  }
  char* base = replay_buffer_.data();
  setg(base, base + at, base + replay_buffer_.size());
  if (gptr() == egptr()) return traits_type::eof();
  return traits_type::to_int_type(*gptr());
}

FileBuf::pos_type FileBuf::seek_replay(off_type off, std::ios_base::seekdir dir) {
  const auto at = static_cast<off_type>(replay_buffer_.empty() ? 0 : gptr() - replay_buffer_.data());
  // Only what has been read can be gone back to; the end of a pipe is unknown.
  const off_type to = dir == std::ios_base::beg ? off : dir == std::ios_base::cur ? at + off : -1;
  if (to < 0 || to > static_cast<off_type>(replay_buffer_.size())) return pos_type(off_type(-1));
  char* base = replay_buffer_.data();
  setg(base, base + to, base + replay_buffer_.size());
  return pos_type(to);
}

void FileBuf::allocate_ahead() {
  allocating_ = true;
  written_end_ = 0;
  allocated_end_ = 0;
}

void FileBuf::allocate_for(std::size_t size) {
#if defined(FALLOC_FL_KEEP_SIZE)
  // Only for whole buffers: a short report is written in one write at its
  // close, where there is nothing to gain.
  if (!allocating_ || size < kWriteBytes || written_end_ + size <= allocated_end_) return;
  const std::uint64_t from = std::max(allocated_end_, written_end_);
  const std::uint64_t to = written_end_ + size + kAllocateAhead;
  int done;
  do {
    done = ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from), static_cast<off_t>(to - from));
  } while (done != 0 && errno == EINTR);
  // Refused, the writes go on as without it; blocks it got part way are
  // given back at the close all the same.
  allocated_end_ = to;
  if (done != 0) allocating_ = false;
#else
  (void)size;
#endif
}

void FileBuf::give_back_unused_blocks() {
  if (allocated_end_ == 0) return;
  allocated_end_ = 0;
  allocating_ = false;
  // Truncated to the size it has: its bytes stay, the blocks past its end go.
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return;
  int done;
  do {
    done = ::ftruncate(fd_, st.st_size);
  } while (done != 0 && errno == EINTR);
}

void FileBuf::write_all(const char* data, std::size_t size) { write_all(data, size, nullptr, 0); }

void FileBuf::write_all(const char* first, std::size_t first_size, const char* second, std::size_t second_size) {
  const std::size_t size = first_size + second_size;
  if (size > 0) empty_if_due();
  allocate_for(size);
  iovec parts[2] = {{const_cast<char*>(first), first_size}, {const_cast<char*>(second), second_size}};
  iovec* part = parts;
  int count = 2;
  const auto skip_written = [&part, &count](std::size_t put) {
    for (; count > 0 && put >= part->iov_len; ++part, --count) put -= part->iov_len;
    if (count > 0) {
      part->iov_base = static_cast<char*>(part->iov_base) + put;
      part->iov_len -= put;
    }
  };
  skip_written(0);
  // A file system short of room may refuse a large write whole rather than
  // take part of it (ext4 refuses a 1 MB write with less than that left):
  // the rest then goes in page-sized writes, so that what fits still lands.
  constexpr std::size_t kPage = 4096;
  bool by_pages = false;
  while (count > 0 && write_error_ == 0) {
    const ssize_t put =
        by_pages ? ::write(fd_, part->iov_base, std::min(part->iov_len, kPage)) : ::writev(fd_, part, count);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == ENOSPC || errno == EDQUOT) && !by_pages) {
      by_pages = true;
      continue;
    }
    if (put <= 0) {
      write_error_ = put < 0 ? errno : ENOSPC;  // a write that takes nothing has no room
      break;
    }
    written_end_ += static_cast<std::uint64_t>(put);
    skip_written(static_cast<std::size_t>(put));
  }
}

void FileBuf::reserve_output() {
  if (!out_) out_ = std::make_unique_for_overwrite<char[]>(kWriteBytes);
  setp(out_.get(), out_.get() + kWriteBytes);
}

bool FileBuf::start_output() {
  try {
    reserve_output();
  } catch (const std::bad_alloc&) {
    if (write_error_ == 0) write_error_ = ENOMEM;
    return false;
  }
  return true;
}

bool FileBuf::flush_output() {
  const std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
  if (pending > 0) write_all(pbase(), pending);
  if (out_) setp(out_.get(), out_.get() + kWriteBytes);
  return write_error_ == 0;
}

FileBuf::int_type FileBuf::overflow(int_type c) {
  flush_output();
  if (!out_ && !start_output()) return traits_type::not_eof(c);
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  // A failed write is not the writer's concern: the bytes are dropped.
  return traits_type::not_eof(c);
}

std::streamsize FileBuf::xsputn(const char* s, std::streamsize n) {
  if (n <= 0) return 0;
  if (!out_ && !start_output()) return n;  // dropped, as after a failed write
  auto size = static_cast<std::size_t>(n);
  if (size > static_cast<std::size_t>(epptr() - pptr())) {
    // What is buffered and as many of these bytes as make whole buffers go
    // out together, these straight from where they lie, so that every
    // write but the last is whole buffers at a multiple of their size; only
    // the rest, less than a buffer, is copied.
    const auto pending = static_cast<std::size_t>(pptr() - pbase());
    const std::size_t direct = (pending + size) / kWriteBytes * kWriteBytes - pending;
    write_all(pbase(), pending, s, direct);
    setp(out_.get(), out_.get() + kWriteBytes);
    s += direct;
    size -= direct;
  }
  std::memcpy(pptr(), s, size);
  pbump(static_cast<int>(size));
  return n;
}

std::streamsize FileBuf::xsgetn(char* s, std::streamsize n) {
  std::streamsize got = 0;
  while (got < n) {
    if (gptr() < egptr()) {
      const std::streamsize part = std::min<std::streamsize>(egptr() - gptr(), n - got);
      std::memcpy(s + got, gptr(), static_cast<std::size_t>(part));
      setg(eback(), gptr() + part, egptr());
      got += part;
      continue;
    }
    if (cannot_seek_ || static_cast<std::size_t>(n - got) < kReadBytes) {
      // Through the get area (which a pipe's replay keeps).
      if (traits_type::eq_int_type(underflow(), traits_type::eof())) break;
      continue;
    }
    flush_output();
    // Straight into the caller's buffer, without the copy through the get area.
    const std::size_t read = read_some(s + got, static_cast<std::size_t>(n - got));
    if (read == 0) break;
    got += static_cast<std::streamsize>(read);
  }
  return got;
}

int FileBuf::sync() {
  flush_output();
  return 0;
}

FileBuf::pos_type FileBuf::seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) {
  flush_output();
  allocating_ = false;  // the writes no longer follow each other from the start
  if (cannot_seek_) return seek_replay(off, dir);
  if (copy_ != nullptr) {
    if (copy_error_ != 0) return pos_type(off_type(-1));
    reading_copy_ = true;  // the copy's position is the file's: both hold what was read
  }
  if (dir == std::ios_base::cur) off -= egptr() - gptr();  // bytes read ahead
  const int whence = dir == std::ios_base::beg ? SEEK_SET : dir == std::ios_base::cur ? SEEK_CUR : SEEK_END;
  const off_t at = ::lseek(read_fd(), static_cast<off_t>(off), whence);
  if (at < 0) return pos_type(off_type(-1));
  setg(in_.data(), in_.data(), in_.data());
  return pos_type(static_cast<off_type>(at));
}

FileBuf::pos_type FileBuf::seekpos(pos_type pos, std::ios_base::openmode which) {
  return seekoff(off_type(pos), std::ios_base::beg, which);
}

FileIdentity identity_of(const FileBuf& file) {
  struct stat st {};
  if (file.fd() < 0 || ::fstat(file.fd(), &st) != 0) return {};
  return {st.st_dev, st.st_ino};
}

namespace {

int open_retrying(const std::string& name, int flags) {
  int fd;
  do {
    fd = ::open(name.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int lock_retrying(int fd, int operation) {
  int done;
  do {
    done = ::flock(fd, operation | LOCK_NB);
  } while (done != 0 && errno == EINTR);
  return done;
}

// Whether a file's blocks are best asked for ahead of its writes
// (FileBuf::allocate_ahead): on ext4, measured. Elsewhere (tmpfs, where
// asking first makes writing slower) it is not done.
bool allocates_lazily(int fd) {
#if defined(ZELMOR_HAS_STATFS) && defined(EXT4_SUPER_MAGIC)
  struct statfs fs {};
  return ::fstatfs(fd, &fs) == 0 && fs.f_type == EXT4_SUPER_MAGIC;
#else
  (void)fd;
  return false;
#endif
}

// Fails (returns the errno) when the output file must not be written; else
// takes its lock. Only regular files are locked (and later emptied): a pipe
// or a device has nothing to keep.
int claim_output(int fd, const struct stat& st, std::span<const FileIdentity> inputs) {
  const FileIdentity identity{st.st_dev, st.st_ino};
  if (std::find(inputs.begin(), inputs.end(), identity) != inputs.end()) return EACCES;
  if (!S_ISREG(st.st_mode)) return 0;
  if (lock_retrying(fd, LOCK_EX) != 0) return errno == EWOULDBLOCK ? EACCES : errno;
  return 0;
}

}  // namespace

std::unique_ptr<FileBuf> open_file(const std::string& name, std::string_view mode, int& error_number,
                                   std::span<const FileIdentity> inputs) {
  int flags;
  if (mode == "r") {
    // Non-blocking for the open itself, so that a device cannot hold the
    // program up; a named pipe is opened blocking instead, below.
    flags = O_RDONLY | O_NONBLOCK;
  } else if (mode == "w") {
    // A FIFO without a reader fails (6) instead of blocking the open. The
    // file is emptied only once it is known to be no input and unlocked,
    // and not before it is written or closed.
    flags = O_WRONLY | O_CREAT | O_NONBLOCK;
  } else {
    error_number = EINVAL;
    return nullptr;
  }
  struct stat named {};
  if (mode == "r" && ::stat(name.c_str(), &named) == 0 && S_ISFIFO(named.st_mode)) flags &= ~O_NONBLOCK;
  const int fd = open_retrying(name, flags);
  if (fd < 0) {
    error_number = errno;
    return nullptr;
  }
  struct stat st {};
  int refused = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  if (refused == 0 && mode == "w") refused = claim_output(fd, st, inputs);
  if (refused != 0) {
    ::close(fd);
    error_number = refused;
    return nullptr;
  }
  // An input is shared with other readers but not with a writer; one that
  // some other program writes under its lock is read all the same.
  if (mode == "r" && S_ISREG(st.st_mode)) lock_retrying(fd, LOCK_SH);
  const int status = ::fcntl(fd, F_GETFL);
  if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  error_number = 0;
  auto file = std::make_unique<FileBuf>(fd);
  if (mode == "w") file->reserve_output();
  if (mode == "w" && S_ISREG(st.st_mode)) {
    file->empty_on_first_write();
    if (allocates_lazily(fd)) file->allocate_ahead();
  }
  return file;
}

}  // namespace zelmor
