/*
 * Runs the banner and the settings dialogue against a ScriptedConsole, which supplies the typed
 * input and records the output. A table of cases checks the resulting Settings in the three
 * editions, with the input in two forms because step reads a line where the others read a key at
 * the yes/no questions. Transcript tests compare the output byte for byte along one path per
 * edition, and one test lets the input run out. The banner tests split the output into lines and
 * check where the empty ones fall.
 */
#include "driver/dialogue.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "driver/prompts.h"
#include "tests/support/case_names.h"
#include "tests/support/dialogue_texts.h"
#include "tests/support/scripted_console.h"

namespace zelmor {
namespace {

using test_support::kBlanks50;
using test_support::kPlainTidy;
using test_support::ScriptedConsole;

// The dialogue's texts are spelled out again here, not shared with it, so a change of wording
// there makes the transcript tests fail.
constexpr char kExtensions2[] =
    "The preset file extensions are:\n\r"
    "    collection of motif sequences      -  '.mtf'\n\r"
    "    nucleotide sequence to be examined -  '.seq'\n\r";
constexpr char kOutputExtension[] = "    output with potential sites        -  '.deg'\n\r";
constexpr char kMotifPrompt[] =
    "What is the name of the file of motif sequence data {default is sequence}\n\r";
constexpr char kSequencePrompt[] =
    "What is the name of the file containing the nucleotide sequence to be examined?\n\r";

// One way through the dialogue, typed in two forms that must lead to the same settings. The
// expected file names include their extensions.
struct SettingsCase {
  const char* what;
  std::string key_input;   // zelmor-ansi and zelmor-plain: Enter is 13
  std::string line_input;  // zelmor-step: Enter is an empty line
  int limit;
  // 0 is the graphical display only, 1 the screen list, 2 the positions with the graphical
  // display.
  int mode;
  std::string motif;
  std::string sequence;
  std::string output;
  std::optional<std::string> shown_in_brackets;  // none when no output name is asked for
};

class SettingsDialogue : public ::testing::TestWithParam<SettingsCase> {};

// Each edition gets a fresh console and fresh settings, so nothing carries over from one run to
// the next; the trace shows which edition failed.
TEST_P(SettingsDialogue, FillsTheSettingsInEveryEdition) {
  const SettingsCase& c = GetParam();
  for (Edition edition : {Edition::ansi, Edition::plain, Edition::step}) {
    SCOPED_TRACE(static_cast<int>(edition));
    ScriptedConsole console(edition == Edition::step ? c.line_input : c.key_input);
    Settings settings;
    Prompts talk(console, edition);
    EXPECT_EQ(run_settings_dialogue(talk, settings), c.limit);
    EXPECT_EQ(settings.mismatch_limit, c.limit);
    EXPECT_EQ(settings.output_mode, c.mode);
    EXPECT_EQ(settings.motif_file_name, c.motif);
    EXPECT_EQ(settings.sequence_file_name, c.sequence);
    EXPECT_EQ(settings.output_file_name, c.output);
    const std::string& out = console.output();
    // The question for an output name must appear exactly when the case expects a bracket. An
    // empty string is not the same as none: it stands for a bracket with nothing in it.
    EXPECT_EQ(out.find("What is the name for the output file [") != std::string::npos,
              c.shown_in_brackets.has_value());
    if (c.shown_in_brackets) {
      EXPECT_NE(out.find("What is the name for the output file [" + *c.shown_in_brackets + "]\n\r"),
                std::string::npos);
    }
    // The '.deg' line and the question about the graphical display both depend on file output, so
    // mode 1 must show neither.
    EXPECT_EQ(out.find(kOutputExtension) != std::string::npos, c.mode != 1);
    EXPECT_EQ(out.find("Do you wish only the graphical display") != std::string::npos, c.mode != 1);
    // Input left over would mean that the dialogue asked fewer questions than the case answers.
    EXPECT_EQ(console.unread(), "");
  }
}

// In the key form, a carriage return or a letter answers a question at once, while names are lines
// ended by a line feed. In "long names cut to ten", N answers the third question and the motif
// name is 0123456789abc: 0123456789 is kept, and abc must be dropped, not taken as the sequence
// name.
INSTANTIATE_TEST_SUITE_P(
    Answers, SettingsDialogue,
    ::testing::Values(
        SettingsCase{"every default", "\r\r\r\nabc\n\n", "\n\n\n\nabc\n\n", 2, 0, "sequence.mtf", "abc.seq",
                     "abc.deg", "abc"},
        SettingsCase{"no file output", "\rn\nabc\n", "\nn\n\nabc\n", 2, 1, "sequence.mtf", "abc.seq", "",
                     std::nullopt},
        SettingsCase{"position list too", "\r\rn\nabc\n\n", "\n\nn\n\nabc\n\n", 2, 2, "sequence.mtf",
                     "abc.seq", "abc.deg", "abc"},
        SettingsCase{"one mismatch", "N\r\rmotifs\nabc\nout\n", "No\n\n\nmotifs\nabc\nout\n", 1, 0,
                     "motifs.mtf", "abc.seq", "out.deg", "abc"},
        SettingsCase{"extension typed", "yyy\nabc.seq\n\n", "y\ny\ny\n\nabc.seq\n\n", 2, 0, "sequence.mtf",
                     "abc.seq.seq", "abc.seq.deg", "abc.seq"},
        SettingsCase{"empty names", "\r\r\r\n\n\n", "\n\n\n\n\n\n", 2, 0, "sequence.mtf", ".seq", ".deg", ""},
        SettingsCase{"percent sign", "\r\r\r\n%s%d\n\n", "\n\n\n\n%s%d\n\n", 2, 0, "sequence.mtf", "%s%d.seq",
                     "%s%d.deg", "%s%d"},
        SettingsCase{"long names cut to ten", "\r\rN0123456789abc\nsequence_of_today\nresults_of_today\n",
                     "\n\nN\n0123456789abc\nsequence_of_today\nresults_of_today\n", 2, 2, "0123456789.mtf",
                     "sequence_o.seq", "results_of.deg", "sequence_o"},
        SettingsCase{"end of input at the names", "\r\r\r", "\n\n\n", 2, 0, "sequence.mtf", ".seq", ".deg",
                     ""}),
    test_support::NameFromWhat());

// The bracket shows the name exactly; an empty bracket for an empty name.
TEST(SettingsDialogue, EmptySequenceNameShowsEmptyBrackets) {
  ScriptedConsole console("\r\r\r\n\n\n");
  Settings settings;
  Prompts talk(console, Edition::plain);
  run_settings_dialogue(talk, settings);
  EXPECT_NE(console.output().find("What is the name for the output file []\n\r"), std::string::npos);
}

// The cut drops cd but the whole line is still consumed, so the next name is x and not a remnant
// of the first.
TEST(SettingsDialogue, ZeroByteEndsATypedName) {
  // The explicit length is needed: built from the bare literal, the string would end at the zero
  // byte after ab.
  ScriptedConsole console(std::string("\r\r\rab\0cd\nx\n\n", 13));
  Settings settings;
  Prompts talk(console, Edition::ansi);
  run_settings_dialogue(talk, settings);
  EXPECT_EQ(settings.motif_file_name, "ab.mtf");
  EXPECT_EQ(settings.sequence_file_name, "x.seq");
}

TEST(SettingsDialogue, PlainTranscriptOfEveryDefault) {
  // Three Enter keys answer the questions, an empty line takes the default motif name, then come
  // abc and an empty output name.
  ScriptedConsole console("\r\r\r\nabc\n\n");
  Settings settings;
  Prompts talk(console, Edition::plain);
  run_settings_dialogue(talk, settings);
  // The lone carriage return before each kPlainTidy is the echo of the Enter key; the bytes before
  // it belong to the question.
  const std::string expected = std::string("There can be 1 or 2 mismatched nucleotides. ") +
                               "Do you wish 2 {default is yes}?\n\r\n\n\r" + kPlainTidy +
                               "Do you wish file output {default is yes}?\n\r\n\r\r" + kPlainTidy +
                               "Do you wish only the graphical display {default is yes}?\n\r\r" + kPlainTidy +
                               kExtensions2 + kOutputExtension + kMotifPrompt + kSequencePrompt +
                               "What is the name for the output file [abc]\n\r";
  EXPECT_EQ(console.output(), expected);
}

TEST(SettingsDialogue, AnsiTranscriptWithoutFileOutput) {
  // Each question starts on the row the model follows; after its answer the
  // cursor goes back to that row, so every question clears terminal row 4.
  ScriptedConsole console("\rn\nabc\n");
  // Three line feeds put the cursor on row 3 counted from 0, which the escape sequence below names
  // as row 4.
  console.write("\n\n\n");
  Settings settings;
  Prompts talk(console, Edition::ansi);
  run_settings_dialogue(talk, settings);
  // The n is echoed after the second question. It declines file output, so the motif prompt
  // follows the extensions with no '.deg' line, and the transcript ends at the sequence prompt.
  const std::string expected = std::string("\n\n\n") + "There can be 1 or 2 mismatched nucleotides. " +
                               "Do you wish 2 {default is yes}?\n\r\n\n\r\033[4;0;H\033[K" +
                               "Do you wish file output {default is yes}?\n\r\n\rn\033[4;0;H\033[K" +
                               kExtensions2 + kMotifPrompt + kSequencePrompt;
  EXPECT_EQ(console.output(), expected);
}

TEST(SettingsDialogue, StepTranscriptOfPositionList) {
  ScriptedConsole console("\n\nno\nm\ns\no\n");
  Settings settings;
  Prompts talk(console, Edition::step);
  run_settings_dialogue(talk, settings);
  // After each answer the step edition writes the same four bytes, \n\r\r\n. The typed line is not
  // echoed: the "no" given to the third question appears nowhere.
  const std::string expected = std::string("There can be 1 or 2 mismatched nucleotides. ") +
                               "Do you wish 2 {default is yes}?\n\r\n\n\n\r\r\n" +
                               "Do you wish file output {default is yes}?\n\r\n\r\n\r\r\n" +
                               "Do you wish only the graphical display {default is yes}?\n\r\n\r\r\n" +
                               kExtensions2 + kOutputExtension + kMotifPrompt + kSequencePrompt +
                               "What is the name for the output file [s]\n\r";
  EXPECT_EQ(console.output(), expected);
  EXPECT_EQ(settings.output_mode, 2);
  // The typed o wins over the s offered in the bracket.
  EXPECT_EQ(settings.output_file_name, "o.deg");
}

TEST(SettingsDialogue, InputEndingAtAQuestionEndsTheRunAfterFourAttempts) {
  for (Edition edition : {Edition::ansi, Edition::plain, Edition::step}) {
    // One Enter answers the first question only, so the second one meets the end of the input on
    // each of its attempts.
    ScriptedConsole console(edition == Edition::step ? "\n" : "\r");
    Settings settings;
    Prompts talk(console, edition);
    EXPECT_THROW(run_settings_dialogue(talk, settings), ProgramEnd);
    const std::string& out = console.output();
    EXPECT_NE(out.find("You have 1 opportunities remaining.\n\r"), std::string::npos);
    const std::string bye = "  BYE!!!";
    ASSERT_NE(out.find(bye), std::string::npos);
    // Exactly 30 bytes must come after the goodbye, and nothing else.
    EXPECT_EQ(out.substr(out.size() - bye.size() - 30, bye.size()), bye) << "the pause follows the goodbye";
    // The run ends inside the questions, before any file name is asked for.
    EXPECT_EQ(out.find("The preset file extensions"), std::string::npos);
  }
}

// The banner's lines, split at every "\n\r".
std::vector<std::string> banner_lines(Edition edition) {
  // No input is scripted, since the banner asks nothing.
  ScriptedConsole console;
  Prompts talk(console, edition);
  show_banner(talk);
  const std::string& out = console.output();
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Moving on by 2 skips the line end itself, so two line ends in a row yield an empty string,
  // which is how an empty line shows up in the result.
  for (std::size_t end; (end = out.find("\n\r", start)) != std::string::npos; start = end + 2)
    lines.push_back(out.substr(start, end - start));
  // Text after the last line end would be missing from the lines returned; this check catches it.
  EXPECT_EQ(start, out.size()) << "the banner ends with a line end";
  return lines;
}

struct BannerCase {
  Edition edition;
  // Counted from 0 over the whole banner, not from the start of the notice.
  std::vector<std::size_t> empty_lines;  // indices of the empty lines
  std::size_t line_count;
};

class Banner : public ::testing::TestWithParam<BannerCase> {};

TEST_P(Banner, PlacesItsEmptyLinesAsTheEditionDoes) {
  const BannerCase& c = GetParam();
  const std::vector<std::string> lines = banner_lines(c.edition);
  // Stops the test on a wrong count, so that the fixed indices and back() below are not used on a
  // list that is too short.
  ASSERT_EQ(lines.size(), c.line_count);
  std::vector<std::size_t> empty;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].empty()) empty.push_back(i);
  EXPECT_EQ(empty, c.empty_lines);
  EXPECT_EQ(lines[0], "ZELMOR");
  EXPECT_EQ(lines[1], "A program to locate nucleotide sequences which are 1 or 2");
  EXPECT_EQ(lines[2], "positions degenerate from any user-provided sequence.");
  EXPECT_NE(lines[3].find("ZELMOR developers"), std::string::npos);
  EXPECT_EQ(lines.back(), "");
  // 79 characters keep a line short of the edge of an 80-column screen.
  for (const std::string& line : lines) EXPECT_LE(line.size(), 79u) << line;
}

INSTANTIATE_TEST_SUITE_P(Layouts, Banner,
                         ::testing::Values(
                             // title, two lines, authorship, [empty], notice of 11, contact of 2, empty
                             BannerCase{Edition::ansi, {4, 16, 19}, 20},
                             BannerCase{Edition::plain, {4, 5, 14, 18, 21}, 22},
                             BannerCase{Edition::step, {4, 9, 14, 18, 21}, 22}));

// With the empty lines dropped, the editions have the same numbering: four lines of heading, then
// the notice at 4 to 14, then the contact. The first and last lines are checked by their text, so
// the comparison cannot pass on a wrongly placed slice.
TEST(Banner, TheNoticeIsTheSameElevenLinesInEveryEdition) {
  auto notice = [](Edition edition) {
    std::vector<std::string> text;
    for (const std::string& line : banner_lines(edition))
      if (!line.empty()) text.push_back(line);
    return std::vector<std::string>(text.begin() + 4, text.begin() + 15);
  };
  const std::vector<std::string> ansi = notice(Edition::ansi);
  EXPECT_EQ(ansi.front(), "This program is free software; you can redistribute it and/or modify");
  EXPECT_EQ(ansi.back().substr(0, 11), "Foundation,");
  EXPECT_EQ(notice(Edition::plain), ansi);
  EXPECT_EQ(notice(Edition::step), ansi);
}

}  // namespace
}  // namespace zelmor
