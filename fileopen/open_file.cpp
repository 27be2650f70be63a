/*
 * Opens a run's file either in a single try or in a cycle that explains each failure and takes
 * another name. The step edition goes through open_plainly; otherwise open_with_recovery and
 * explain_open_failure call each other, handing on the mode, the inputs and a shrinking count of
 * attempts, until a file opens or the run ends. Paths without an open file go through end_program,
 * which must not return, since open_plainly has nothing to return after it.
 */
#include "fileopen/open_file.h"

#include <cerrno>

namespace zelmor {

namespace {

std::string_view mode_of(FileRole role) { return role == FileRole::output ? "w" : "r"; }

// What the error explanation table does after its lines.
enum class Remedy { ask, pause_and_retry, retry, none };

// lines views string literals, so it stays valid after explain returns.
struct Explanation {
  std::string_view lines;
  Remedy remedy;
};

// The failures the program can explain; Linux numbers them as the table does.
Explanation explain(int error_number) {
  // An unlisted number, such as EACCES, falls to default and Remedy::none, which ends the run
  // without a retry.
  switch (error_number) {
    case ENOENT: return {"There is no file or directory with the indicated specification.\n\r", Remedy::ask};
    case ENXIO:
      return {"There is a problem with the requested drive.\n\rReattempt the file opening process.\n\r",
              Remedy::pause_and_retry};
    case ENOTDIR:
      return {"The directory/subdirectory in the file specification is not present.\n\r", Remedy::ask};
    case EISDIR: return {"The specified file is only a directorysubdirectory.\n\r", Remedy::ask};
    case EROFS:
      return {
          "The disk is write-protected.\n\r"
          "Rectify the problem and reattempt the file opening process\n\r",
          Remedy::retry};
    default: return {"", Remedy::none};
  }
}

}  // namespace

std::string name_before_zero_byte(std::string_view typed) {
  // Without a zero byte find gives npos, and substr then takes the whole view; "ab\0cd" becomes
  // "ab".
  return std::string(typed.substr(0, typed.find('\0')));
}

std::unique_ptr<FileBuf> open_with_recovery(Conversation& talk, std::string_view mode, int attempts,
                                            std::string_view file_specification,
                                            std::span<const FileIdentity> inputs) {
  Console& console = talk.console();
  std::string name;
  if (file_specification.empty()) {
    console.write("What is the file specification for the file to be opened?\n\r");
    console.flush();
    name = name_before_zero_byte(console.read_line(kFileSpecificationChars));
  } else {
    // A given name is cut to the same limit as a typed one: of 30 characters the first 24 are
    // used.
    name = name_before_zero_byte(file_specification.substr(0, kFileSpecificationChars));
  }

  int error_number = 0;
  std::unique_ptr<FileBuf> file = open_file(name, mode, error_number, inputs);
  if (file) return file;
  return explain_open_failure(talk, mode, attempts, error_number, inputs);
}

std::unique_ptr<FileBuf> explain_open_failure(Conversation& talk, std::string_view mode, int attempts,
                                              int error_number, std::span<const FileIdentity> inputs) {
  Console& console = talk.console();
  console.write("\n\rThere has been a problem in opening the requested file.\n\r");
  console.write("The error number is " + std::to_string(error_number) + ".\n\r");
  talk.pause();

  const Explanation explanation = explain(error_number);
  // Comes before the count, so an unlisted error ends the run even with attempts left, and its
  // empty lines are never printed.
  if (explanation.remedy == Remedy::none) {
    console.write("There is a problem");
    talk.end_program();
  }
  // The attempt is counted before its explanation: the fourth failure of a
  // file ends the run right after its report.
  --attempts;
  if (attempts <= 0) talk.end_program();

  console.write(explanation.lines);
  switch (explanation.remedy) {
    case Remedy::ask:
      // An answer of 1 ends the run; other values go on to the new open. The attempts passed are
      // those left after this failure, 3 after the first of 4.
      if (talk.ask_yes_no("Would you like to reattempt the process? [Y/N, default is Y]", attempts) == 1)
        talk.end_program();
      break;
    case Remedy::pause_and_retry: talk.pause(); break;
    case Remedy::retry:
    case Remedy::none: break;
  }
  // The empty specification makes the next pass prompt for a name, so the failed one is not tried
  // again by itself.
  return open_with_recovery(talk, mode, attempts, "", inputs);
}

std::unique_ptr<FileBuf> open_plainly(Conversation& talk, FileRole role, const std::string& name,
                                      std::span<const FileIdentity> inputs) {
  Console& console = talk.console();
  int error_number = 0;
  std::unique_ptr<FileBuf> file = open_file(name, mode_of(role), error_number, inputs);
  if (file) return file;
  if (role == FileRole::motif) console.write("No motif file");
  if (role == FileRole::sequence) console.write("No sequence file");
  talk.end_program();
}

std::unique_ptr<FileBuf> open_run_file(Conversation& talk, FileRole role, const std::string& name,
                                       std::span<const FileIdentity> inputs) {
  if (talk.edition() == Edition::step) return open_plainly(talk, role, name, inputs);
  constexpr int kAttemptsPerFile = 4;
  return open_with_recovery(talk, mode_of(role), kAttemptsPerFile, name, inputs);
}

}  // namespace zelmor
