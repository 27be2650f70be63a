/*
 * Creates a uniquely named directory on disk, lets a test write files into it and build paths to
 * them, and ties its lifetime to one object.
 */
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace zelmor::test_support {

// A fresh folder for one test, removed with everything in it afterwards.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp overwrites the six trailing X's in place, so the template must be a writable string
    // ending in them.
    std::string tmpl = (std::filesystem::temp_directory_path() / "zelmor-test-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempFolder() {
    // With an error code, a failed removal isn't thrown out of the destructor, which would
    // terminate the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy's destructor would delete the folder while the other object still used it.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  void put(const std::string& name, const std::string& bytes) const {
    // The temporary stream closes at the end of this statement, so the bytes can be read back once
    // put returns; an existing file is replaced.
    std::ofstream(path_ / name, std::ios::binary) << bytes;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace zelmor::test_support
