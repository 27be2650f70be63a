#pragma once

#include <memory>
#include <string>

#include "console/console.h"
#include "driver/edition.h"
#include "fileopen/file_buf.h"

namespace zelmor {

// The run's three files, in the order the driver opens them.
enum class FileRole { motif, sequence, output };

// Opens one of the run's files the way the edition does (the motif and
// sequence files for reading, the output file for writing). Returns only with
// an open file; otherwise it has told the user and ends the program.
std::unique_ptr<FileBuf> open_run_file(Console& console, Edition edition, FileRole role,
                                       const std::string& name);

// zelmor-step's opening: no retry. A failed motif or sequence file is named
// ("No motif file", "No sequence file", no line end); a failed output file
// ends the run without a word.
std::unique_ptr<FileBuf> open_plainly(Console& console, FileRole role, const std::string& name);

}  // namespace zelmor
