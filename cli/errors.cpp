/*
 * Turns a CliError into one line, without the file part when that is empty, and an errno value
 * into text.
 */
#include "cli/errors.h"

#include <cstring>

namespace zelmor::cli {

std::string error_line(const CliError& error) {
  std::string line = "zelmor: ";
  if (!error.file().empty()) line += error.file() + ": ";
  line += error.what();
  line += '\n';
  return line;
}

std::string errno_text(int error_number) { return std::strerror(error_number); }

}  // namespace zelmor::cli
