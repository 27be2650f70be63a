#include "fileopen/file_buf.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelmor {

FileBuf::FileBuf(int fd) : fd_(fd), in_(kBufferBytes), out_(kBufferBytes) {
  setg(in_.data(), in_.data(), in_.data());
  setp(out_.data(), out_.data() + out_.size());
  cannot_seek_ = ::lseek(fd_, 0, SEEK_CUR) < 0 && errno == ESPIPE;
}

FileBuf::~FileBuf() {
  flush_output();
  ::close(fd_);
}

FileBuf::int_type FileBuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  // Output still buffered must land before the position moves on.
  flush_output();
  if (cannot_seek_) return underflow_replay();
  ssize_t got;
  do {
    got = ::read(fd_, in_.data(), in_.size());
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    setg(in_.data(), in_.data(), in_.data());
    return traits_type::eof();
  }
  setg(in_.data(), in_.data(), in_.data() + got);
  return traits_type::to_int_type(*gptr());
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

void FileBuf::write_all(const char* data, std::size_t size) {
  while (size > 0 && !write_failed_) {
    const ssize_t put = ::write(fd_, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      write_failed_ = true;
      break;
    }
    data += put;
    size -= static_cast<std::size_t>(put);
  }
}

bool FileBuf::flush_output() {
  const std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
  if (pending > 0) write_all(pbase(), pending);
  setp(out_.data(), out_.data() + out_.size());
  return !write_failed_;
}

FileBuf::int_type FileBuf::overflow(int_type c) {
  flush_output();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  // A failed write is not the writer's concern: the bytes are dropped.
  return traits_type::not_eof(c);
}

std::streamsize FileBuf::xsputn(const char* s, std::streamsize n) {
  if (n <= 0) return 0;
  const std::size_t size = static_cast<std::size_t>(n);
  if (size <= static_cast<std::size_t>(epptr() - pptr())) {
    std::memcpy(pptr(), s, size);
    pbump(static_cast<int>(size));
    return n;
  }
  flush_output();
  if (size < out_.size()) {
    std::memcpy(pptr(), s, size);
    pbump(static_cast<int>(size));
  } else {
    write_all(s, size);
  }
  return n;
}

int FileBuf::sync() {
  flush_output();
  return 0;
}

FileBuf::pos_type FileBuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                   std::ios_base::openmode) {
  flush_output();
  if (cannot_seek_) return seek_replay(off, dir);
  if (dir == std::ios_base::cur) off -= egptr() - gptr();  // bytes read ahead
  const int whence = dir == std::ios_base::beg ? SEEK_SET : dir == std::ios_base::cur ? SEEK_CUR : SEEK_END;
  const off_t at = ::lseek(fd_, static_cast<off_t>(off), whence);
  if (at < 0) return pos_type(off_type(-1));
  setg(in_.data(), in_.data(), in_.data());
  return pos_type(static_cast<off_type>(at));
}

FileBuf::pos_type FileBuf::seekpos(pos_type pos, std::ios_base::openmode which) {
  return seekoff(off_type(pos), std::ios_base::beg, which);
}

std::unique_ptr<FileBuf> open_file(const std::string& name, std::string_view mode, int& error_number) {
  int flags;
  if (mode == "r") {
    // Non-blocking only for the open itself, so that a FIFO without a writer
    // cannot hold the program up; a read of it then finds the end.
    flags = O_RDONLY | O_NONBLOCK;
  } else if (mode == "w") {
    // A FIFO without a reader fails (6) instead of blocking the open.
    flags = O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK;
  } else {
    error_number = EINVAL;
    return nullptr;
  }
  int fd;
  do {
    fd = ::open(name.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error_number = errno;
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    error_number = EISDIR;
    return nullptr;
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  error_number = 0;
  return std::make_unique<FileBuf>(fd);
}

}  // namespace zelmor
