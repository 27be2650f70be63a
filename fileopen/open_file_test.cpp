/*
 * Checks the single-try opening and the cut at a zero byte, with real files in a temporary folder
 * and a scripted console that shows what was written and what input is left. A failed open is seen
 * as a ProgramEnd exception, so a test can go on after end_program.
 */
#include "fileopen/open_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "tests/support/scripted_console.h"
#include "tests/support/temp_folder.h"

namespace zelmor {
namespace {

using test_support::ScriptedConsole;

namespace fs = std::filesystem;

using Folder = test_support::TempFolder;

// The plain opening never asks or pauses: a conversation that fails the test if it does.
class SilentConversation : public Conversation {
 public:
  using Conversation::Conversation;
  // Returns 1, the answer explain_open_failure takes as the end of the run, so an unexpected
  // question does not lead to a retry.
  int ask_yes_no(std::string_view prompt, int) override {
    ADD_FAILURE() << "asked " << prompt;
    return 1;
  }
  void pause() override { ADD_FAILURE() << "paused"; }
};

struct PlainCase {
  FileRole role;
  std::string message;
};

TEST(OpenPlainly, NamesTheFailedInputFileAndIsSilentForTheOutputFile) {
  Folder folder;
  fs::create_directory(folder / "dir");
  for (const PlainCase& c :
       {PlainCase{FileRole::motif, "No motif file"}, PlainCase{FileRole::sequence, "No sequence file"},
        PlainCase{FileRole::output, ""}}) {
    // One path lies in a folder that does not exist, the other is a directory; both must fail for
    // reading too, though Linux itself lets a directory be opened for reading.
    for (const std::string& name : {folder / "none/x", folder / "dir"}) {
      ScriptedConsole console("\n\n");
      SilentConversation talk(console, Edition::step);
      EXPECT_THROW(open_plainly(talk, c.role, name), ProgramEnd);
      EXPECT_EQ(console.output(), c.message);
      EXPECT_EQ(console.unread(), "\n\n") << "nothing is asked";
    }
  }
}

TEST(OpenPlainly, OpensTheInputFilesForReadingAndTheOutputFileForWriting) {
  Folder folder;
  std::ofstream(folder / "in.seq") << "ACGT";
  ScriptedConsole console;
  SilentConversation talk(console, Edition::step);
  auto in = open_plainly(talk, FileRole::sequence, folder / "in.seq");
  ASSERT_TRUE(in);
  EXPECT_EQ(in->sbumpc(), 'A');
  {
    // The inner scope destroys the buffer, so the report is on disk before it is read back.
    auto out = open_plainly(talk, FileRole::output, folder / "out.deg");
    ASSERT_TRUE(out);
    out->sputn("report", 6);
  }
  std::ifstream back(folder / "out.deg");
  std::string text;
  back >> text;
  EXPECT_EQ(text, "report");
  EXPECT_EQ(console.output(), "");
}

TEST(NameBeforeZeroByte, AZeroByteEndsTheName) {
  struct Case {
    std::string typed;
    std::string name;
  };
  // The explicit lengths keep the bytes after a zero, which a plain literal would lose on
  // conversion to std::string.
  const Case cases[] = {
      {"", ""},
      {"abc", "abc"},
      {std::string("ab\0cd", 5), "ab"},
      {std::string("\0abc", 4), ""},
      {std::string("abc\0", 4), "abc"},
      {std::string("a\0b\0c", 5), "a"},
      {"x\xe9 y.mtf", "x\xe9 y.mtf"},
  };
  for (const Case& c : cases) EXPECT_EQ(name_before_zero_byte(c.typed), c.name) << c.typed.size();
}

}  // namespace
}  // namespace zelmor
