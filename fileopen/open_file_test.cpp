#include "fileopen/open_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "console/scripted_console.h"
#include "driver/end.h"
#include "tests/support/temp_folder.h"

namespace zelmor {
namespace {

namespace fs = std::filesystem;

using Folder = test_support::TempFolder;

struct PlainCase {
  FileRole role;
  std::string message;
};

TEST(OpenPlainly, NamesTheFailedInputFileAndIsSilentForTheOutputFile) {
  Folder folder;
  fs::create_directory(folder / "dir");
  for (const PlainCase& c : {PlainCase{FileRole::motif, "No motif file"},
                             PlainCase{FileRole::sequence, "No sequence file"}, PlainCase{FileRole::output, ""}}) {
    for (const std::string& name : {folder / "none/x", folder / "dir"}) {
      ScriptedConsole console("\n\n");
      EXPECT_THROW(open_plainly(console, c.role, name), ProgramEnd);
      EXPECT_EQ(console.output(), c.message);
      EXPECT_EQ(console.unread(), "\n\n") << "nothing is asked";
    }
  }
}

TEST(OpenPlainly, OpensTheInputFilesForReadingAndTheOutputFileForWriting) {
  Folder folder;
  std::ofstream(folder / "in.seq") << "ACGT";
  ScriptedConsole console;
  auto in = open_plainly(console, FileRole::sequence, folder / "in.seq");
  ASSERT_TRUE(in);
  EXPECT_EQ(in->sbumpc(), 'A');
  {
    auto out = open_plainly(console, FileRole::output, folder / "out.deg");
    ASSERT_TRUE(out);
    out->sputn("report", 6);
  }
  std::ifstream back(folder / "out.deg");
  std::string text;
  back >> text;
  EXPECT_EQ(text, "report");
  EXPECT_EQ(console.output(), "");
}

}  // namespace
}  // namespace zelmor
