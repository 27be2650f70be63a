#include "fileopen/open_file.h"

#include "driver/end.h"

namespace zelmor {

namespace {

std::string_view mode_of(FileRole role) { return role == FileRole::output ? "w" : "r"; }

}  // namespace

std::unique_ptr<FileBuf> open_plainly(Console& console, FileRole role, const std::string& name) {
  int error_number = 0;
  std::unique_ptr<FileBuf> file = open_file(name, mode_of(role), error_number);
  if (file) return file;
  if (role == FileRole::motif) console.write("No motif file");
  if (role == FileRole::sequence) console.write("No sequence file");
  end_program();
}

std::unique_ptr<FileBuf> open_run_file(Console& console, Edition, FileRole role,
                                       const std::string& name) {
  return open_plainly(console, role, name);
}

}  // namespace zelmor
