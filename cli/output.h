#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelmor::cli {

// Which file a name leads to, through any link.
struct FileIdentity {
  dev_t device;
  ino_t inode;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file a path names, if it exists.
std::optional<FileIdentity> identity_of(const std::string& path);

// Where the results go: standard output or a named file, buffered. Every
// failed write (a full disk, a reader that went away) throws CliError with
// status 1 naming the output, at the write that met it and at every one after.
class Output {
 public:
  // Standard output, unless it is a regular file that is one of inputs.
  explicit Output(const std::vector<FileIdentity>& inputs);
  // The file at path, created if missing. Refused, before anything in it is
  // truncated, when it is one of inputs.
  Output(const std::string& path, const std::vector<FileIdentity>& inputs);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void write(std::string_view bytes);
  void flush();
  // Flushes and closes; throws when either fails.
  void close();

  const std::string& name() const { return name_; }
  bool failed() const { return error_number_ != 0; }

 private:
  void write_out(const char* data, std::size_t size);
  [[noreturn]] void fail();

  int fd_ = -1;
  bool owns_fd_ = false;
  std::string name_;
  std::string buffer_;
  int error_number_ = 0;
};

}  // namespace zelmor::cli
