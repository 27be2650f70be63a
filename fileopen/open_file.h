#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "console/conversation.h"
#include "fileopen/file_buf.h"

namespace zelmor {

// The run's three files, in the order the driver opens them.
enum class FileRole { motif, sequence, output };

// Opens one of the run's files the way the edition does (the motif and
// sequence files for reading, the output file for writing). Returns only with
// an open file; otherwise it has told the user and ends the program. inputs
// are the files the run reads, which an output file may not be (open_file).
std::unique_ptr<FileBuf> open_run_file(Conversation& talk, FileRole role, const std::string& name,
                                       std::span<const FileIdentity> inputs = {});

// A typed name as a C buffer would hold it: a zero byte ends it.
std::string name_before_zero_byte(std::string_view typed);

// Longest file specification kept from a line typed at the retry prompt.
inline constexpr std::size_t kFileSpecificationChars = 24;

// zelmor-ansi and zelmor-plain: opens file_specification with mode ("r" or
// "w"); an empty file specification is first asked for. On failure the user
// is told why and may retry with a typed file specification, used as typed. attempts
// is how many opens may still fail (4 for each file); returns only with an
// open file, or ends the program.
std::unique_ptr<FileBuf> open_with_recovery(Conversation& talk, std::string_view mode, int attempts,
                                            std::string_view file_specification,
                                            std::span<const FileIdentity> inputs = {});

// After a failed open: reports error_number, pauses, explains the failure
// and retries, asks, or ends the program, as the error calls for.
std::unique_ptr<FileBuf> explain_open_failure(Conversation& talk, std::string_view mode, int attempts,
                                              int error_number, std::span<const FileIdentity> inputs = {});

// zelmor-step's opening: no retry. A failed motif or sequence file is named
// ("No motif file", "No sequence file", no line end); a failed output file
// ends the run without a word.
std::unique_ptr<FileBuf> open_plainly(Conversation& talk, FileRole role, const std::string& name,
                                      std::span<const FileIdentity> inputs = {});

}  // namespace zelmor
