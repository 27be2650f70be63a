/*
 * Tests the console away from a terminal, apart from decide_tier, which is checked as a plain
 * function. Input is a pipe or the null device; output is a temporary file, a pipe or a descriptor
 * that cannot be written. In the PipeConsole tests open fills the input and builds the console,
 * the test reads and writes through console_, and written shows what has reached the file. Two
 * tests stand apart from that fixture: one lets a child process exit with text still buffered, the
 * other makes output fail.
 */
#include "console/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zelmor {
namespace {

// Input decides first: when it is no terminal the tier is none, whatever the rest says. Otherwise
// the full tier needs a terminal for output too and a TERM other than dumb; an empty or unset one
// counts as dumb.
TEST(DecideTier, OnlyAFullTerminalIsAskedForTheCursor) {
  struct Case {
    bool in, out;
    const char* term;
    ConsoleTier tier;
  };
  const Case cases[] = {
      {true, true, "xterm-256color", ConsoleTier::terminal},
      {true, true, "screen", ConsoleTier::terminal},
      {true, true, "dumb", ConsoleTier::dumb},
      {true, true, "", ConsoleTier::dumb},
      {true, true, nullptr, ConsoleTier::dumb},
      {true, false, "xterm", ConsoleTier::dumb},  // output to a file or pipe
      {false, true, "xterm", ConsoleTier::none},
      {false, false, "xterm", ConsoleTier::none},
      {false, true, nullptr, ConsoleTier::none},
  };
  for (const Case& c : cases)
    EXPECT_EQ(decide_tier(c.in, c.out, c.term), c.tier) << c.in << c.out << (c.term ? c.term : "(unset)");
}

// Standard input fed from a pipe holding the given bytes (then closed) and
// output collected in a temporary file: the console off a terminal.
class PipeConsole : public ::testing::Test {
 protected:
  // Both branches must close the parent's writing end, or reads would wait at the end of the input
  // instead of seeing it.
  void open(const std::string& input) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Stored before anything else can fail, so that TearDown closes it even when an ASSERT leaves
    // this function early.
    in_fd_ = fds[0];
    // Small inputs fit the pipe; a writer process feeds big ones.
    if (input.size() < 60000) {
      // Nobody reads yet, so a write larger than the pipe's buffer would block here for ever.
      ASSERT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
      ::close(fds[1]);
    } else {
      // The child can block on a full pipe while the test goes on to read from it.
      writer_ = fork();
      ASSERT_GE(writer_, 0);
      if (writer_ == 0) {
        ::close(fds[0]);
        std::size_t done = 0;
        while (done < input.size()) {
          // write may take fewer bytes than offered, so done advances by what was really taken.
          const ssize_t n = ::write(fds[1], input.data() + done, input.size() - done);
          if (n <= 0) _exit(1);
          done += static_cast<std::size_t>(n);
        }
        // _exit skips the exit handlers and the stdio buffers copied from the parent, which are
        // not the child's to run or flush.
        _exit(0);
      }
      ::close(fds[1]);
    }
    out_ = std::tmpfile();
    ASSERT_NE(out_, nullptr);
    console_ = open_console_on(in_fd_, fileno(out_));
  }

  void TearDown() override {
    // The order matters. The console goes first because closing it can still write to out_. The
    // input is closed before the wait, so that a child blocked on a full pipe gets a failing write
    // and ends instead of keeping waitpid waiting.
    console_.reset();
    if (in_fd_ >= 0) ::close(in_fd_);
    if (out_ != nullptr) std::fclose(out_);
    if (writer_ > 0) {
      int status = 0;
      waitpid(writer_, &status, 0);
    }
  }

  // Everything that reached the output descriptor so far.
  std::string written() {
    std::string all;
    char buffer[4096];
    for (off_t at = 0;;) {
      // pread leaves the file offset alone. The console writes through the same descriptor, so
      // moving the offset would move the place where its next output lands.
      const ssize_t n = pread(fileno(out_), buffer, sizeof buffer, at);
      if (n <= 0) break;
      all.append(buffer, static_cast<std::size_t>(n));
      at += n;
    }
    return all;
  }

  int in_fd_ = -1;
  std::FILE* out_ = nullptr;
  // Stays -1 when the input was small enough to be written directly.
  pid_t writer_ = -1;
  std::unique_ptr<TerminalConsole> console_;
};

TEST_F(PipeConsole, IsTheNoTerminalTier) {
  open("");
  EXPECT_EQ(console_->tier(), ConsoleTier::none);
}

// No sequences or characters are put together here: the eight bytes and the added zero byte come
// back as nine text keys, Escape and both halves of the UTF-8 character among them.
TEST_F(PipeConsole, KeyIsOneByteOfInputAndNoneAtTheEnd) {
  const std::string input = std::string("y\r\n\x1b[A\xc3\xa9", 8) + std::string(1, '\0');
  open(input);
  for (const char expected : input) {
    const Key key = console_->read_key();
    ASSERT_EQ(key.kind, Key::Kind::text);
    EXPECT_EQ(key.bytes, std::string(1, expected));
  }
  // Asked repeatedly because the end has to last.
  for (int i = 0; i < 3; ++i) {
    const Key key = console_->read_key();
    EXPECT_EQ(key.kind, Key::Kind::none);
    EXPECT_EQ(key.first(), -1);
  }
}

// 255 is the telling value: read as a signed char it would be -1 and look like the end of the
// input.
TEST_F(PipeConsole, ByteReadsGiveEveryByteThenMinusOne) {
  std::string input;
  for (int c = 0; c < 256; ++c) input.push_back(static_cast<char>(c));
  open(input);
  for (int c = 0; c < 256; ++c) ASSERT_EQ(console_->read_byte(), c);
  EXPECT_EQ(console_->read_byte(), -1);
  EXPECT_EQ(console_->read_byte(), -1);
}

// "sequence.mtf" has 12 bytes, so 10 are kept and "tf" is thrown away; the next read gives the
// empty line that follows, not the leftover.
TEST_F(PipeConsole, LineReadKeepsAtMostKeepBytesAndDiscardsTheRest) {
  open("abc.seq\nsequence.mtf\n\nlast line");
  EXPECT_EQ(console_->read_line(10), "abc.seq");
  EXPECT_EQ(console_->read_line(10), "sequence.m");  // the rest of the line is gone
  EXPECT_EQ(console_->read_line(10), "");
  EXPECT_EQ(console_->read_line(10), "last line");  // no line end: what was read
  // The end of the input gives the same empty string as an empty line does.
  EXPECT_EQ(console_->read_line(10), "");
}

TEST_F(PipeConsole, HugeLineWithoutEndIsReadToTheEndAndCut) {
  // Bigger than any buffer and than the pipe: the discarding must go on
  // across many reads, and the next read must see the end.
  const std::string input = "x" + std::string(300000, 'A');
  open(input + "\nnext\n");
  EXPECT_EQ(console_->read_line(10), "xAAAAAAAAA");
  EXPECT_EQ(console_->read_line(10), "next");
  EXPECT_EQ(console_->read_line(10), "");
}

// Whatever one kind of read takes from the pipe ahead of its need must still be there for the
// other kinds.
TEST_F(PipeConsole, KeysBytesAndLinesShareOneInput) {
  const std::string input = std::string("yn", 2) + "name\n" + "zq";
  open(input);
  EXPECT_EQ(console_->read_key().bytes, "y");
  EXPECT_EQ(console_->read_byte(), 'n');
  EXPECT_EQ(console_->read_line(14), "name");
  EXPECT_EQ(console_->read_key().bytes, "z");
  EXPECT_EQ(console_->read_line(14), "q");
  EXPECT_EQ(console_->read_key().kind, Key::Kind::none);
}

TEST_F(PipeConsole, CursorIsNeverAskedAndTheScreenModelAnswers) {
  open("");
  console_->write("line one\n\rline two\n\r");
  EXPECT_EQ(console_->ask_cursor_row(), std::nullopt);
  EXPECT_EQ(console_->cursor_row(), 2);
  // The sequence counts rows from 1 and cursor_row from 0, so 7 becomes 6.
  console_->write("\x1b[7;1;H");
  EXPECT_EQ(console_->cursor_row(), 6);
  console_->flush();
  EXPECT_EQ(written(), "line one\n\rline two\n\r\x1b[7;1;H");
}

// A question has to be out before the program waits for its answer. Nothing calls flush until
// "end", which no read follows.
TEST_F(PipeConsole, OutputIsWrittenInOrderBeforeEveryRead) {
  open("yname\nz");
  console_->write("first? ");
  console_->read_key();
  EXPECT_EQ(written(), "first? ");
  console_->write("name: ");
  console_->read_line(10);
  EXPECT_EQ(written(), "first? name: ");
  console_->write("byte: ");
  console_->read_byte();
  EXPECT_EQ(written(), "first? name: byte: ");
  console_->write("end");
  console_->flush();
  EXPECT_EQ(written(), "first? name: byte: end");
  EXPECT_FALSE(console_->output_failed());
}

// The pieces add up to 28890 bytes. When each part is written is left open; only the whole and its
// order count.
TEST_F(PipeConsole, LargeOutputArrivesWholeAndInOrder) {
  open("");
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    const std::string piece = std::to_string(i) + "\n\r";
    console_->write(piece);
    expected += piece;
  }
  console_->flush();
  EXPECT_EQ(written(), expected);
}

// Neither a read nor a flush comes before the reset, so closing alone must write the text.
TEST_F(PipeConsole, OutputLeftAtTheEndIsWrittenWhenTheConsoleCloses) {
  open("");
  console_->write("BYE!!!");
  console_.reset();
  EXPECT_EQ(written(), "BYE!!!");
}

// Runs in a child because std::exit would end the test program itself. The parent closes its own
// writing end, or its read loop would never see the end of the pipe.
TEST(ConsoleAtExit, OutputStillBufferedIsWrittenByExit) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(out[0]);
    const int in = ::open("/dev/null", O_RDONLY);
    // Never destroyed: only the exit handler can write the text out.
    TerminalConsole* console = open_console_on(in, out[1]).release();
    console->write("  BYE!!!");
    std::exit(0);
  }
  ::close(out[1]);
  std::string got;
  char buffer[256];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
    got.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(got, "  BYE!!!");
}

// Output to a closed pipe, a full device or a closed descriptor: the console
// notes the failure, drops what follows and goes on reading.
TEST(BrokenOutput, IsNotedAndTheConsoleGoesOn) {
  struct Case {
    const char* what;
    // Gives a descriptor on which writing fails, or -1 when it could not be made.
    int (*make)();
  };
  const Case cases[] = {
      {"pipe without reader",
       [] {
         // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process,
         // so this row also needs the signal not to do so.
         int fds[2];
         if (pipe(fds) != 0) return -1;
         ::close(fds[0]);
         return fds[1];
       }},
      {"full device", [] { return ::open("/dev/full", O_WRONLY); }},
      {"closed descriptor",
       [] {
         const int fd = ::open("/dev/null", O_WRONLY);
         ::close(fd);
         return fd;
       }},
  };
  for (const Case& c : cases) {
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(::write(in[1], "yn", 2), 2);
    ::close(in[1]);
    const int out = c.make();
    ASSERT_GE(out, 0) << c.what;
    auto console = open_console_on(in[0], out);
    console->write("question? ");
    // The read pushes the question out first, so the failure is known once it returns, and the key
    // arrives all the same.
    EXPECT_EQ(console->read_key().bytes, "y") << c.what;
    EXPECT_TRUE(console->output_failed()) << c.what;
    // Some 58000 bytes that must be dropped without blocking and without disturbing the input
    // still to be read.
    for (int i = 0; i < 2000; ++i) console->write("more text that goes nowhere\n\r");
    console->flush();
    EXPECT_EQ(console->read_byte(), 'n') << c.what;
    EXPECT_EQ(console->read_byte(), -1) << c.what;
    EXPECT_TRUE(console->output_failed()) << c.what;
    console.reset();
    ::close(in[0]);
    ::close(out);
  }
}

}  // namespace
}  // namespace zelmor
