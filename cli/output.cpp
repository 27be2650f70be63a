#include "cli/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cli/errors.h"

namespace zelmor::cli {

namespace {

constexpr std::size_t kBufferBytes = 1 << 20;

bool is_one_of(const struct stat& info, const std::vector<FileIdentity>& inputs) {
  const FileIdentity identity{info.st_dev, info.st_ino};
  for (const FileIdentity& input : inputs)
    if (input == identity) return true;
  return false;
}

const char* const kIsAnInput = "is one of the input files; refused, left as it was";

}  // namespace

std::optional<FileIdentity> identity_of(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino};
}

Output::Output(const std::vector<FileIdentity>& inputs) : fd_(STDOUT_FILENO), name_("standard output") {
  struct stat info {};
  if (fstat(fd_, &info) == 0 && S_ISREG(info.st_mode) && is_one_of(info, inputs))
    throw CliError(kExitFailure, name_, kIsAnInput);
  buffer_.reserve(kBufferBytes);
}

Output::Output(const std::string& path, const std::vector<FileIdentity>& inputs)
    : owns_fd_(true), name_(path) {
  // Opened without truncation, so that a file that turns out to be an input
  // is left untouched.
  fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) throw CliError(kExitFailure, name_, errno_text(errno));
  struct stat info {};
  if (fstat(fd_, &info) != 0) {
    const int error_number = errno;
    ::close(fd_);
    throw CliError(kExitFailure, name_, errno_text(error_number));
  }
  if (is_one_of(info, inputs)) {
    ::close(fd_);
    throw CliError(kExitFailure, name_, kIsAnInput);
  }
  if (S_ISREG(info.st_mode) && ftruncate(fd_, 0) != 0) {
    const int error_number = errno;
    ::close(fd_);
    throw CliError(kExitFailure, name_, errno_text(error_number));
  }
  buffer_.reserve(kBufferBytes);
}

Output::~Output() {
  // A run that ends on an error still leaves what it had written, as a
  // program's standard output would.
  if (error_number_ == 0 && fd_ >= 0 && !buffer_.empty()) {
    try {
      flush();
    } catch (...) {
      // Already ending on another error.
    }
  }
  if (owns_fd_ && fd_ >= 0) ::close(fd_);
}

void Output::fail() { throw CliError(kExitFailure, name_, errno_text(error_number_)); }

void Output::write_out(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_number_ = errno;
      fail();
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void Output::write(std::string_view bytes) {
  if (error_number_ != 0) fail();
  if (buffer_.size() + bytes.size() > kBufferBytes) {
    flush();
    if (bytes.size() >= kBufferBytes) {
      write_out(bytes.data(), bytes.size());
      return;
    }
  }
  buffer_.append(bytes);
}

void Output::flush() {
  if (error_number_ != 0) fail();
  // The same buffer serves again: a fresh one for every megabyte written
  // would cost more in new pages than the copy into it. It is emptied even
  // when the write fails, so that nothing is written twice.
  struct Empty {
    std::string& buffer;
    ~Empty() { buffer.clear(); }
  } empty{buffer_};
  write_out(buffer_.data(), buffer_.size());
}

void Output::close() {
  flush();
  if (owns_fd_) {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
      error_number_ = errno;
      fail();
    }
  }
}

}  // namespace zelmor::cli
