// zelmor-step's whole run with its sites kept aside: the same screen and the
// same output file whether they stay in memory or go through the temporary
// file, and a temporary file that fails is told, never a short report.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "driver/driver.h"
#include "driver/prompts.h"
#include "tests/support/scripted_console.h"
#include "tests/support/temp_folder.h"

namespace zelmor {
namespace {

namespace fs = std::filesystem;

const char* const kModes[] = {"\n\nN\n", "\n\n\n", "\nn\n"};  // list and display, display, screen
const std::string kScreenMode = "\nn\n";
const std::string kHeld = "what the file held";

struct Outcome {
  int status;
  std::string screen;
  std::string output_file;
};

class StepRun : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(folder_.path());
    folder_.put("m.mtf", "A: NNNN\nBOX: TATAAT\nLONG MOTIF NAME: ACGTN\n");
    std::string sequence;
    for (int i = 0; i < 40; ++i) sequence += "GATTACATATAATCGACGTACGTTT\n";
    folder_.put("s.seq", sequence);
  }
  void TearDown() override { fs::current_path(previous_); }

  // answers: the three questions' lines; the Enters of the pauses are the
  // end of the input, which a pause passes over.
  Outcome run(const std::string& answers, const RunLimits& limits) {
    folder_.put("out.deg", kHeld);
    const bool file = answers != "\nn\n";
    test_support::ScriptedConsole console(answers + "m\ns\n" + (file ? "out\n" : ""));
    Prompts talk(console, Edition::step);
    const int status = run_session(talk, limits);
    std::ifstream in("out.deg", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return {status, console.output(), bytes.str()};
  }

  test_support::TempFolder folder_;
  fs::path previous_;
};

TEST_F(StepRun, SitesThroughTheTemporaryFileGiveTheSameRun) {
  RunLimits spilled;
  spilled.step_sites_in_memory = 3;
  spilled.report.piece_blocks = 2;
  spilled.report.piece_sites = 5;
  for (const char* mode : kModes) {
    const Outcome expected = run(mode, {});
    const Outcome actual = run(mode, spilled);
    EXPECT_EQ(actual.status, 0);
    EXPECT_EQ(actual.screen, expected.screen);
    EXPECT_EQ(actual.output_file, expected.output_file);
    // The case has sites: there is a report to compare.
    if (mode == kScreenMode) {
      EXPECT_NE(expected.screen.find(", BOX   "), std::string::npos);
    } else {
      EXPECT_NE(expected.output_file, kHeld);
    }
  }
}

TEST_F(StepRun, ATemporaryFileThatFailsIsToldAndTheOutputFileKept) {
  RunLimits full;
  full.step_sites_in_memory = 3;
  full.open_step_spill = [] { return std::fopen("/dev/full", "w+"); };
  const std::string message =
      "\n\rThere has been a problem in writing the sites found to a temporary file.\n\r"
      "The reason given is: " +
      std::string(std::strerror(ENOSPC)) + ".\n\r";
  for (const char* mode : kModes) {
    const Outcome expected = run(mode, {});
    const Outcome actual = run(mode, full);
    EXPECT_EQ(actual.status, kFailureStatus);
    // The trace, then the message where the list would have begun.
    ASSERT_GT(actual.screen.size(), message.size());
    const std::string trace = expected.screen.substr(0, actual.screen.size() - message.size());
    EXPECT_EQ(actual.screen, trace + message);
    if (mode == kScreenMode) {
      EXPECT_TRUE(expected.screen.substr(trace.size()).starts_with("1, A   ")) << "no list after the trace";
    } else {
      EXPECT_EQ(trace, expected.screen);
    }
    EXPECT_EQ(actual.output_file, kHeld);
  }
}

}  // namespace
}  // namespace zelmor
