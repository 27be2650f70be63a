/*
 * Feeds byte strings to decode_key, parse_cursor_answer and LineEditor and compares what comes
 * back, with no terminal involved. The decoder tests are mostly tables of KeyCase rows that go
 * through check. The cursor report tests look for a report among other bytes, and the line tests
 * type into a fresh LineEditor byte by byte, then compare the finished line and the echo gathered
 * on the way. Strings with control characters pass through visible, so that a failure can be read.
 */
#include "console/terminal_input.h"

#include <gtest/gtest.h>

#include <string>

namespace zelmor {
namespace {

// Escape becomes \e and other bytes outside 32 to 126 become \x and two hex digits, so a line feed
// shows as \x0a and Backspace as \x7f.
std::string visible(const std::string& bytes) {
  std::string out;
  for (const char ch : bytes) {
    // char may be signed: kept as one, a byte such as 0xc3 would be negative and would index hex
    // before its start.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == 27) {
      out += "\\e";
    } else if (c < 32 || c > 126) {
      static const char hex[] = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

// kind and length are compared only when complete is true, so none and 0 in the waiting rows are
// mere fillers. length covers the first key alone: "\x1b[Ay" expects 3, not 4.
struct KeyCase {
  std::string bytes;
  bool more_may_follow;
  bool complete;
  Key::Kind kind;
  std::size_t length;
};

void check(const KeyCase& c) {
  const KeyDecode d = decode_key(c.bytes, c.more_may_follow);
  EXPECT_EQ(d.complete, c.complete) << visible(c.bytes);
  // The test is on the expected value, not on d, so a row that expects a key still has its kind
  // and length compared when the decoder asks for more.
  if (!c.complete) return;
  EXPECT_EQ(d.kind, c.kind) << visible(c.bytes);
  EXPECT_EQ(d.length, c.length) << visible(c.bytes);
}

// more_may_follow is true in every row: a byte that starts nothing longer must be complete at
// once, or the caller would wait after each keypress. The zero byte needs the count constructor,
// since a string made from the literal "\0" would be empty.
TEST(DecodeKey, OrdinaryKeysAreOneByteEach) {
  const KeyCase cases[] = {
      {"y", true, true, Key::Kind::text, 1},
      {"yn", true, true, Key::Kind::text, 1},
      {"\r", true, true, Key::Kind::text, 1},
      {"\n", true, true, Key::Kind::text, 1},
      {std::string(1, '\0'), true, true, Key::Kind::text, 1},
      {"\x7f", true, true, Key::Kind::text, 1},
      {"\x03", true, true, Key::Kind::text, 1},
  };
  for (const KeyCase& c : cases) check(c);
}

// The final byte ends the key even while more may follow: "\x1b[1;5A" ends at A with length 6.
// After "\x1b[[" one more byte belongs to the key, although a second bracket could pass for a
// final byte.
TEST(DecodeKey, FunctionAndCursorKeysAreOneSequence) {
  const KeyCase cases[] = {
      {"\x1bOP", true, true, Key::Kind::sequence, 3},     // F1, xterm
      {"\x1b[A", true, true, Key::Kind::sequence, 3},     // Up
      {"\x1b[Ay", true, true, Key::Kind::sequence, 3},    // Up, then y
      {"\x1b[11~", true, true, Key::Kind::sequence, 5},   // F1, rxvt
      {"\x1b[15~", true, true, Key::Kind::sequence, 5},   // F5
      {"\x1b[1;5A", true, true, Key::Kind::sequence, 6},  // Ctrl+Up
      {"\x1b[[A", true, true, Key::Kind::sequence, 4},    // F1, Linux console
      {"\x1b[[Ay", true, true, Key::Kind::sequence, 4},
      {"\x1b[200~", true, true, Key::Kind::sequence, 6},  // bracketed paste start
      {"\x1bOPy", true, true, Key::Kind::sequence, 3},
  };
  for (const KeyCase& c : cases) check(c);
}

// Each input is empty or the start of a longer key: "\xe2\x82" holds two bytes of a three-byte
// character, and the last row three bytes of four.
TEST(DecodeKey, WaitsForTheRestOfAKeyThatCameInPart) {
  const KeyCase cases[] = {
      {"", true, false, Key::Kind::none, 0},         {"\x1b", true, false, Key::Kind::none, 0},
      {"\x1b[", true, false, Key::Kind::none, 0},    {"\x1b[1", true, false, Key::Kind::none, 0},
      {"\x1b[1;5", true, false, Key::Kind::none, 0}, {"\x1bO", true, false, Key::Kind::none, 0},
      {"\x1b[[", true, false, Key::Kind::none, 0},   {"\xc3", true, false, Key::Kind::none, 0},
      {"\xe2\x82", true, false, Key::Kind::none, 0}, {"\xf0\x9f\x98", true, false, Key::Kind::none, 0},
  };
  for (const KeyCase& c : cases) check(c);
}

// With nothing to follow, such beginnings must come out complete, or the caller would never get
// its key. The first byte settles the kind: Escape gives a sequence, a cut UTF-8 character gives
// text.
TEST(DecodeKey, AKeyCutShortIsTakenAsItCameWhenNothingFollows) {
  const KeyCase cases[] = {
      {"", false, true, Key::Kind::none, 0},
      {"\x1b", false, true, Key::Kind::sequence, 1},  // Escape alone
      {"\x1b[", false, true, Key::Kind::sequence, 2},
      {"\x1b[1;5", false, true, Key::Kind::sequence, 5},
      {"\x1bO", false, true, Key::Kind::sequence, 2},
      {"\x1b[[", false, true, Key::Kind::sequence, 3},
      {"\xc3", false, true, Key::Kind::text, 1},
      {"\xe2\x82", false, true, Key::Kind::text, 2},
  };
  for (const KeyCase& c : cases) check(c);
}

// Escape joins a following y, but leaves another Escape, Enter or a UTF-8 lead byte for the next
// call. "\x1b[1\r" gives 3 so that Enter survives, and "\x1b[\x1b[A" gives 2 so that Up is still
// found whole.
TEST(DecodeKey, EscapeBeforeAnotherKey) {
  const KeyCase cases[] = {
      {"\x1by", true, true, Key::Kind::sequence, 2},     // Alt+y
      {"\x1b\x1b", true, true, Key::Kind::sequence, 1},  // Escape twice: two keys
      {"\x1b\r", true, true, Key::Kind::sequence, 1},    // Escape, then Enter
      {"\x1b\xc3\xa9", true, true, Key::Kind::sequence, 1},
      // A byte that cannot belong to a sequence breaks it off.
      {"\x1b[1\r", true, true, Key::Kind::sequence, 3},
      {"\x1b[\x1b[A", true, true, Key::Kind::sequence, 2},
  };
  for (const KeyCase& c : cases) check(c);
}

// A broken character stops before the first byte that does not continue it: "\xe2\x82y" gives 2
// and leaves the y. 0xc0 leads no valid UTF-8 character, so "\xc0\xaf" gives 1 although 0xaf has
// the form of a continuation byte.
TEST(DecodeKey, Utf8CharacterIsOneTextKey) {
  const KeyCase cases[] = {
      {"\xc3\xa9", true, true, Key::Kind::text, 2},  // e acute
      {"\xc3\xa9y", true, true, Key::Kind::text, 2},
      {"\xe2\x82\xac", true, true, Key::Kind::text, 3},  // euro sign
      {"\xf0\x9f\x98\x80", true, true, Key::Kind::text, 4},
      {"\xf0\x9f\x98\x80\xc3", true, true, Key::Kind::text, 4},
      // Broken characters: each byte that leads nothing is a key of its own.
      {"\xa9", true, true, Key::Kind::text, 1},
      {"\xc3y", true, true, Key::Kind::text, 1},
      {"\xe2\x82y", true, true, Key::Kind::text, 2},
      {"\xc0\xaf", true, true, Key::Kind::text, 1},
      {"\xff", true, true, Key::Kind::text, 1},
      {"\xc3\x1b", true, true, Key::Kind::text, 1},
  };
  for (const KeyCase& c : cases) check(c);
}

TEST(DecodeKey, EndlessSequenceIsCutToABoundedKey) {
  // 502 bytes without a final byte. A decoder that only looked for the end would ask for more
  // without limit; the checks below leave the exact cut open between 3 and 64 bytes.
  const std::string garbage = "\x1b[" + std::string(500, '1');
  const KeyDecode d = decode_key(garbage, true);
  ASSERT_TRUE(d.complete);
  EXPECT_EQ(d.kind, Key::Kind::sequence);
  EXPECT_GE(d.length, 3u);
  EXPECT_LE(d.length, 64u);
}

TEST(DecodeKey, EveryCompleteKeyTakesAtLeastOneByteOfAnyInput) {
  // Over every pair of leading bytes, with and without more to come: the
  // reader must always make progress and never run past the input.
  for (int a = 0; a < 256; ++a) {
    // Second bytes are sampled, 0, 5, 10 and so on to 255, which makes 52 for each first byte.
    for (int b = 0; b < 256; b += 5) {
      // Braces make a string of these two characters, zero bytes included; parentheses would take
      // them as a count and a fill character.
      const std::string bytes{static_cast<char>(a), static_cast<char>(b)};
      for (const bool more : {true, false}) {
        const KeyDecode d = decode_key(bytes, more);
        if (!d.complete) continue;
        ASSERT_GE(d.length, 1u) << a << " " << b;
        ASSERT_LE(d.length, bytes.size()) << a << " " << b;
      }
      const std::string one(1, static_cast<char>(a));
      const KeyDecode last = decode_key(one, false);
      ASSERT_TRUE(last.complete) << a;
      ASSERT_EQ(last.length, 1u) << a;
    }
  }
}

// Bytes before the report, the report, bytes after it.
struct AnswerCase {
  std::string before;
  std::string answer;
  std::string after;
  int row;
  int col;
};

// A prefix may look like the start of the report, so the search has to begin afresh at a later
// Escape. With "\x1b[12;" before "\x1b[7;2R" the report begins at 5 and ends at 5 + 6 = 11.
TEST(ParseCursorAnswer, FindsTheReportAmongOtherBytes) {
  const AnswerCase cases[] = {
      {"", "\x1b[1;1R", "", 1, 1},
      {"", "\x1b[25;80R", "", 25, 80},
      {"y", "\x1b[12;5R", "", 12, 5},
      {"", "\x1b[12;5R", "n", 12, 5},
      {"ab", "\x1b[3;40R", "cd", 3, 40},
      {"\x1b[A", "\x1b[7;2R", "", 7, 2},  // a cursor key typed before it
      {"\x1b[", "\x1b[7;2R", "\x1b", 7, 2},
      {"\x1b[12;", "\x1b[7;2R", "", 7, 2},
      {"", "\x1b[0007;02R", "", 7, 2},
      {"", "\x1b[9999;9999R", "", 9999, 9999},
      {"\x1b[99999999999;1R", "\x1b[4;9R", "", 4, 9},  // a malformed one first
  };
  for (const AnswerCase& c : cases) {
    const std::string bytes = c.before + c.answer + c.after;
    const std::optional<CursorAnswer> a = parse_cursor_answer(bytes);
    // Must stop the test here, because reading through an empty optional below is undefined.
    ASSERT_TRUE(a.has_value()) << visible(bytes);
    EXPECT_EQ(a->row, c.row) << visible(bytes);
    EXPECT_EQ(a->col, c.col) << visible(bytes);
    EXPECT_EQ(a->begin, c.before.size()) << visible(bytes);
    EXPECT_EQ(a->end, c.before.size() + c.answer.size()) << visible(bytes);
  }
}

// 0 and 10000 lie just outside the accepted range. The longest digit runs do not fit even a 64-bit
// integer, so the limit must hold without the whole value being computed first.
TEST(ParseCursorAnswer, RejectsGarbagePartsAndHugeNumbers) {
  const std::string cases[] = {
      "",
      "\x1b",
      "\x1b[",
      "\x1b[12",
      "\x1b[12;",
      "\x1b[12;5",  // not finished yet
      "\x1b[;5R",
      "\x1b[12;R",
      "\x1b[12R",
      "\x1b[12;5;1R",
      "\x1b[12;5H",
      "[12;5R",
      "\x1bO12;5R",
      "\x1b[0;5R",
      "\x1b[12;0R",
      "\x1b[10000;1R",
      "\x1b[1;10000R",
      "\x1b[99999999999999999999999;1R",
      "\x1b[1;99999999999999999999999R",
      "\x1b[-1;5R",
      "\x1b[1 ;5R",
      "yes",
  };
  for (const std::string& bytes : cases)
    EXPECT_FALSE(parse_cursor_answer(bytes).has_value()) << visible(bytes);
}

// typed must end the line at its very last byte, because the test also checks that no byte is left
// over.
struct LineCase {
  const char* what;
  LineRules rules;
  std::string typed;
  std::string line;  // what the reader gets, line end included
  std::string echo;
};

// Starts from the default rules, so that a row names only what differs. change is a plain function
// pointer, so a lambda passed here cannot capture anything.
LineRules with(void (*change)(LineRules&)) {
  LineRules rules;
  change(rules);
  return rules;
}

// Each case types bytes until the editor hands over a line.
TEST(LineEditor, EditsAndEchoesAsTheTerminalsLineMode) {
  // An erased character stays in the expected echo, followed by "\b \b": word erase on "one two"
  // adds three of these and keeps the blank. The two bytes of a UTF-8 character take only one.
  // Literal next echoes a caret and steps back over it, so that the echo of the next character
  // covers it. Some literals are split because a hex escape would swallow a following c.
  const LineCase cases[] = {
      {"Enter ends the line", {}, "abc\r", "abc\n", "abc\n"},
      {"a line feed too", {}, "abc\n", "abc\n", "abc\n"},
      {"Backspace erases",
       {},
       "abd\x7f"
       "c\r",
       "abc\n",
       "abd\b \bc\n"},
      {"a whole UTF-8 character", with([](LineRules& r) { r.utf8 = true; }), "a\xc3\xa9\x7f\r", "a\n",
       "a\xc3\xa9\b \b\n"},
      {"kill without erase echo", with([](LineRules& r) { r.echo_kill_erase = false; }),
       "ab\x15"
       "c\r",
       "c\n", "ab^U\nc\n"},
      {"word erase leaves the blank", {}, "one two\x17\r", "one \n", "one two\b \b\b \b\b \b\n"},
      {"literal next", {}, "a\x16\x7f\r", "a\x7f\n", "a^\b^?\n"},
      {"no echo", with([](LineRules& r) { r.echo = false; }),
       "ab\x7f"
       "c\r",
       "ac\n", ""},
      {"echo of the line end alone", with([](LineRules& r) {
         // Both settings matter: echo off silences the letters, while echo_newline still lets the
         // line end through.
         r.echo = false;
         r.echo_newline = true;
       }),
       "ab\r", "ab\n", "\n"},
      {"control characters raw", with([](LineRules& r) { r.echo_control = false; }), "a\x01\r", "a\x01\n",
       "a\x01\n"},
      {"carriage return kept", with([](LineRules& r) { r.cr_to_nl = false; }), "a\rb\n", "a\rb\n", "a^Mb\n"},
      {"carriage return ignored", with([](LineRules& r) { r.ignore_cr = true; }), "a\rb\n", "ab\n", "ab\n"},
      {"end of file hands over the line", {}, "ab\x04", "ab", "ab"},
  };
  for (const LineCase& c : cases) {
    LineEditor editor(c.rules);
    std::string echo;
    LineEditor::Step step = LineEditor::Step::more;
    std::size_t i = 0;
    while (i < c.typed.size() && step == LineEditor::Step::more)
      step = editor.take(static_cast<unsigned char>(c.typed[i++]), echo);
    EXPECT_EQ(step, LineEditor::Step::line) << c.what;
    EXPECT_EQ(i, c.typed.size()) << c.what << ": the line ended early";
    EXPECT_EQ(visible(editor.take_line()), visible(c.line)) << c.what;
    EXPECT_EQ(visible(echo), visible(c.echo)) << c.what;
  }
}

// What counts is that the line is empty now, not that nothing was typed: the a is erased before
// the end-of-file character comes.
TEST(LineEditor, EndOfFileOnAnEmptyLineEndsTheInput) {
  LineEditor editor(LineRules{});
  std::string echo;
  EXPECT_EQ(editor.take('a', echo), LineEditor::Step::more);
  EXPECT_EQ(editor.take(0x7f, echo), LineEditor::Step::more);
  EXPECT_EQ(editor.take(0x04, echo), LineEditor::Step::end_of_input);
}

// Of 4105 typed characters 4095 are kept. Enter still works on a full line, and its line end comes
// on top of the limit, so take_line gives 4096 bytes.
TEST(LineEditor, ALineHoldsAtMostWhatTheLineModeHolds) {
  LineEditor editor(LineRules{});
  std::string echo;
  for (std::size_t i = 0; i < kMaxTypedLine + 10; ++i) editor.take('x', echo);
  // Measured before Enter, whose own echo would add a byte.
  EXPECT_EQ(echo.size(), kMaxTypedLine) << "what is dropped is not echoed";
  EXPECT_EQ(editor.take('\r', echo), LineEditor::Step::line);
  EXPECT_EQ(editor.take_line(), std::string(kMaxTypedLine, 'x') + "\n");
}

}  // namespace
}  // namespace zelmor
