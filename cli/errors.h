#pragma once

#include <stdexcept>
#include <string>

namespace zelmor::cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// A failure that ends the run: reported as "zelmor: FILE: reason" (or
// "zelmor: reason" without a file) with the given exit status.
class CliError : public std::runtime_error {
 public:
  CliError(int status, std::string file, const std::string& reason)
      : std::runtime_error(reason), status_(status), file_(std::move(file)) {}

  int status() const { return status_; }
  const std::string& file() const { return file_; }

 private:
  int status_;
  std::string file_;
};

// The one-line message the program writes on standard error for an error.
std::string error_line(const CliError& error);

// The reason text of an errno value ("No such file or directory").
std::string errno_text(int error_number);

}  // namespace zelmor::cli
