// The console on a pseudo-terminal, with the test playing the terminal on
// the other side: it sees what the console writes and types or answers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <string>
#include <thread>

#include "console/terminal.h"

namespace zelmor {
namespace {

class PtyConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    // A read that waits for input that never comes must fail the test, not
    // hang it.
    alarm(20);
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slave_ = ::open(ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    const char* term = getenv("TERM");
    if (term != nullptr) old_term_ = term;
    had_term_ = term != nullptr;
  }

  void TearDown() override {
    console_.reset();
    if (had_term_)
      setenv("TERM", old_term_.c_str(), 1);
    else
      unsetenv("TERM");
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
    alarm(0);
  }

  void open(const char* term) {
    setenv("TERM", term, 1);
    console_ = open_console_on(slave_, slave_);
  }

  void type(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // What the console wrote to the terminal, waiting until it holds want (or
  // five seconds have passed); with want empty, what came within 100 ms.
  std::string screen_until(const std::string& want) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(want.empty() ? 100 : 5000);
    while (std::chrono::steady_clock::now() < deadline) {
      if (!want.empty() && screen_.find(want) != std::string::npos) break;
      struct pollfd p = {master_, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      char buffer[256];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      screen_.append(buffer, static_cast<std::size_t>(n));
    }
    return screen_;
  }

  // Plays the terminal for one cursor query: waits for "\e[6n", then sends
  // reply (nothing when it is empty).
  std::thread answer_query(std::string reply) {
    return std::thread([this, reply] {
      screen_until("\x1b[6n");
      if (!reply.empty()) type(reply);
    });
  }

  struct termios settings() {
    struct termios t;
    tcgetattr(slave_, &t);
    return t;
  }

  int master_ = -1;
  int slave_ = -1;
  std::string screen_;
  std::string old_term_;
  bool had_term_ = false;
  std::unique_ptr<TerminalConsole> console_;
};

TEST_F(PtyConsole, TierFollowsTerm) {
  open("xterm");
  EXPECT_EQ(console_->tier(), ConsoleTier::terminal);
  console_.reset();
  open("dumb");
  EXPECT_EQ(console_->tier(), ConsoleTier::dumb);
}

TEST_F(PtyConsole, SecondConsoleLeavesTheTerminalToTheFirst) {
  open("xterm");
  auto second = open_console_on(slave_, slave_);
  EXPECT_EQ(second->tier(), ConsoleTier::none);
  EXPECT_EQ(second->ask_cursor_row(), std::nullopt);
  second.reset();
  type("y");  // still one keypress without Enter for the first
  EXPECT_EQ(console_->read_key().bytes, "y");
}

TEST_F(PtyConsole, KeysTypedAroundTheCursorAnswerAreKept) {
  open("xterm");
  std::thread terminal = answer_query("y\x1b[7;3R\x1b[An");
  const std::optional<int> row = console_->ask_cursor_row();
  terminal.join();
  EXPECT_EQ(row, 6);
  const Key y = console_->read_key();
  EXPECT_EQ(y.kind, Key::Kind::text);
  EXPECT_EQ(y.bytes, "y");
  const Key up = console_->read_key();
  EXPECT_EQ(up.kind, Key::Kind::sequence);
  EXPECT_EQ(up.bytes, "\x1b[A");
  const Key n = console_->read_key();
  EXPECT_EQ(n.kind, Key::Kind::text);
  EXPECT_EQ(n.bytes, "n");
}

TEST_F(PtyConsole, OutputIsOnTheScreenBeforeTheQuery) {
  open("xterm");
  console_->write("Question? ");
  std::thread terminal = answer_query("\x1b[3;11R");
  EXPECT_EQ(console_->ask_cursor_row(), 2);
  terminal.join();
  const std::string screen = screen_until("\x1b[6n");
  EXPECT_EQ(screen.find("Question? "), 0u);
  EXPECT_LT(screen.find("Question? "), screen.find("\x1b[6n"));
}

TEST_F(PtyConsole, SilentTerminalFallsBackToTheScreenModelAndIsNotAskedAgain) {
  open("xterm");
  console_->write("one\n\rtwo\n\rthree\n\r");
  std::thread terminal = answer_query("");
  EXPECT_EQ(console_->ask_cursor_row(), std::nullopt);
  terminal.join();
  EXPECT_EQ(console_->cursor_row(), 3);
  EXPECT_EQ(console_->ask_cursor_row(), std::nullopt);
  const std::string screen = screen_until("");
  EXPECT_EQ(screen.find("\x1b[6n"), screen.rfind("\x1b[6n")) << "asked more than once";
  // The answer that comes too late is no keypress.
  type("\x1b[9;1Ry");
  const Key key = console_->read_key();
  EXPECT_EQ(key.kind, Key::Kind::text);
  EXPECT_EQ(key.bytes, "y");
}

TEST_F(PtyConsole, DumbTerminalIsNeverAskedButReadsSingleKeys) {
  open("dumb");
  console_->write("\n\n");
  EXPECT_EQ(console_->ask_cursor_row(), std::nullopt);
  EXPECT_EQ(console_->cursor_row(), 2);
  type("n");  // no Enter: a key read must not wait for a line
  const Key key = console_->read_key();
  EXPECT_EQ(key.bytes, "n");
  EXPECT_EQ(screen_until("").find("\x1b[6n"), std::string::npos);
}

// Key mode is held from the open to the close, so that nothing typed between
// two reads meets the terminal's line mode; the close gives the settings back.
TEST_F(PtyConsole, KeyModeLastsFromTheOpenToTheClose) {
  const struct termios before = settings();
  open("xterm");
  for (int read = 0; read < 2; ++read) {
    const struct termios during = settings();
    EXPECT_FALSE(during.c_lflag & ICANON) << read;
    EXPECT_FALSE(during.c_lflag & ECHO) << read;
    EXPECT_FALSE(during.c_iflag & ICRNL) << read;
    EXPECT_TRUE(during.c_lflag & ISIG) << read;
    EXPECT_EQ(during.c_oflag, before.c_oflag) << read;
    type("\r");
    EXPECT_EQ(console_->read_key().bytes, "\r");
  }
  console_.reset();
  const struct termios after = settings();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
}

TEST_F(PtyConsole, LoneEscapeIsOneKey) {
  open("xterm");
  type("\x1b");
  const Key key = console_->read_key();
  EXPECT_EQ(key.kind, Key::Kind::sequence);
  EXPECT_EQ(key.bytes, "\x1b");
  type("\x1b\x1b[B");
  EXPECT_EQ(console_->read_key().bytes, "\x1b");
  EXPECT_EQ(console_->read_key().bytes, "\x1b[B");
}

TEST_F(PtyConsole, LineTypedAheadOfAQueryIsEchoedAndEndsAtEnter) {
  open("xterm");
  // Typed while the console was waiting for the answer, so the terminal
  // neither echoed it nor turned Enter into a line feed.
  std::thread terminal = answer_query("abc.seq\r\x1b[4;1R");
  EXPECT_EQ(console_->ask_cursor_row(), 3);
  terminal.join();
  EXPECT_EQ(console_->read_line(10), "abc.seq");
  EXPECT_NE(screen_until("abc.seq\r\n").find("abc.seq\r\n"), std::string::npos);
}

TEST_F(PtyConsole, LineReadTakesTheTypedLine) {
  open("xterm");
  type("sequence.mtf\r");  // Enter ends the line as in the terminal's line mode
  EXPECT_EQ(console_->read_line(10), "sequence.m");
  type("x\r");
  EXPECT_EQ(console_->read_byte(), 'x');
  EXPECT_EQ(console_->read_byte(), '\n');
}

// A whole dialogue pasted at once: each key answer and each line takes its
// own part, in order, and a line is echoed when it is read, edited as the
// terminal's line mode would (Backspace erases), Enter shown as a line end.
TEST_F(PtyConsole, PastedKeysAndLinesAreEachReadOnceInOrder) {
  for (const char* term : {"xterm", "dumb"}) {
    open(term);
    type(
        "\rn\rabd\x7f"
        "c\r\ry");
    EXPECT_EQ(console_->read_key().bytes, "\r") << term;
    EXPECT_EQ(console_->read_key().bytes, "n") << term;
    EXPECT_EQ(console_->read_line(24), "") << term;
    const std::size_t echoed = screen_until("").size();
    EXPECT_EQ(console_->read_line(24), "abc") << term;
    EXPECT_EQ(screen_until("c\r\n").substr(echoed), "abd\b \bc\r\n") << term;
    EXPECT_EQ(console_->read_line(24), "") << term;
    EXPECT_EQ(console_->read_key().bytes, "y") << term;
    console_.reset();
    screen_.clear();
  }
}

// The terminal's line editing, by the settings the user had: the kill and
// word-erase characters, control characters echoed as ^X, and the
// end-of-file character, which ends the input on an empty line.
TEST_F(PtyConsole, LinesAreEditedAsTheTerminalsLineModeWould) {
  struct Case {
    const char* what;
    std::string typed;
    std::string line;
    std::string echo;
  };
  const Case cases[] = {
      {"kill",
       "junk\x15"
       "abc\r",
       "abc", "junk\b \b\b \b\b \b\b \babc\r\n"},
      {"word erase",
       "ab cd\x17"
       "e\r",
       "ab e", "ab cd\b \b\b \be\r\n"},
      {"control character",
       "a\x01"
       "b\r",
       std::string("a\x01"
                   "b"),
       "a^Ab\r\n"},
      {"erase of a control character",
       "a\x01\x7f"
       "b\r",
       "ab", "a^A\b \b\b \bb\r\n"},
      {"erase on an empty line",
       "\x7f\x7f"
       "a\r",
       "a", "a\r\n"},
      {"end of file after text",
       "ab\x04"
       "c\r",
       "abc", "abc\r\n"},
  };
  for (const Case& c : cases) {
    open("xterm");
    type(c.typed);
    EXPECT_EQ(console_->read_line(24), c.line) << c.what;
    EXPECT_EQ(screen_until(c.echo), c.echo) << c.what;
    console_.reset();
    screen_.clear();
  }
  open("xterm");
  type(
      "\x04"
      "abc\r");
  EXPECT_EQ(console_->read_line(24), "");
  EXPECT_EQ(console_->read_line(24), "") << "the input has ended";
  EXPECT_EQ(console_->read_key().kind, Key::Kind::none);
}

TEST_F(PtyConsole, EveryReadReturnsWhenTheTerminalGoesAway) {
  open("xterm");
  ::close(master_);
  master_ = -1;
  EXPECT_EQ(console_->read_key().kind, Key::Kind::none);
  EXPECT_EQ(console_->read_line(10), "");
  EXPECT_EQ(console_->read_byte(), -1);
  EXPECT_EQ(console_->ask_cursor_row(), std::nullopt);
}

void marker_handler(int) {}

// While it drives the terminal the console takes the ending signals, Ctrl-Z
// and the resume, and it gives each its earlier action back when it closes;
// one the program was started with ignored stays ignored throughout.
TEST_F(PtyConsole, GivesBackEverySignalItTook) {
  static constexpr std::array<int, 6> kTaken = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT};
  static constexpr int kIgnored = SIGHUP;
  struct Restore {
    std::array<struct sigaction, kTaken.size()> actions;
    ~Restore() {
      for (std::size_t i = 0; i < kTaken.size(); ++i) sigaction(kTaken[i], &actions[i], nullptr);
    }
  } restore;
  auto handler_of = [](int sig) {
    struct sigaction now;
    sigaction(sig, nullptr, &now);
    return now.sa_handler;
  };
  for (std::size_t i = 0; i < kTaken.size(); ++i) {
    ASSERT_EQ(sigaction(kTaken[i], nullptr, &restore.actions[i]), 0);
    struct sigaction mine = {};
    mine.sa_handler = kTaken[i] == kIgnored ? SIG_IGN : marker_handler;
    sigemptyset(&mine.sa_mask);
    ASSERT_EQ(sigaction(kTaken[i], &mine, nullptr), 0);
  }

  open("xterm");
  ASSERT_EQ(console_->tier(), ConsoleTier::terminal);
  for (const int sig : kTaken) {
    if (sig == kIgnored)
      EXPECT_EQ(handler_of(sig), SIG_IGN) << sig;
    else
      EXPECT_NE(handler_of(sig), &marker_handler) << sig;
  }
  console_.reset();
  for (const int sig : kTaken) EXPECT_EQ(handler_of(sig), sig == kIgnored ? SIG_IGN : &marker_handler) << sig;
}

}  // namespace
}  // namespace zelmor
