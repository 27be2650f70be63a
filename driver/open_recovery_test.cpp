/*
 * Plays failed file openings through a scripted console and compares the exact screen text, the
 * contents finally read and the keys left over. The fixture fills a fresh current folder with
 * entries, several of which fail to open in different ways. The scripted input follows the order
 * of the dialogue: a key for the pause after the error number, an answer to the question whether
 * to try again, then a typed file name ended by a line feed. A run that ends early arrives as
 * ProgramEnd, which the helper turns into a result to compare.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "driver/prompts.h"
#include "fileopen/open_file.h"
#include "tests/support/case_names.h"
#include "tests/support/dialogue_texts.h"
#include "tests/support/scripted_console.h"
#include "tests/support/temp_folder.h"

namespace zelmor {
namespace {

using test_support::kAnyKey;
using test_support::kBlanks50;
using test_support::kBye;
using test_support::kPlainTidy;
using test_support::ScriptedConsole;

namespace fs = std::filesystem;

constexpr char kQuestion[] = "Would you like to reattempt the process? [Y/N, default is Y]";
constexpr char kPrompt[] = "What is the file specification for the file to be opened?\n\r";

// Expected text of one failure up to its first pause. The explanation comes after that pause, so
// the scripted input needs a key, written as a dot here, before any answer: report(2) + kMissing
// takes one dot.
std::string report(int error_number) {
  return "\n\rThere has been a problem in opening the requested file.\n\rThe error number is " +
         std::to_string(error_number) + ".\n\r" + kAnyKey;
}
const std::string kMissing = "There is no file or directory with the indicated specification.\n\r";
// This explanation is followed by a second pause instead of the question, so the socket case types
// two dots and goes straight on to the file name.
const std::string kNoDevice =
    "There is a problem with the requested drive.\n\rReattempt the file opening process.\n\r";
const std::string kNotDirectory = "The directory/subdirectory in the file specification is not present.\n\r";
const std::string kDirectory = "The specified file is only a directorysubdirectory.\n\r";

// The warning with zelmor-plain's pause.
std::string warned(int left) { return test_support::warning(left) + test_support::kAnyKey; }

// Every test runs in a fresh folder of awkward files, as the current folder:
// the specifications are short relative names, as a user types them.
class Recovery : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(folder_.path());
    std::ofstream("good") << "good contents";
    // The name has 24 letters, a to x, which is what a longer typed name must be cut to.
    std::ofstream("abcdefghijklmnopqrstuvwx") << "cut contents";
    std::ofstream("plain") << "x";
    fs::create_directory("dir");
    // The two links point at each other, so following either never arrives, and opening one fails
    // with error 40.
    fs::create_symlink("loop1", "loop2");
    fs::create_symlink("loop2", "loop1");
    // Binding a Unix socket leaves an entry in the folder that stays after the descriptor is
    // closed; opening it as a file gives error 6.
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string("sock").copy(address.sun_path, 4);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(s);
  }
  void TearDown() override { fs::current_path(previous_); }

  // Opens the file specification with recovery; the contents read, or "ENDED" when the run ended.
  std::string open(ScriptedConsole& console, Edition edition, const char* mode, const std::string& name) {
    try {
      Prompts talk(console, edition);
      // The four attempts include this first opening, so at most three names can be typed.
      std::unique_ptr<FileBuf> file = open_with_recovery(talk, mode, 4, name);
      std::string contents;
      // c stays an int until after the comparison, so that a byte of value 255 is not taken for
      // the end.
      for (int c = file->sbumpc(); c != std::streambuf::traits_type::eof(); c = file->sbumpc())
        contents.push_back(static_cast<char>(c));
      return contents;
    } catch (const ProgramEnd&) {
      return "ENDED";
    }
  }

 private:
  test_support::TempFolder folder_;
  fs::path previous_;
};

struct RecoveryCase {
  const char* what;
  std::string name;
  std::string input;
  std::string expected_output;
  std::string expected_result;  // the contents of the file opened, or ENDED
  std::string expected_unread;
};

class RecoveryPlain : public Recovery, public ::testing::WithParamInterface<RecoveryCase> {};

TEST_P(RecoveryPlain, ExplainsAndRetriesAsTheErrorCallsFor) {
  const RecoveryCase& c = GetParam();
  ScriptedConsole console(c.input);
  EXPECT_EQ(open(console, Edition::plain, "r", c.name), c.expected_result);
  EXPECT_EQ(console.output(), c.expected_output);
  EXPECT_EQ(console.unread(), c.expected_unread);
}

// A failed opening uses up one of the four attempts, and the question gets what is left. In the
// case on attempts left, the first failure leaves 3, so two x answers warn with 2 and 1 before
// Enter; the second leaves 2, so one x warns with 1; the third leaves 1, so one x ends the run. A
// fourth failure ends right after its report, with neither explanation nor question, and error 40
// ends at once after a short message.
INSTANTIATE_TEST_SUITE_P(
    Errors, RecoveryPlain,
    ::testing::Values(
        RecoveryCase{"opens at once", "good", "rest", "", "good contents", "rest"},
        RecoveryCase{"missing then a good name", "none", ".\rgood\nrest",
                     report(2) + kMissing + kQuestion + "\r" + kPlainTidy + kPrompt, "good contents", "rest"},
        RecoveryCase{"missing and no retry", "none", ".nrest",
                     report(2) + kMissing + kQuestion + "n" + kPlainTidy, "ENDED", "rest"},
        RecoveryCase{"socket pauses then retries", "sock", "..good\n",
                     report(6) + kNoDevice + kAnyKey + kPrompt, "good contents", ""},
        RecoveryCase{"below a regular file", "plain/x", ".ygood\n",
                     report(20) + kNotDirectory + kQuestion + "y" + kPlainTidy + kPrompt, "good contents",
                     ""},
        RecoveryCase{"directory", "dir", ".Ygood\n",
                     report(21) + kDirectory + kQuestion + "Y" + kPlainTidy + kPrompt, "good contents", ""},
        RecoveryCase{"outside the table", "loop1", ".\rgood\n", report(40) + "There is a problem", "ENDED",
                     "\rgood\n"},
        RecoveryCase{"typed name used as typed and cut to 24", "none",
                     ".\rabcdefghijklmnopqrstuvwxyz.mtf\nrest",
                     report(2) + kMissing + kQuestion + "\r" + kPlainTidy + kPrompt, "cut contents", "rest"},
        RecoveryCase{"typed empty line fails like any name", "none", ".\r\n.\rgood\n",
                     report(2) + kMissing + kQuestion + "\r" + kPlainTidy + kPrompt + report(2) + kMissing +
                         kQuestion + "\r" + kPlainTidy + kPrompt,
                     "good contents", ""},
        RecoveryCase{"four failures end after the fourth report", "none", ".\rnone\n.\rdir\n.\rsock\n.more",
                     report(2) + kMissing + kQuestion + "\r" + kPlainTidy + kPrompt + report(2) + kMissing +
                         kQuestion + "\r" + kPlainTidy + kPrompt + report(21) + kDirectory + kQuestion +
                         "\r" + kPlainTidy + kPrompt + report(6),
                     "ENDED", "more"},
        RecoveryCase{"question allows the attempts left", "none", ".x.x.\rnone\n.x.\rnone\n.x.",
                     report(2) + kMissing + kQuestion + "x" + warned(2) + kBlanks50 + "\n\r" + kQuestion +
                         "x" + warned(1) + kBlanks50 + "\n\r" + kQuestion + "\r" + kPlainTidy + kPrompt +
                         report(2) + kMissing + kQuestion + "x" + warned(1) + kBlanks50 + "\n\r" + kQuestion +
                         "\r" + kPlainTidy + kPrompt + report(2) + kMissing + kQuestion + "x" + kBye +
                         kAnyKey,
                     "ENDED", ""},
        RecoveryCase{"end of input", "none", "",
                     report(2) + kMissing + kQuestion + warned(2) + kBlanks50 + "\n\r" + kQuestion +
                         warned(1) + kBlanks50 + "\n\r" + kQuestion + kBye + kAnyKey,
                     "ENDED", ""}),
    test_support::NameFromWhat());

TEST_F(Recovery, AnsiAsksWithCursorControl) {
  ScriptedConsole console(".\rgood\n");
  console.script_cursor_rows({11});
  // The cursor is reported on row 11 counted from 0, so the row cleared after the answer is 12 in
  // the terminal's count.
  EXPECT_EQ(open(console, Edition::ansi, "r", "dir"), "good contents");
  EXPECT_EQ(console.output(), report(21) + kDirectory + kQuestion + "\r\033[12;0;H\033[K" + kPrompt);
}

TEST_F(Recovery, OutputFileRetriedUnderATypedName) {
  ScriptedConsole console(".\rout\n");
  {
    Prompts talk(console, Edition::plain);
    std::unique_ptr<FileBuf> file = open_with_recovery(talk, "w", 4, "dir");
    ASSERT_TRUE(file);
    // The buffer is destroyed at the end of this block, so the bytes are in the file before it is
    // read back below.
    file->sputn("written", 7);
  }
  EXPECT_EQ(console.output(), report(21) + kDirectory + kQuestion + "\r" + kPlainTidy + kPrompt);
  std::ifstream back("out");
  std::string text;
  back >> text;
  EXPECT_EQ(text, "written");
  EXPECT_TRUE(fs::is_empty("dir"));
}

TEST_F(Recovery, OpenRunFileGivesEachFileFourAttempts) {
  // Three failures of the motif file, then the sequence file starts again
  // from four: its first failure's question still allows three answers.
  ScriptedConsole console(".\rnone\n.\rnone\n.\rgood\n.x.x.\rgood\n");
  Prompts talk(console, Edition::plain);
  ASSERT_NO_THROW(open_run_file(talk, FileRole::motif, "none"));
  ASSERT_NO_THROW(open_run_file(talk, FileRole::sequence, "none"));
  const std::string& out = console.output();
  // Two warnings within one question can come from the sequence file alone, because the motif
  // file's three questions were answered with Enter at once.
  EXPECT_NE(out.find(warned(2) + kBlanks50 + "\n\r" + kQuestion + "x" + warned(1)), std::string::npos);
  EXPECT_EQ(console.unread(), "");
}

TEST_F(Recovery, StepOpensPlainlyWithoutRecovery) {
  ScriptedConsole console(".\rgood\n");
  Prompts talk(console, Edition::step);
  // zelmor-step ends at the first failure: the message is written with no pause or question, and
  // the scripted keys stay unread.
  EXPECT_THROW(open_run_file(talk, FileRole::motif, "none"), ProgramEnd);
  EXPECT_EQ(console.output(), "No motif file");
  EXPECT_EQ(console.unread(), ".\rgood\n");
}

}  // namespace
}  // namespace zelmor
