// The screen site list goes through the console's stream buffer: what it
// writes must land between the console's own texts, bytes intact, and be
// followed by the screen model.
#include "console/console_stream.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <ostream>
#include <string>

#include "tests/support/scripted_console.h"

namespace zelmor {
namespace {

using test_support::ScriptedConsole;

TEST(ConsoleStreambuf, StreamTextJoinsTheConsoleOutputInOrder) {
  ScriptedConsole console;
  ConsoleStreambuf buffer(console);
  std::ostream out(&buffer);
  console.write("Sites found:\n\r");
  out << std::setw(6) << 42 << ' ' << "TATA-box"
      << "\n\r";
  out.put('x');
  console.write("!\n\r");
  out << std::flush;
  EXPECT_TRUE(out.good());
  EXPECT_EQ(console.output(), "Sites found:\n\r    42 TATA-box\n\rx!\n\r");
  // The screen model saw the stream's line feeds too.
  EXPECT_EQ(console.cursor_row(), 3);
}

TEST(ConsoleStreambuf, KeepsEveryByte) {
  ScriptedConsole console;
  ConsoleStreambuf buffer(console);
  std::ostream out(&buffer);
  console.write("[");
  out << 17 << ", "
      << "BOXA"
      << "   ";
  console.write("|");
  out.put('x');
  out.write("\0z\xe9\xff", 4);
  out.put('\0');
  console.write("]");
  EXPECT_TRUE(out.good());
  EXPECT_EQ(console.output(), std::string("[17, BOXA   |x\0z\xe9\xff\0]", 20));
}

// A console that counts its flushes.
class FlushCountingConsole : public ScriptedConsole {
 public:
  void flush() override { ++flushes; }
  int flushes = 0;
};

TEST(ConsoleStreambuf, AFlushOfTheStreamFlushesTheConsole) {
  FlushCountingConsole console;
  ConsoleStreambuf buffer(console);
  std::ostream out(&buffer);
  out << "a";
  EXPECT_EQ(console.flushes, 0);
  out << std::flush;
  EXPECT_EQ(console.flushes, 1);
  EXPECT_EQ(console.output(), "a");
}

}  // namespace
}  // namespace zelmor
