/*
 * Checks the console dialogue byte by byte: what is written, what is returned and what input is
 * left. Two tables run the yes/no question and the countdown of attempts, with ProgramEnd caught
 * to tell an ended run from an answer; the remaining tests cover questions in a row, cursor rows,
 * pauses and the four-byte read. The leftover input matters as much as the output, because
 * questions and pauses draw on the same stream, and a byte too many taken by one would be missing
 * from the next.
 */
#include "driver/prompts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/case_names.h"
#include "tests/support/dialogue_texts.h"
#include "tests/support/scripted_console.h"

namespace zelmor {
namespace {

using test_support::kAnyKey;
using test_support::kBlanks50;
using test_support::kBye;
using test_support::kEnterKey;
using test_support::kPlainTidy;
using test_support::ScriptedConsole;
using test_support::warning;

// zelmor-ansi's clearing of rows first..last, then nothing else.
std::string clear_rows(int first, int last) {
  // first and last are numbers as the terminal takes them, counted from 1, so a question that
  // began on row 0 expects clear_rows(1, 6).
  std::string s;
  for (int r = first; r <= last; ++r) s += "\033[" + std::to_string(r) + ";0;H\033[K";
  return s;
}

struct QuestionCase {
  const char* what;
  Edition edition;
  std::string input;
  int attempts;
  std::string expected_output;
  int expected_result;  // -1: the run ends
  std::string expected_unread;
};

class AskYesNo : public ::testing::TestWithParam<QuestionCase> {};

TEST_P(AskYesNo, WritesAndAnswersExactly) {
  const QuestionCase& c = GetParam();
  ScriptedConsole console(c.input);
  int result = -1;
  // ended is kept apart from result, so a call that returned -1 could not pass for a run that
  // ended.
  bool ended = false;
  try {
    result = Prompts(console, c.edition).ask_yes_no("Q?", c.attempts);
  } catch (const ProgramEnd&) {
    ended = true;
  }
  EXPECT_EQ(console.output(), c.expected_output);
  if (c.expected_result < 0) {
    EXPECT_TRUE(ended);
  } else {
    EXPECT_FALSE(ended);
    EXPECT_EQ(result, c.expected_result);
  }
  EXPECT_EQ(console.unread(), c.expected_unread);
}

// Some inputs are spent in ways that are easy to misread. In the plain escape case the escape byte
// is a nonsense answer that is echoed, the carriage return goes to the pause, and Y answers. In
// the step carriage return case the first read takes the carriage return and its line feed, the
// pause takes the second line feed, and the next read finds the third, an empty line, which means
// yes; Y is left unread.
INSTANTIATE_TEST_SUITE_P(
    Answers, AskYesNo,
    ::testing::Values(
        QuestionCase{"ansi y", Edition::ansi, "yZ", 4, "Q?y\033[1;0;H\033[K", 0, "Z"},
        QuestionCase{"ansi Y", Edition::ansi, "Y", 4, "Q?Y\033[1;0;H\033[K", 0, ""},
        QuestionCase{"ansi Enter", Edition::ansi, "\r", 4, "Q?\r\033[1;0;H\033[K", 0, ""},
        QuestionCase{"ansi n", Edition::ansi, "n", 4, "Q?n\033[1;0;H\033[K", 1, ""},
        QuestionCase{"ansi N", Edition::ansi, "N", 4, "Q?N\033[1;0;H\033[K", 1, ""},
        // Off a terminal a line feed is a key of its own, not Enter.
        QuestionCase{"ansi line feed", Edition::ansi, "\n.y", 4,
                     "Q?\n" + warning(3) + kAnyKey + clear_rows(1, 6) + "\033[1;5;H" + "Q?y\033[1;0;H\033[K",
                     0, ""},
        QuestionCase{"ansi nonsense then n", Edition::ansi, "x.n", 4,
                     "Q?x" + warning(3) + kAnyKey + clear_rows(1, 6) + "\033[1;5;H" + "Q?n\033[1;0;H\033[K",
                     1, ""},
        QuestionCase{"ansi last attempt", Edition::ansi, "7.y", 1, std::string("Q?7") + kBye + kAnyKey, -1,
                     "y"},
        QuestionCase{"ansi end of input", Edition::ansi, "", 2,
                     "Q?" + warning(1) + kAnyKey + clear_rows(1, 6) + "\033[1;5;H" + "Q?" + kBye + kAnyKey,
                     -1, ""},
        QuestionCase{"plain y", Edition::plain, "y", 4, "Q?y" + kPlainTidy, 0, ""},
        QuestionCase{"plain Enter", Edition::plain, "\r", 4, "Q?\r" + kPlainTidy, 0, ""},
        QuestionCase{"plain N", Edition::plain, "N", 4, "Q?N" + kPlainTidy, 1, ""},
        QuestionCase{"plain nonsense then y", Edition::plain, "q y", 3,
                     "Q?q" + warning(2) + kAnyKey + kBlanks50 + "\n\r" + "Q?y" + kPlainTidy, 0, ""},
        QuestionCase{"plain escape byte", Edition::plain, "\033\rY", 4,
                     "Q?\033" + warning(3) + kAnyKey + kBlanks50 + "\n\r" + "Q?Y" + kPlainTidy, 0, ""},
        QuestionCase{"plain last attempt", Edition::plain, "a", 1, std::string("Q?a") + kBye + kAnyKey, -1,
                     ""},
        QuestionCase{"step empty line", Edition::step, "\nrest", 4, "Q?\n\r\r\n", 0, "rest"},
        QuestionCase{"step whole word yes", Edition::step, "yes\nX", 4, "Q?\n\r\r\n", 0, "X"},
        QuestionCase{"step whole word no", Edition::step, "no\n", 4, "Q?\n\r\r\n", 1, ""},
        QuestionCase{"step reads four bytes", Edition::step, "Nope!\n", 4, "Q?\n\r\r\n", 1, "!\n"},
        QuestionCase{"step carriage return is no answer", Edition::step, "\r\n\n\nY\n", 4,
                     "Q?" + warning(3) + kEnterKey + "\n\r\r\n" + "Q?\n\r\r\n", 0, "Y\n"},
        QuestionCase{"step partial last line", Edition::step, "n", 4, "Q?\n\r\r\n", 1, ""},
        QuestionCase{"step end of input", Edition::step, "", 1, std::string("Q?") + kBye + kEnterKey, -1,
                     ""}),
    test_support::NameFromWhat());

TEST(AskYesNoStep, SixLetterAnswerLeavesItsTailForTheNextQuestion) {
  // "yessir" answers yes by its first letter; the next question reads "ir\n"
  // and finds "i" unintelligible, then "n" after the pause byte.
  ScriptedConsole console("yessir\n\nn\n");
  EXPECT_EQ(Prompts(console, Edition::step).ask_yes_no("A?", 4), 0);
  EXPECT_EQ(console.unread(), "ir\n\nn\n");
  EXPECT_EQ(Prompts(console, Edition::step).ask_yes_no("B?", 4), 1);
  EXPECT_EQ(console.output(), "A?\n\r\r\nB?" + warning(3) + kEnterKey + "\n\r\r\n" + "B?\n\r\r\n");
  EXPECT_EQ(console.unread(), "");
}

TEST(AskYesNoAnsi, ThreeNonsenseAnswersThenNoAndTheNextQuestionAllowsFourAgain) {
  ScriptedConsole console("a.b.c.nd.e.f.y");
  EXPECT_EQ(Prompts(console, Edition::ansi).ask_yes_no("A?", 4), 1);
  const std::string redisplay = clear_rows(1, 6) + "\033[1;5;H";
  std::string expected = "A?a" + warning(3) + kAnyKey + redisplay + "A?b" + warning(2) + kAnyKey + redisplay +
                         "A?c" + warning(1) + kAnyKey + redisplay + "A?n\033[1;0;H\033[K";
  EXPECT_EQ(console.output(), expected);
  // The count is passed by value, so the second question starts from four again. The tidying of
  // the first left the cursor on the row where it began, hence the same sequences.
  EXPECT_EQ(Prompts(console, Edition::ansi).ask_yes_no("B?", 4), 0);
  expected += "B?d" + warning(3) + kAnyKey + redisplay + "B?e" + warning(2) + kAnyKey + redisplay + "B?f" +
              warning(1) + kAnyKey + redisplay + "B?y\033[1;0;H\033[K";
  EXPECT_EQ(console.output(), expected);
}

TEST(AskYesNoAnsi, ClearsBelowTheRowTheQuestionStartedOn) {
  // The terminal reports row 7 first, then nothing: the model, which the
  // cursor placement put back on row 7, answers the second time.
  ScriptedConsole console("?.y");
  console.script_cursor_rows({7});
  EXPECT_EQ(Prompts(console, Edition::ansi).ask_yes_no("Q?", 4), 0);
  // Starting on row 7 means clearing 8 to 13. The repeat begins on the row the cursor was put back
  // on, so the last clearing names 8 again.
  EXPECT_EQ(console.output(),
            "Q??" + warning(3) + kAnyKey + clear_rows(8, 13) + "\033[8;5;H" + "Q?y\033[8;0;H\033[K");
}

TEST(AskYesNoAnsi, OnTheBottomRowTheQuestionsOwnLineEndsScrollAndTheBottomRowIsCleared) {
  ScriptedConsole console("y");
  // Thirty line feeds take the cursor model to the bottom row, 24 counted from 0. The line feeds
  // in the prompt then scroll instead of moving down, and the row cleared is 25, the row noted
  // before the prompt plus 1.
  console.write(std::string(30, '\n'));
  EXPECT_EQ(Prompts(console, Edition::ansi).ask_yes_no("Q?\n\r\n\n", 4), 0);
  EXPECT_EQ(console.output(), std::string(30, '\n') + "Q?\n\r\n\ny\033[25;0;H\033[K");
}

// A terminal's function key arrives as one key that echoes nothing.
class FunctionKeyConsole : public ScriptedConsole {
 public:
  using ScriptedConsole::ScriptedConsole;
  // The first call gives the arrow key; later calls fall back to the script, so its dot is spent
  // on the pause and n on the repeated question.
  Key read_key() override {
    if (!sent_) {
      sent_ = true;
      return {Key::Kind::sequence, "\033[A"};
    }
    return ScriptedConsole::read_key();
  }

 private:
  bool sent_ = false;
};

TEST(AskYesNoPlain, FunctionKeyIsUnintelligibleAndEchoesNothing) {
  FunctionKeyConsole console(".n");
  EXPECT_EQ(Prompts(console, Edition::plain).ask_yes_no("Q?", 4), 1);
  EXPECT_EQ(console.output(), "Q?" + warning(3) + kAnyKey + kBlanks50 + "\n\r" + "Q?n" + kPlainTidy);
}

struct CountdownCase {
  Edition edition;
  int attempts;
  std::string expected_output;
  int expected_result;  // -1: the run ends
};

class CountDownAttempts : public ::testing::TestWithParam<CountdownCase> {};

TEST_P(CountDownAttempts, WarnsOrSaysGoodbye) {
  const CountdownCase& c = GetParam();
  // k is there for the pause; x must survive both the warning and the goodbye.
  ScriptedConsole console("kx");
  int result = -1;
  bool ended = false;
  try {
    Prompts talk(console, c.edition);
    result = count_down_attempts(talk, c.attempts);
  } catch (const ProgramEnd&) {
    ended = true;
  }
  EXPECT_EQ(console.output(), c.expected_output);
  EXPECT_EQ(ended, c.expected_result < 0);
  if (!ended) {
    EXPECT_EQ(result, c.expected_result);
  }
  EXPECT_EQ(console.unread(), "x");  // the pause took exactly one key
}

INSTANTIATE_TEST_SUITE_P(
    Counts, CountDownAttempts,
    ::testing::Values(CountdownCase{Edition::ansi, 4, warning(3) + kAnyKey, 3},
                      CountdownCase{Edition::plain, 2, warning(1) + kAnyKey, 1},
                      CountdownCase{Edition::step, 3, warning(2) + kEnterKey, 2},
                      CountdownCase{Edition::ansi, 1, std::string(kBye) + kAnyKey, -1},
                      CountdownCase{Edition::step, 1, std::string(kBye) + kEnterKey, -1},
                      // A count already used up still ends the run rather than go on for ever.
                      CountdownCase{Edition::plain, 0, std::string(kBye) + kAnyKey, -1}));

TEST(PauseForUser, TakesOneKeyWithoutEcho) {
  for (Edition edition : {Edition::ansi, Edition::plain}) {
    ScriptedConsole console("\rq");
    Prompts(console, edition).pause();
    EXPECT_EQ(console.output(), kAnyKey);
    EXPECT_EQ(console.unread(), "q");
  }
  ScriptedConsole step("ab\n");
  // The step pause stops after a, not at the line feed, so b and the line feed are left for the
  // next read.
  Prompts(step, Edition::step).pause();
  EXPECT_EQ(step.output(), kEnterKey);
  EXPECT_EQ(step.unread(), "b\n");
}

TEST(PauseForUser, ReturnsAtOnceAtTheEndOfInput) {
  for (Edition edition : {Edition::ansi, Edition::plain, Edition::step}) {
    // With nothing to read, the text still appears, and the missing key is passed over without
    // ending the run.
    ScriptedConsole console("");
    Prompts(console, edition).pause();
    EXPECT_EQ(console.output(), edition == Edition::step ? kEnterKey : kAnyKey);
  }
}

TEST(ScreenControl, WritesTheSequencesWithTheNumbersAsGiven) {
  ScriptedConsole console;
  // The numbers go out unchanged, even 0: ask_ansi already adds 1 to the rows it passes, and
  // adding it again here would tidy the wrong row.
  place_cursor(console, 3, 5);
  clear_screen_row(console, 12);
  place_cursor(console, 0, 0);
  EXPECT_EQ(console.output(), "\033[3;5;H\033[12;0;H\033[K\033[0;0;H");
}

TEST(ScreenControl, CursorRowFromTheTerminalElseFromWhatWasWritten) {
  ScriptedConsole console;
  console.write("one\n\rtwo\n\rthree");
  // The terminal answers the first query. The second gets no value and falls back on the text
  // written, whose two line feeds put the cursor on row 2.
  console.script_cursor_rows({17, std::nullopt});
  EXPECT_EQ(get_cursor_row(console), 17);
  EXPECT_EQ(get_cursor_row(console), 2);
  place_cursor(console, 10, 1);
  // The scripted rows are used up, so the placement counts: row 10 in the terminal's numbering is
  // row 9 from 0.
  EXPECT_EQ(get_cursor_row(console), 9);
}

TEST(ReadStepAnswer, StopsAfterALineFeedOrTheFourthByte) {
  // The input abc with a line feed meets both limits at the fourth byte, and two line feeds must
  // give back just the first. The case with a zero byte states its length, since a string built
  // from the bare literal would stop at that byte; the read must treat it as an ordinary one.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"y\nz", "y\n"},
      {"abcdef", "abcd"},
      {"abc\n", "abc\n"},
      {"ab", "ab"},
      {"", ""},
      {"\n\n", "\n"},
      {std::string("\0x\n", 3), std::string("\0x\n", 3)},
  };
  for (const auto& [input, expected] : cases) {
    ScriptedConsole console(input);
    EXPECT_EQ(read_step_answer(console), expected) << input;
  }
}

}  // namespace
}  // namespace zelmor
